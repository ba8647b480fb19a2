#pragma once

#include "shared/not_null.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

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
struct AgentGroup;
class BoardMeetingCubit;
} // namespace ks::inline project

namespace ks::inline chat {

// The screens of other areas that the chat shows, as the shell registers them at start
// (main/chat_screens.h): the chat's screens name none of them. A slot left empty leaves its
// part out (no model search in the composer's menu, the chat in place of a meeting, an
// empty History tab).
struct ChatScreenSlots {
    // A sheet over `context` to search `models`; yields the id the user taps, or none.
    using ModelSearch = std::function<QCoro::Task<std::optional<QString>>(
        QWidget* context, QStringList models, std::optional<QString> current)>;
    // The view of a meeting under way: it follows the holder's states itself until
    // `backToChat` is asked for.
    using MeetingView = std::function<QWidget*(NotNull<BoardMeetingCubit> meetings,
                                               std::function<void()> backToChat, bool dark, QWidget* parent)>;
    // The topic and context prompt for a group picked for a meeting that has not started. The
    // agent catalogue names the members (without it, their agent names).
    using PendingGroupView = std::function<QWidget*(
        NotNull<BoardMeetingCubit> meetings, const AgentGroup& group, std::function<void()> backToChat,
        bool dark, MaybeNull<AgentsCubit> agents, QWidget* parent)>;

    // The stored sessions' list: `backToChat` when the user leaves it, `chosen` with the
    // session the user opens.
    using HistoryView =
        std::function<QWidget*(ChatHistoryCubit* history, bool dark, std::function<void()> backToChat,
                               std::function<void(const ChatSession&)> chosen, QWidget* parent)>;

    ModelSearch modelSearch;
    MeetingView meeting;
    PendingGroupView pendingGroup;
    HistoryView history;

    // The one set the chat's screens read.
    static ChatScreenSlots& registered();
};

} // namespace ks::inline chat
