/*
 * Connects the chat with screens and data of other areas. registerChatScreens fills the one
 * registered ChatScreenSlots with functions that build or open those screens on demand, and
 * setSignedInUser copies the user's id and greeting name into a panel's dependencies.
 */
#include "main/chat_screens.h"

#include "api/backend_session.h"
#include "auth/auth_cubit.h"
#include "chat/chat_panel_deps.h"
#include "chat/chat_screen_slots.h"
#include "chat_history/chat_history_surface.h"
#include "chat_history_state/chat_history_cubit.h"
#include "groups/meeting_in_chat.h"
#include "ui/model_search_sheet.h"
#include "widgets/composer_voice_input.h"

namespace ks::inline main {

void setSignedInUser(ChatPanelDeps& deps, const AuthCubit* auth) {
    const std::optional<AuthUser> user = auth ? auth->currentUser() : std::nullopt;
    // Without a user the dependencies keep the values they came with.
    if (!user)
        return;
    deps.userId = user->uid;
    const QString display = user->displayName.value_or(QString()).trimmed();
    // " Ann Lee " gives "Ann". A name of blanks only is empty after trimming, so the e-mail's part
    // before the "@" is used; with neither, the greeting name is empty. A trimmed, non-empty name
    // has at least one part, so first() is valid.
    deps.greetingName = display.isEmpty() ? user->email.value_or(QString()).section(QLatin1Char('@'), 0, 0)
                                          : display.split(QLatin1Char(' '), Qt::SkipEmptyParts).first();
}

void registerChatScreens() {
    ChatScreenSlots& slots = ChatScreenSlots::registered();
    slots.modelSearch = [](QWidget* context, QStringList models, std::optional<QString> current) {
        return showModelSearch(context, std::move(models), std::move(current));
    };
    slots.meeting = &followMeetingInChat;
    slots.history = [](ChatHistoryCubit* history, bool dark, std::function<void()> backToChat,
                       std::function<void(const ChatSession&)> chosen, QWidget* parent) -> QWidget* {
        auto* surface = new ChatHistorySurface(history, dark, std::move(backToChat), parent);
        // The surface is both sender and context, so the callback lives no longer than the
        // surface.
        QObject::connect(surface, &ChatHistorySurface::sessionChosen, surface, std::move(chosen));
        return surface;
    };
    slots.dictation = [](ChatScreenSlots::DictationTarget target, QObject* parent) -> Dictation* {
        ComposerVoiceInput::Deps deps{target.field};
        deps.messageAnchor = target.messageAnchor;
        deps.selectedProvider = std::move(target.selectedProvider);
        deps.sessionId = std::move(target.sessionId);
        deps.backend = target.backend;
        return new ComposerVoiceInput(std::move(deps), parent);
    };
    slots.historyOpened = [](ChatHistoryCubit* history) {
        if (history)
            history->initChatHistory();
    };
}

} // namespace ks::inline main
