#pragma once

#include "models/chat_session.h"
#include "models/editor_state_config.h"
#include "shared/insertion_ordered_map.h"

namespace ks::inline chat_history {

// The mutable data of the history list; a new one replaces it on each fresh start.
class ChatHistoryRepository {
public:
    EditorStateConfig stateConfig = EditorStateConfig::Loading;
    // The listed sessions in display order, by session id.
    InsertionOrderedMap<QString, ChatSession> sessions;
    bool hasMore = true;
    // The number of the next page to fetch.
    int page = 0;
    int pageSize = 20;
    // The text of the last failed fetch or delete, for the error view's Retry.
    std::optional<QString> lastError;
};

} // namespace ks::inline chat_history
