#pragma once

#include "api/ks_ai_apis.h"
#include "chat/chat_cubit.h"
#include "settings/settings_cubit.h"
#include "shared/cubit.h"

#include <QWidget>

using namespace ks;

// A window that provides the chat and settings holders to the screens built inside it.
class ChatScreenHost : public QWidget {
public:
    ChatScreenHost() {
        // Created after the test's TestEnv, which forgets any earlier token.
        KsAiApis::setToken(QStringLiteral("test-token"));
        resize(800, 700);
        auto* providers = ProviderSet::ensure(this);
        chat = new ChatCubit(std::make_shared<ChatRepository>(), nullptr, nullptr, nullptr, nullptr, nullptr);
        providers->provide<ChatCubit>(chat);
        chat->setIdTokenSource(fixedToken);
        settings = new SettingsCubit();
        providers->provide<SettingsCubit>(settings);
    }

    static QCoro::Task<QString> fixedToken() { co_return QStringLiteral("test-token"); }

    ChatCubit* chat;
    SettingsCubit* settings;
};
