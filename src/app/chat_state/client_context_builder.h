#pragma once

#include "models/client_context.h"

#include <QPointer>
#include <QString>
#include <optional>

namespace ks::inline settings {
class SettingsCubit;
}

namespace ks::inline chat {

class ChatMachine;
class ChatRepository;

// Builds the client context sent with each chat request: the machine context gathered at
// start-up, the active project, the chat's modes and pinned folder, and the tools the user
// enabled with what they may do on this desktop.
class ClientContextBuilder {
public:
    ClientContextBuilder(SettingsCubit* settings, const ChatMachine& machine);

    struct Request {
        std::optional<QString> projectId;
        std::optional<QString> projectName;
        std::optional<QString> pinnedHostPath;
    };
    ClientContext build(const ChatRepository& chat, const Request& request) const;

private:
    QPointer<SettingsCubit> m_settings;
    const ChatMachine& m_machine;
};

} // namespace ks::inline chat
