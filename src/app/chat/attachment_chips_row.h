#pragma once

#include "models/attachment_draft.h"
#include "models/project_context_ref.h"

#include <QList>
#include <QWidget>
#include <functional>

namespace ks::inline chat {

// The pending context references and attachment drafts as removable chips that wrap onto
// further lines: references first, then drafts, each in list order.
class AttachmentChipsRow : public QWidget {
    Q_OBJECT
public:
    using RemoveAction = std::function<void(int index)>;
    AttachmentChipsRow(RemoveAction removeContextRef, RemoveAction removeAttachment,
                       QWidget* parent = nullptr);

    void setItems(const QList<ProjectContextRef>& refs, const QList<AttachmentDraft>& drafts);

    // The label each chip shows, in order.
    QStringList chipLabels() const;

private:
    QWidget* contextRefChip(const ProjectContextRef& ref, int index);
    QWidget* attachmentChip(const AttachmentDraft& draft, int index);
    QWidget* chip(QWidget* leading, const QString& label, bool error, const QString& closeTip,
                  std::function<void()> onClose);

    RemoveAction m_removeContextRef;
    RemoveAction m_removeAttachment;
    QList<QWidget*> m_chips;
    QList<ProjectContextRef> m_refs;
    QList<AttachmentDraft> m_drafts;
};

} // namespace ks::inline chat
