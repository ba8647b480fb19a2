#pragma once

#include "models/attachment_draft.h"
#include "models/editor_state_config.h"
#include "models/message.h"
#include "models/project_context_ref.h"
#include "shared/insertion_ordered_map.h"

#include <QList>
#include <QString>
#include <optional>

namespace ks::inline chat {

// The mutable data of the one chat session. Lists are replaced as a whole on every change,
// never edited in place, so a view that kept an old list keeps it unchanged.
class ChatRepository {
public:
    explicit ChatRepository(std::optional<EditorStateConfig> stateConfig = std::nullopt)
        : stateConfig(stateConfig) {}

    std::optional<EditorStateConfig> stateConfig;
    std::optional<QString> title;
    std::optional<QString> sessionId;
    // The transcript in insertion order, by message id.
    InsertionOrderedMap<QString, Message> messages;
    bool isSending = false;
    bool planMode = false;
    bool learnMode = false;
    std::optional<QString> statusText;
    std::optional<QString> activeStreamId;
    std::optional<QString> selectedAgentName;
    // Specialist agents named by the last tool-server registration, joined with ", ".
    std::optional<QString> availableSpecialists;
    std::optional<qint64> contextUsed;
    std::optional<qint64> contextWindow;
    std::optional<QString> warnLevel;
    QList<AttachmentDraft> attachments;
    QList<ProjectContextRef> contextRefs;
    std::optional<QString> thinkingText;

    static constexpr int kMaxAttachments = 4;
    static constexpr int kMaxContextRefs = 5;
};

} // namespace ks::inline chat
