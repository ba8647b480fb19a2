#pragma once

#include <QString>
#include <optional>

class AgentsCubit;
class ChatCubit;

// The agent the chat addresses, as the composer and the panel header both show it: the
// chat's selected agent when it has one, else the catalogue's selection, else none.
namespace ChatAgentChoice {
std::optional<QString> current(const ChatCubit* chat, const AgentsCubit* agents);
} // namespace ChatAgentChoice
