#pragma once

#include "project_state/host_file_entry.h"
#include "shared/host_path.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace ks::inline project {

// What the host file browser and preview decide, apart from any widget: listing and reading
// folders and files of the host, the derived paths, icons, sizes and view kinds. Listing and
// reading block; callers run them off the UI thread.
namespace HostFiles {

// A preview never reads more than this: a larger file gets a notice instead of content.
inline constexpr qint64 kPreviewLimit = 2 * 1024 * 1024;

struct Listing {
    std::vector<HostFileEntry> entries; // sorted
    std::optional<QString> error;
};

struct TextRead {
    std::optional<QString> content;
    std::optional<QString> error;
    qint64 size = 0; // what the file system reported; 0 when the file could not be examined
};

enum class PreviewKind { Markdown, Diagram, Source };

struct FileIcon {
    char16_t glyph;
    QColor color;
};

// The last piece of a path split at "/" or "\"; the path itself when it has none.
QString nameOf(const QString& path);
// The text after the last "." of a name, lower-cased; empty without a ".".
QString extensionKey(const QString& name);

// The root followed by the segments, each after one separator (the root is taken as it is).
QString currentPath(const QString& root, const QStringList& segments, HostPath::Style style);
QString currentPath(const QString& root, const QStringList& segments);
// The last non-empty piece of the root; the whole root when it has none.
QString displayRoot(const QString& root);

// The direct children of a folder, links never followed (a link is never a folder), hidden
// names included; children that vanish while they are examined are skipped.
Listing listFolder(const QString& path);
// The file as strict UTF-8 text, at most `limit` bytes; binary content, invalid UTF-8 and
// larger files give an error text instead.
TextRead readText(const QString& path, qint64 limit = kPreviewLimit);
// The same for a file shown as part of a project: a link whose real place is not below the
// project's real folder (a cloned repository's README.md pointing at the user's keys) gives an
// error naming where it points instead of being read. An empty root reads any path.
TextRead readTextUnder(const QString& root, const QString& path, qint64 limit = kPreviewLimit);

// "512B", "1.5K", "1024.0K", "5120.0M".
QString formatSize(qint64 bytes);
PreviewKind previewKind(const QString& name);
// The highlighter's language for a file name; none when its extension has no language.
std::optional<QString> previewLanguage(const QString& name);
FileIcon fileIcon(const QString& name, bool isFolder, bool dark);

// The host folder the agents' container mounts as "/kestrova-files".
QString hostFilesFolder();
// The path as an agent in the container sees it: below the host files folder or the root
// it keeps its place, anything else becomes its last piece right under "/kestrova-files".
QString sandboxForm(const QString& path, const QString& root, const QString& filesFolder);
// The folder segments below `root` that lead to the file at `path` (letter case ignored);
// none when the path lies outside the root or climbs out with "..".
std::optional<QStringList> folderSegmentsFor(const QString& path, const QString& root);
// Same place after "\" became "/", trailing slashes went and letter case was ignored.
bool samePath(const QString& a, const QString& b);

// The folder a project's files are browsed in: its linked host folder, or the place of its
// sandbox folder inside the host files folder `filesFolder`. None when the sandbox path
// would lead out of the host files folder.
std::optional<QString> projectBrowseRoot(const std::optional<QString>& hostProjectPath,
                                         const std::optional<QString>& sandboxWorkspacePath,
                                         const QString& filesFolder, HostPath::Style style);
std::optional<QString> projectBrowseRoot(const std::optional<QString>& hostProjectPath,
                                         const std::optional<QString>& sandboxWorkspacePath,
                                         const QString& filesFolder);
} // namespace HostFiles

} // namespace ks::inline project
