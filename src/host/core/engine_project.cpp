/*
 * Builds the engine's three paths by appending to the folder as given: "data" yields data\app.so.
 * Arguments stay empty.
 */
#include "engine_project.h"

namespace ks::inline host {

EngineProject EngineProject::fromFolder(std::u16string_view folder) {
    const std::u16string base(folder);
    EngineProject project;
    project.assetsPath = base + u"\\assets";
    project.icuDataPath = base + u"\\icudtl.dat";
    project.appLibraryPath = base + u"\\app.so";
    return project;
}

} // namespace ks::inline host
