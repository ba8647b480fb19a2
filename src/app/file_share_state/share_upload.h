#pragma once

#include "file_share_state/share_path_guard.h"
#include "shared/http/multipart_reader.h"

#include <QFile>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>

namespace ks::inline shared {
class HttpBodyStream;
class HttpResponder;
} // namespace ks::inline shared

namespace ks::inline file_share {

// One upload from a phone: reads the form's parts as they arrive and writes each file into the
// folder, so that a file of any size passes through in the memory of one piece. A file is
// written under a hidden temporary name and takes its own name only once all of it has
// arrived, never replacing a file that is there (a numbered name instead), so a file that
// does not arrive whole leaves nothing behind. A file whose name the folder must not take (or
// that cuts to nothing, "dir/") is skipped and the files after it are stored. A file over its
// cap, a disk that would be left with less than its margin of free space, a form that breaks its
// framing or a failed write ends the upload (413, 507, 400, 500); files finished before it stay.
//
// Every answer once the form is being read is JSON and says which files were stored and which
// were not, so that the page can tell the user: {"saved": n, "stored": [names as stored],
// "refused": [names as given], "refusedCount": k}; an upload that ended early leads with
// "error" (the reason the page shows) and names the file it stopped in as "failed" when it
// stopped inside one. The lists hold at most `kMaxListedNames` names; "saved" and
// "refusedCount" count them all.
class ShareUpload : public QObject, private MultipartReader::Sink {
    Q_OBJECT
public:
    // What marks a file still being written, so that listings leave it out.
    static constexpr QLatin1String kTempPrefix{".ks-upload-"};
    static constexpr QLatin1String kTempSuffix{".part"};
    static bool isTemporaryName(const QString& name);
    // The names an answer lists at most, of the stored files and of the refused ones.
    static constexpr int kMaxListedNames = 100;

    // Lives as long as the body: made a child of it.
    ShareUpload(HttpBodyStream* body, HttpResponder* responder, SharePathGuard guard, QString folderPath,
                QString folder, const QByteArray& boundary, qint64 maxFileBytes, qint64 minFreeBytes);

    // The text of the answer that refuses an upload for want of space.
    static QString noSpaceText();
    // Whether the disk of `folder` keeps `margin` bytes free after `incoming` more.
    static bool keepsFreeSpace(const QString& folder, qint64 incoming, qint64 margin);
    ~ShareUpload() override;

private:
    void readBody();
    void bodyFinished();
    void bodyFailed(const QString& error);
    // The answer once the form is being read: the outcome, and `error` when it ended early.
    void answerOutcome(int status, const QString& error);
    // Ends the upload early, dropping the file being written.
    void stop(int status, const QString& error);
    void refuse(const QString& given);
    // Drops the file being written.
    void discard();

    void partBegin(const MultipartReader::Headers& headers) override;
    void partData(QByteArrayView bytes) override;
    void partEnd() override;

    QPointer<HttpBodyStream> m_body;
    QPointer<HttpResponder> m_responder;
    SharePathGuard m_guard;
    QString m_folderPath; // as the request gave it, relative to the share
    QString m_folder;     // on disk
    MultipartReader m_reader;
    qint64 m_maxFileBytes;
    qint64 m_minFreeBytes;
    qint64 m_sinceSpaceCheck = 0;
    std::unique_ptr<QFile> m_file; // the part being written, under its temporary name
    QString m_name;                // the name it takes when complete
    qint64 m_written = 0;
    int m_saved = 0;
    QStringList m_stored; // the first of them, as they were named in the folder
    int m_refusedCount = 0;
    QStringList m_refused; // the first of them, as given
    bool m_done = false;
};

} // namespace ks::inline file_share
