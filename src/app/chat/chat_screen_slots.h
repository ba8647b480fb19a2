#pragma once

#include "shared/not_null.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QPlainTextEdit;
class QWidget;

namespace ks::inline api {
class BackendSession;
}
namespace ks::inline ui {
class Dictation;
}

namespace ks::inline agents {
class AgentsCubit;
}
namespace ks::inline chat_history {
class ChatHistoryCubit;
}
namespace ks::inline models {
struct ChatSession;
}
namespace ks::inline project {
class BoardMeetingCubit;
}

namespace ks::inline chat {

// The screens of other areas that the chat shows, as the shell registers them at start
// (main/chat_screens.h): the chat's screens name none of them. A slot left empty leaves its
// part out (no model search in the composer's menu, the chat in place of a meeting, an
// empty History tab).
struct ChatScreenSlots {
    // A sheet over `context` to search `models`; yields the id the user taps, or none.
    using ModelSearch = std::function<QCoro::Task<std::optional<QString>>(
        QWidget* context, QStringList models, std::optional<QString> current)>;
    // Follows the board meeting for one chat tab until `parent` goes: at each of the meeting's
    // states `show` gets the view that takes the chat's place (null: the chat; the chat deletes
    // a view that another replaces) and the meeting's project, `bringForward` is called when
    // the meeting wants the chat tab in front. The agent catalogue names a group's members
    // (without it, their agent names).
    using MeetingShow = std::function<void(QWidget* view, std::optional<QString> project)>;
    using MeetingInChat =
        std::function<void(NotNull<BoardMeetingCubit> meetings, MaybeNull<AgentsCubit> agents, bool dark,
                           MeetingShow show, std::function<void()> bringForward, QWidget* parent)>;

    // The stored sessions' list: `backToChat` when the user leaves it, `chosen` with the
    // session the user opens.
    using HistoryView =
        std::function<QWidget*(ChatHistoryCubit* history, bool dark, std::function<void()> backToChat,
                               std::function<void(const ChatSession&)> chosen, QWidget* parent)>;

    // The History tab was opened: the stored sessions are read again from the first page.
    using HistoryOpened = std::function<void(ChatHistoryCubit* history)>;

    // What a composer's dictation writes into and asks.
    struct DictationTarget {
        // Recognised text is appended here.
        NotNull<QPlainTextEdit> field;
        // Where its messages are shown; without it none is.
        MaybeNull<QWidget> messageAnchor = nullptr;
        std::function<std::optional<QString>()> selectedProvider = {};
        std::function<std::optional<QString>()> sessionId = {};
        // The user's backend session, which transcribes; without one only the device can.
        MaybeNull<BackendSession> backend = nullptr;
    };
    // Dictation for one composer, made with the composer as `parent`: it records the
    // machine's microphone, which the chat's screens do not see.
    using ComposerDictation = std::function<Dictation*(DictationTarget target, QObject* parent)>;

    ModelSearch modelSearch;
    MeetingInChat meeting;
    HistoryView history;
    HistoryOpened historyOpened;
    // Empty: the composers have no microphone.
    ComposerDictation dictation;

    // The one set the chat's screens read.
    static ChatScreenSlots& registered();
};

} // namespace ks::inline chat
