#pragma once

#include <QString>

// Screen state of the chat data and of the chat history data.
enum class EditorStateConfig { HOME, LOADING, ERROR };

inline QString editorStateConfigText(EditorStateConfig config) {
    switch (config) {
    case EditorStateConfig::HOME:
        return QStringLiteral("EditorStateConfig.HOME");
    case EditorStateConfig::LOADING:
        return QStringLiteral("EditorStateConfig.LOADING");
    case EditorStateConfig::ERROR:
        return QStringLiteral("EditorStateConfig.ERROR");
    }
    return {};
}
