#pragma once

#include <QString>
#include <optional>

namespace ks::inline agents {
class AgentsCubit;
}

namespace ks::inline chat {

class ChatCubit;

// The agent the chat addresses, as the composer and the panel header both show it: the
// chat's selected agent when it has one, else the catalogue's selection, else none.
namespace ChatAgentChoice {
std::optional<QString> current(const ChatCubit* chat, const AgentsCubit* agents);
} // namespace ChatAgentChoice

} // namespace ks::inline chat
