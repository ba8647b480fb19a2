#pragma once

#include "chat_history_state/chat_history_repository.h"

#include <memory>
#include <variant>

namespace ks::inline chat_history {

// Every change is a new state around the same repository.
struct SimpleChatHistoryState {
    std::shared_ptr<ChatHistoryRepository> repository;
};

using ChatHistoryState = std::variant<SimpleChatHistoryState>;

} // namespace ks::inline chat_history
