#include "main/chat_screens.h"

#include "chat/chat_screen_slots.h"
#include "chat_history/chat_history_surface.h"
#include "groups/group_chat_widget.h"
#include "groups/group_pending_view.h"
#include "ui/model_search_sheet.h"

namespace ks::inline main {

void registerChatScreens() {
    ChatScreenSlots& slots = ChatScreenSlots::registered();
    slots.modelSearch = [](QWidget* context, QStringList models, std::optional<QString> current) {
        return showModelSearch(context, std::move(models), std::move(current));
    };
    slots.meeting = [](NotNull<BoardMeetingCubit> meetings, std::function<void()> backToChat, bool dark,
                       QWidget* parent) -> QWidget* {
        return new GroupChatWidget(meetings, std::move(backToChat), dark, parent);
    };
    slots.pendingGroup = [](NotNull<BoardMeetingCubit> meetings, const AgentGroup& group,
                            std::function<void()> backToChat, bool dark, MaybeNull<AgentsCubit> agents,
                            QWidget* parent) -> QWidget* {
        return new GroupPendingView(meetings, group, std::move(backToChat), dark, agents, parent);
    };
    slots.history = [](ChatHistoryCubit* history, bool dark, std::function<void()> backToChat,
                       std::function<void(const ChatSession&)> chosen, QWidget* parent) -> QWidget* {
        auto* surface = new ChatHistorySurface(history, dark, std::move(backToChat), parent);
        QObject::connect(surface, &ChatHistorySurface::sessionChosen, surface, std::move(chosen));
        return surface;
    };
}

} // namespace ks::inline main
