#pragma once

#include "api/ks_ai_apis.h"
#include "chat/chat_cubit.h"
#include "chat/chat_panel_deps.h"
#include "settings/settings_cubit.h"
#include "shared/cubit.h"
#include "ui/provider_set.h"

#include <QWidget>

using namespace ks;

// A window that owns a chat and a settings holder for the screens built inside it.
class ChatScreenHost : public QWidget {
public:
    ChatScreenHost() {
        // Created after the test's TestEnv, which forgets any earlier token.
        KsAiApis::setToken(QStringLiteral("test-token"));
        resize(800, 700);
        chat = new ChatCubit(std::make_shared<ChatRepository>(), nullptr, nullptr, nullptr, nullptr, nullptr);
        // A send from a card in a reply finds the chat above the reply.
        ProviderSet::ensure(this)->provide<ChatCubit>(chat);
        chat->setIdTokenSource(fixedToken);
        settings = new SettingsCubit(this);
    }

    static QCoro::Task<QString> fixedToken() { co_return QStringLiteral("test-token"); }

    // What the chat screens are given.
    ChatPanelDeps deps() const {
        ChatPanelDeps d;
        d.chat = chat;
        d.settings = settings;
        return d;
    }

    ChatCubit* chat;
    SettingsCubit* settings;
};
