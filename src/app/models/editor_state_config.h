#pragma once

#include <QString>

namespace ks::inline models {

// Screen state of the chat data and of the chat history data.
// Enumerators avoid the all-capital spelling: ERROR is a macro in the Windows headers. The
// text form keeps the names the stored and logged records use.
enum class EditorStateConfig { Home, Loading, Error };

inline QString editorStateConfigText(EditorStateConfig config) {
    switch (config) {
    case EditorStateConfig::Home:
        return QStringLiteral("EditorStateConfig.HOME");
    case EditorStateConfig::Loading:
        return QStringLiteral("EditorStateConfig.LOADING");
    case EditorStateConfig::Error:
        return QStringLiteral("EditorStateConfig.ERROR");
    }
    return {};
}

} // namespace ks::inline models
