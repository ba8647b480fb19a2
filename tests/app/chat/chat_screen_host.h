#pragma once

#include "api/backend_session.h"
#include "chat/chat_panel_deps.h"
#include "chat/chat_reply_actions.h"
#include "chat_state/chat_cubit.h"
#include "main/chat_machine_services.h"
#include "services/mcp_server_service.h"
#include "settings_state/settings_cubit.h"
#include "shared/cubit.h"
#include "shared/settings_opener.h"
#include "ui/provider_set.h"

#include <QWidget>

using namespace ks;

// A window that owns a chat and a settings holder for the screens built inside it.
class ChatScreenHost : public QWidget {
public:
    ChatScreenHost() {
        // A session of its own, made after the test's TestEnv points at the stand-in.
        backend = new BackendSession(fixedToken, this);
        backend->setToken(QStringLiteral("test-token"));
        resize(800, 700);
        settings = new SettingsCubit(McpServerService::instance(), nullptr, this);
        // The chat reads the settings too (whether UI blocks are shown).
        ChatCubitDeps chatDeps{*backend, chatMachineServices(), fixedToken, {}};
        chatDeps.settings = settings;
        chat = new ChatCubit(std::make_shared<ChatRepository>(), std::move(chatDeps));
        // A send from a card in a reply finds the chat above the reply, a download the session.
        ProviderSet* provided = ProviderSet::ensure(this);
        provided->provide<ChatCubit>(chat);
        provided->provideLazy<BackendSession>([this](QObject*) { return backend; });
        // The root view's: "Add an AI provider" asks it for the settings.
        provided->provide<SettingsOpener>(new SettingsOpener());
        provided->provide<ReplyActions>(new ChatReplyActions(chat));
    }

    static QCoro::Task<QString> fixedToken() { co_return QStringLiteral("test-token"); }

    // What the chat screens are given.
    ChatPanelDeps deps() const {
        ChatPanelDeps d;
        d.chat = chat;
        d.settings = settings;
        return d;
    }

    BackendSession* backend;
    ChatCubit* chat;
    SettingsCubit* settings;
};
