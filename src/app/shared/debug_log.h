#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace ks::inline shared {

// One line per event, prefixed with the component in brackets ("[ChatCubit] ...").
// Callers never pass tokens, codes, keys, passwords or e-mail addresses.
namespace DebugLog {
void line(const QString& text);
inline void line(const char* prefix, const QString& text) {
    line(QString::fromLatin1(prefix) + QLatin1Char(' ') + text);
}

// Tests read what was logged.
void startCapture();
QStringList captured();
void stopCapture();
} // namespace DebugLog

#define KS_LOG(prefix, text) ::DebugLog::line(prefix, text)

} // namespace ks::inline shared
