/*
 * Turns files that are picked, dropped or pasted into attachment drafts and adds them to the chat.
 * The three entry routines gather paths in their own way, then share draftFromFile(), which reads
 * and size-checks a file, and _buildAttachmentDraft(), which normalises images and encodes the
 * contents. A dropped folder takes another path: it is linked as a project. The routines are
 * coroutines that can outlive the composer or the chat, hence the QPointers tested after a wait.
 * finished() is emitted at the end of a run, also after a logged error, but an early return skips
 * it.
 */
#include "chat/composer_attachments.h"

#include "chat/image_normalizer.h"
#include "chat_state/chat_cubit.h"
#include "project_state/project_cubit.h"
#include "project_state/project_indexing_cubit.h"
#include "shared/clock.h"
#include "shared/cubit.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/json.h"
#include "shared/mime_table.h"
#include "ui/provider_set.h"

#include <QBuffer>
#include <QClipboard>
#include <QCoro/QCoroSignal>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QRegularExpression>
#include <QUrl>

namespace ks::inline chat {

namespace {
const char* const kComposerLog = "[ChatInputField]";
// Images are read whole for the normaliser; beyond this the codec would refuse them anyway.
constexpr qint64 kMaxImageRead = 256LL * 1024 * 1024;

// A function-local static returned by reference, so the setter and _pickFiles() share one object,
// built on first use. It starts empty, which means the system dialog.
ComposerAttachments::FileDialog& dialogOverride() {
    static ComposerAttachments::FileDialog dialog;
    return dialog;
}

QCoro::Task<std::optional<QStringList>> systemFileDialog(QWidget* parent) {
    // Deleted only once its choice has been read: the awaited signal resumes this routine
    // from the event queue, after a dialog that deletes itself on close would be gone.
    QPointer<QFileDialog> dialog = new QFileDialog(parent);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    // The dialog is a child of the window and is deleted with it, so there may be no choice left
    // to read. The caller gets the same empty result as for a cancelled dialog.
    if (!dialog) {
        DebugLog::line(kComposerLog, QStringLiteral("file picker closed with its window"));
        co_return std::nullopt;
    }
    const QStringList files = dialog->selectedFiles();
    dialog->deleteLater();
    if (result != QDialog::Accepted)
        co_return std::nullopt;
    co_return files;
}

// The draft has empty contents and carries the reason as text, so callers add it like any other
// and the refused file still appears among the attachments.
AttachmentDraft rejectedForSize(const QString& name, const QString& type, qint64 size) {
    const qint64 limit = AttachmentDraft::maxSizeForType(type);
    return AttachmentDraft(name, type, QString(), QStringLiteral("text"), true,
                           AttachmentDraft::formatBytes(size) + QStringLiteral(" — over ") +
                               AttachmentDraft::formatBytes(limit) + QStringLiteral(" limit"));
}

// Used for the type the normaliser returns, to rename a converted image. A type outside these four
// becomes "bin".
QString extensionOf(const QString& type) {
    if (type == QLatin1String("image/png"))
        return QStringLiteral("png");
    if (type == QLatin1String("image/jpeg"))
        return QStringLiteral("jpg");
    if (type == QLatin1String("image/gif"))
        return QStringLiteral("gif");
    if (type == QLatin1String("image/webp"))
        return QStringLiteral("webp");
    return QStringLiteral("bin");
}
} // namespace

// Passing an empty function brings the system dialog back, since _pickFiles() tests the override
// before using it.
void ComposerAttachments::setFileDialogForTests(FileDialog dialog) {
    dialogOverride() = std::move(dialog);
}

// The widget is also the QObject parent, so this object is destroyed along with it, possibly while
// a routine below is waiting.
ComposerAttachments::ComposerAttachments(ChatCubit* chat, QWidget* dialogParent)
    : QObject(dialogParent), m_chat(chat), m_dialogParent(dialogParent) {}

// Splits at both separators whatever the platform and ignores a trailing one: "C:\docs\a.txt"
// gives "a.txt" and "/work/site/" gives "site". A bare "/" gives an empty string, for which some
// callers put in a name of their own.
QString ComposerAttachments::lastSegment(const QString& path) {
    const QStringList parts = path.split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.last();
}

QString ComposerAttachments::_withExtension(const QString& fileName, const QString& extension) {
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    // Only the last extension is replaced, and a leading dot is not taken for one: "scan.old.bmp"
    // with "png" becomes "scan.old.png", while ".scan" becomes ".scan.png".
    const QString stem = dot > 0 ? fileName.left(dot) : fileName;
    return stem + QLatin1Char('.') + extension;
}

QCoro::Task<AttachmentDraft> ComposerAttachments::_buildAttachmentDraft(QString fileName, QByteArray bytes,
                                                                        QString contentType) {
    QByteArray data = bytes;
    QString type = contentType;
    QString name = fileName;
    if (type.startsWith(QLatin1String("image/"))) {
        try {
            // The request gets its own copy of the bytes, so data still holds the original if
            // normalising throws.
            NormalizeRequest request{data, type, ImageNormalizer::kLimit};
            const NormalizedImage out = co_await ImageNormalizer::run(std::move(request));
            data = out.bytes;
            type = out.mimeType;
            // An image that came through unchanged keeps the user's file name, even with an
            // unusual extension.
            if (out.changed)
                name = _withExtension(name, extensionOf(type));
        } catch (const std::exception& e) {
            DebugLog::line(kComposerLog, QStringLiteral("image normalize failed for ") + fileName +
                                             QStringLiteral(": ") + errorText(e));
            // A failed normalisation does not lose the image: it goes on with its original bytes.
            // The type is then taken from those bytes where they reveal one, otherwise the
            // declared type stays.
            type = ImageNormalizer::sniffImageMime(data).value_or(type);
        }
    }
    const bool media = AttachmentDraft::isMediaType(type);
    // Checked after normalising, because both the size and the type that sets the limit may have
    // changed by then.
    if (data.size() > AttachmentDraft::maxSizeForType(type))
        co_return rejectedForSize(name, type, data.size());
    if (media)
        co_return AttachmentDraft(name, type, QString::fromLatin1(data.toBase64()), QStringLiteral("base64"),
                                  false, std::nullopt);
    co_return AttachmentDraft(name, type, QString::fromLatin1(data), QStringLiteral("text"), false,
                              std::nullopt);
}

// Throws PlainException when the file can't be opened or read; an oversized file is no error but a
// rejected draft. The arguments are taken by value because the routine may still run after the
// caller's strings are gone.
QCoro::Task<std::optional<AttachmentDraft>> ComposerAttachments::draftFromFile(QString path, QString name,
                                                                               QString type) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PlainException(file.errorString());
    // A file far over its limit becomes its rejected draft from its size alone, so a huge
    // file is never pulled into memory. Images are read up to what the codec can take.
    const qint64 size = file.size();
    const bool image = type.startsWith(QLatin1String("image/"));
    // A 300 MiB image is refused unread, being over 256 MiB, while a 200 MiB one is read and
    // judged only after normalising, which may bring it under its limit. Other files are held to
    // their type's limit at once.
    if ((!image && size > AttachmentDraft::maxSizeForType(type)) || (image && size > kMaxImageRead))
        co_return rejectedForSize(name, type, size);
    const QByteArray bytes = file.readAll();
    // readAll() returns whatever it got before an error, so without this test a truncated file
    // would be attached as if whole.
    if (file.error() != QFileDevice::NoError)
        throw PlainException(file.errorString());
    // Closed before the wait, so the file isn't held open while an image is normalised.
    file.close();
    co_return co_await _buildAttachmentDraft(name, bytes, type);
}

