#pragma once

#include "models/attachment_draft.h"
#include "models/project_context_ref.h"
#include "shared/json.h"

#include <QList>
#include <QStringList>
#include <optional>
#include <vector>

namespace ks::inline chat {

// What waits in the composer to go out with the next message: the attachment drafts and the
// project context references, with their limits, and what a send takes from them. Works on
// copies: every change gives a new list, and the lists a view holds stay as they were.
class OutgoingDrafts {
public:
    static constexpr int kMaxAttachments = 4;
    static constexpr int kMaxContextRefs = 5;

    // The list with the draft appended, or nothing when it is full.
    static std::optional<QList<AttachmentDraft>> withAttachment(const QList<AttachmentDraft>& drafts,
                                                                const AttachmentDraft& draft);
    // The list with the reference appended, or nothing when it is full or holds it already.
    static std::optional<QList<ProjectContextRef>> withContextRef(const QList<ProjectContextRef>& refs,
                                                                  const ProjectContextRef& ref);
    // The list without the entry at `index`, or nothing when there is none.
    template <typename T> static std::optional<QList<T>> without(const QList<T>& list, int index) {
        if (index < 0 || index >= list.size())
            return std::nullopt;
        QList<T> next = list;
        next.removeAt(index);
        return next;
    }

    // The labels the user's own message shows: the pinned folder and each file that goes out.
    static QStringList labels(const QList<AttachmentDraft>& drafts,
                              const std::optional<QString>& pinnedFolder);
    // The request bodies of the drafts that go out (rejected ones never do).
    static std::vector<Json> attachmentBodies(const QList<AttachmentDraft>& drafts);
    static std::vector<Json> contextRefBodies(const QList<ProjectContextRef>& refs);
};

} // namespace ks::inline chat
