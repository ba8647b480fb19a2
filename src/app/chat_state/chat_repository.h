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

// The mutable data of one chat session, shared by the chat holder and whoever reads its state:
// the holder changes it in place and then announces the state again. The transcript is edited
// where it stands (a message added last, or changed in place as its reply streams, announced
// by messageChanged()); the attachment and context lists are replaced as a whole. A view that
// must keep what it showed copies it.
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