QCoro::Task<void> ComposerAttachments::_pickFiles() {
    QPointer<ComposerAttachments> self(this);
    try {
        // The function is copied into this routine, so replacing the override while the dialog is
        // open doesn't destroy the one in use.
        FileDialog dialog = dialogOverride() ? dialogOverride() : FileDialog(systemFileDialog);
        const std::optional<QStringList> paths = co_await dialog(m_dialogParent.data());
        if (!self || !paths)
            co_return;
        DebugLog::line(kComposerLog, QStringLiteral("file picker chose %1 file(s)").arg(paths->size()));
        for (const QString& path : *paths) {
            if (!QFileInfo(path).isReadable()) {
                DebugLog::line(kComposerLog,
                               QStringLiteral("file picker skipped unreadable ") + lastSegment(path));
                continue; // no contents to attach
            }
            // A file of unknown type is attached as plain text.
            const QString type = MimeTable::typeForPath(path).value_or(QStringLiteral("text/plain"));
            const QString name = QFileInfo(path).fileName();
            const std::optional<AttachmentDraft> draft = co_await draftFromFile(path, name, type);
            // Either may have gone during the read; the remaining files are then dropped too.
            if (!self || !m_chat)
                co_return;
            if (draft)
                m_chat->addAttachment(*draft);
        }
    } catch (const std::exception& e) {
        // The try block spans the whole loop, so a file that fails ends the run: drafts already
        // added stay, later files are not read.
        DebugLog::line(kComposerLog, QStringLiteral("file picker error: ") + errorText(e));
    }
    if (self)
        Q_EMIT finished();
}

// Web links are left out, since only local files can be read from disk. No mime data gives an
// empty list.
QStringList ComposerAttachments::localPaths(const QMimeData* data) {
    QStringList paths;
    if (!data)
        return paths;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    return paths;
}

