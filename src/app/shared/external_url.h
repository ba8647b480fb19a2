#pragma once

#include <QUrl>

namespace ks::inline shared {

// Opens a link with the system's handler for its scheme. Only web and mail links are opened:
// any other scheme (files, custom handlers, scripts) is refused, so a tap never runs a
// program. Gives whether the launch succeeded.
bool isOpenableExternally(const QUrl& url);
bool openExternalUrl(const QUrl& url);

// Shows a file on this machine without running it: documents, pictures and media open in
// their viewer, anything else (scripts, programs, launchers) is revealed in its folder.
// Gives whether the launch succeeded.
bool openLocalFile(const QString& path);
// A "file:" URL: refused when it names a host (a network share), else as openLocalFile.
bool openFileUrl(const QUrl& url);

} // namespace ks::inline shared
