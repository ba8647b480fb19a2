#pragma once

#include "models/attachment_draft.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <optional>

class QMimeData;
class QWidget;

namespace ks::inline chat {

class ChatCubit;

// Turns files the user picks, drops or pastes into attachment drafts and hands them to the
// chat's pending attachments, one after the other in the order of the source.
class ComposerAttachments : public QObject {
    Q_OBJECT
public:
    // Paths chosen in the open-file dialog, or none when it was cancelled. Tests answer it.
    using FileDialog = std::function<QCoro::Task<std::optional<QStringList>>(QWidget* parent)>;
    static void setFileDialogForTests(FileDialog dialog);

    ComposerAttachments(ChatCubit* chat, QWidget* dialogParent);

    QCoro::Task<void> _pickFiles();
    QCoro::Task<void> _handleFileDrop(QStringList paths);
    QCoro::Task<void> _maybeAttachFromClipboard();
    // Local files and folders of a desktop drag.
    static QStringList localPaths(const QMimeData* data);

    static QCoro::Task<AttachmentDraft> _buildAttachmentDraft(QString fileName, QByteArray bytes,
                                                              QString contentType);
    static QString _withExtension(const QString& fileName, const QString& extension);
    // Last non-empty segment at "/" or "\"; empty when there is none.
    static QString lastSegment(const QString& path);

Q_SIGNALS:
    // A source finished with everything it could attach.
    void finished();

private:
    // A dropped folder becomes the open project (linked, with its index progress shown) and
    // the chat's pinned folder. Errors reach the caller.
    QCoro::Task<void> linkDroppedFolder(QString path);
    QCoro::Task<std::optional<AttachmentDraft>> draftFromFile(QString path, QString name, QString type);

    QPointer<ChatCubit> m_chat;
    QPointer<QWidget> m_dialogParent;
};

} // namespace ks::inline chat
