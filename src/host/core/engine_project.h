#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ks::inline host {

// What the UI engine needs to run the application: where its assets, its ICU data and the
// application library lie (all relative to the program's folder), and the arguments that the
// application's entry point receives.
struct EngineProject {
    std::u16string assetsPath;
    std::u16string icuDataPath;
    std::u16string appLibraryPath;
    std::vector<std::string> arguments; // UTF-8, without the program's own path

    // The layout of the application's data folder beside the program.
    static EngineProject fromFolder(std::u16string_view folder);
};

} // namespace ks::inline host