QCoro::Task<void> ComposerAttachments::_handleFileDrop(QStringList paths) {
    QPointer<ComposerAttachments> self(this);
    for (const QString& path : paths) {
        // The name at either separator: the full path is no file name, and would tell the
        // backend where the user keeps their files.
        const QString name = lastSegment(path);
        // The try block sits inside the loop, so a path that fails is logged and the next one is
        // still handled.
        try {
            const QFileInfo info(path);
            if (info.isDir()) {
                co_await linkDroppedFolder(path);
                if (!self)
                    co_return;
                continue;
            }
            const QString type = MimeTable::typeForPath(path).value_or(QStringLiteral("text/plain"));
            const std::optional<AttachmentDraft> draft = co_await draftFromFile(path, name, type);
            if (!self || !m_chat)
                co_return;
            if (draft)
                m_chat->addAttachment(*draft);
        } catch (const std::exception& e) {
            DebugLog::line(kComposerLog, QStringLiteral("drop read error for ") + name +
                                             QStringLiteral(": ") + errorText(e));
        }
    }
    if (self)
        Q_EMIT finished();
}

// Links the folder as a project, pins its path in the chat, then tells the indexing holder about
// the open project.
QCoro::Task<void> ComposerAttachments::linkDroppedFolder(QString path) {
    QPointer<ComposerAttachments> self(this);
    // The window's project holders, when the composer sits in one.
    QPointer<ProjectCubit> projects = m_dialogParent ? lookup<ProjectCubit>(m_dialogParent) : nullptr;
    QPointer<ProjectIndexingCubit> indexing =
        m_dialogParent ? lookup<ProjectIndexingCubit>(m_dialogParent) : nullptr;
    if (projects) {
        const std::optional<Json> file = co_await ProjectCubit::checkExistingProjectFile(path);
        QString folderName = lastSegment(path);
        if (folderName.isEmpty())
            folderName = QStringLiteral("Dropped Project");
        const QString fileId = file ? json::text(*file, "projectId") : QString();
        if (!projects)
            co_return;
        // A folder that already carries a project id is linked under that id. With id "p1" and no
        // name stored, "/work/site" is linked as "site" with "p1"; without an id only the path and
        // folder name are passed.
        if (!fileId.isEmpty()) {
            QString name = json::text(*file, "name");
            if (name.isEmpty())
                name = folderName;
            co_await projects->linkProject(path, name, fileId);
        } else {
            co_await projects->linkProject(path, folderName);
        }
    }
    if (m_chat)
        m_chat->setPinnedHostPath(path.isEmpty() ? std::nullopt : std::optional<QString>(path));
    if (!self || !projects || !indexing)
        co_return;
    // The id and name come from the project holder's state after linking, not from the folder. If
    // that state is not a loaded project, indexing is not told.
    if (const auto* open = std::get_if<ProjectDetailLoaded>(&projects->state()))
        indexing->onProjectLinked(open->project.projectId, open->project.name);
}

QCoro::Task<void> ComposerAttachments::_maybeAttachFromClipboard() {
    QPointer<ComposerAttachments> self(this);
    try {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        const QStringList paths = localPaths(data);
        // Paths and image are taken out of the clipboard before the first wait, as its contents
        // can change and its mime data be deleted while files are read.
        const QImage image = data && data->hasImage() ? qvariant_cast<QImage>(data->imageData()) : QImage();
        bool attached = false;
        for (const QString& path : paths) {
            QString name = lastSegment(path);
            if (name.isEmpty())
                name = QStringLiteral("pasted-file");
            const QString type =
                MimeTable::typeForPath(path).value_or(QStringLiteral("application/octet-stream"));
            // Skipping leaves attached false, so an image on the clipboard can still be used
            // instead.
            if (!AttachmentDraft::isSupportedType(type)) {
                DebugLog::line(kComposerLog, QStringLiteral("paste skipped unsupported type: ") + type +
                                                 QStringLiteral(" (") + name + QStringLiteral(")"));
                continue;
            }
            try {
                const std::optional<AttachmentDraft> draft = co_await draftFromFile(path, name, type);
                if (!self || !m_chat)
                    co_return;
                if (draft) {
                    m_chat->addAttachment(*draft);
                    attached = true;
                }
            } catch (const std::exception& e) {
                DebugLog::line(kComposerLog, QStringLiteral("paste file read error for ") + path +
                                                 QStringLiteral(": ") + errorText(e));
            }
        }
        // A copied picture file can put both its path and its pixels on the clipboard; the pixels
        // count only if no file was attached, or it would appear twice. A draft rejected for its
        // size counts as attached.
        if (!attached && !image.isNull()) {
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            // If the PNG encoder wrote nothing, no empty attachment is made.
            if (!png.isEmpty()) {
                // The time in milliseconds tells pasted images apart, as in
                // "pasted-image-1700000000000.png".
                const QString name = QStringLiteral("pasted-image-") +
                                     QString::number(Clock::instance().nowMs()) + QStringLiteral(".png");
                const AttachmentDraft draft =
                    co_await _buildAttachmentDraft(name, png, QStringLiteral("image/png"));
                if (!self || !m_chat)
                    co_return;
                m_chat->addAttachment(draft);
            }
        }
    } catch (const std::exception& e) {
        DebugLog::line(kComposerLog, QStringLiteral("clipboard paste error: ") + errorText(e));
    }
    // Emitted even when the clipboard held nothing to attach.
    if (self)
        Q_EMIT finished();
}

} // namespace ks::inline chat

#include "moc_composer_attachments.cpp"
