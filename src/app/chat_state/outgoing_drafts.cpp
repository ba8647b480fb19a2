/*
 * Builds changed copies of the draft and reference lists, and turns the lists into labels and
 * request bodies. A refused append comes back as nullopt, which a caller can tell from a new list.
 * Rejected attachments stay in their list and count toward its limit, but labels and bodies both
 * leave them out.
 */
#include "chat_state/outgoing_drafts.h"

#include <QRegularExpression>

namespace ks::inline chat {

namespace {
// The last non-empty segment of a path split at both separators, or the whole path.
QString folderLabel(const QString& path) {
    // Skipping empty parts lets a trailing separator do no harm: "work/app/" gives "app". A bare
    // "/" has no parts and is returned whole.
    const QStringList parts = path.split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::SkipEmptyParts);
    return parts.isEmpty() ? path : parts.last();
}
} // namespace

std::optional<QList<AttachmentDraft>> OutgoingDrafts::withAttachment(const QList<AttachmentDraft>& drafts,
                                                                     const AttachmentDraft& draft) {
    if (drafts.size() >= kMaxAttachments)
        return std::nullopt;
    QList<AttachmentDraft> next = drafts;
    next.append(draft);
    return next;
}

std::optional<QList<ProjectContextRef>> OutgoingDrafts::withContextRef(const QList<ProjectContextRef>& refs,
                                                                       const ProjectContextRef& ref) {
    // A reference already in the list is refused even when there is room.
    if (refs.size() >= kMaxContextRefs || refs.contains(ref))
        return std::nullopt;
    QList<ProjectContextRef> next = refs;
    next.append(ref);
    return next;
}

QStringList OutgoingDrafts::labels(const QList<AttachmentDraft>& drafts,
                                   const std::optional<QString>& pinnedFolder) {
    QStringList labels;
    if (pinnedFolder && !pinnedFolder->isEmpty())
        labels << QStringLiteral("📁 ") + folderLabel(*pinnedFolder);
    for (const AttachmentDraft& a : drafts) {
        // Must match the filter in attachmentBodies, or the message would name files that were not
        // sent.
        if (!a.rejected)
            labels << QStringLiteral("📎 ") + a.fileName;
    }
    return labels;
}

std::vector<Json> OutgoingDrafts::attachmentBodies(const QList<AttachmentDraft>& drafts) {
    std::vector<Json> out;
    for (const AttachmentDraft& a : drafts) {
        if (!a.rejected)
            out.push_back(a.toJson());
    }
    return out;
}

std::vector<Json> OutgoingDrafts::contextRefBodies(const QList<ProjectContextRef>& refs) {
    std::vector<Json> out;
    for (const ProjectContextRef& ref : refs)
        out.push_back(ref.toJson());
    return out;
}

} // namespace ks::inline chat
