/*
 * Reads the chat's own selected agent and falls back to the loaded catalogue's selection, treating
 * either holder as optional.
 */
#include "chat_state/chat_agent_choice.h"

#include "agents_state/agents_cubit.h"
#include "chat_state/chat_cubit.h"

namespace ks::inline chat {

namespace ChatAgentChoice {

std::optional<QString> current(const ChatCubit* chat, const AgentsCubit* agents) {
    if (chat) {
        const std::optional<QString>& name = chat->getStateRepo()->selectedAgentName;
        // An empty name counts as no choice and falls through to the catalogue.
        if (name && !name->isEmpty())
            return name;
    }
    if (agents) {
        if (const auto* loaded = std::get_if<AgentsLoaded>(&agents->state())) {
            if (loaded->selected)
                return loaded->selected->agentName;
        }
    }
    return std::nullopt;
}

} // namespace ChatAgentChoice

} // namespace ks::inline chat
