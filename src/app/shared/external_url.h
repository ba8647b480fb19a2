#pragma once

#include <QUrl>

// Opens a link with the system's handler for its scheme. Only web and mail links are opened:
// any other scheme (files, custom handlers, scripts) is refused, so a tap never runs a
// program. Gives whether the launch succeeded.
bool isOpenableExternally(const QUrl& url);
bool openExternalUrl(const QUrl& url);
