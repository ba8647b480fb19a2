#pragma once

#include "chat_state/chat_repository.h"

#include <memory>
#include <variant>

namespace ks::inline chat {

// Wraps the current repository. Every emission is a new state around the same data, so each
// one reaches the listeners.
struct SimpleChatState {
    std::shared_ptr<ChatRepository> repository;
};

using ChatState = std::variant<SimpleChatState>;

} // namespace ks::inline chat
