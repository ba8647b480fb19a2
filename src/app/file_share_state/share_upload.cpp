#include "file_share_state/share_upload.h"

#include "file_share_state/upload_names.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/http/http_body_stream.h"
#include "shared/http/local_http_server.h"
#include "shared/json.h"

#include <QRandomGenerator>
#include <QStorageInfo>

namespace ks::inline file_share {

namespace {
constexpr const char* kUploadLog = "[LanFileShare]";
// How often, in bytes written, the disk's free space is looked at again.
constexpr qint64 kSpaceCheckBytes = 8 * 1024 * 1024;

// Thrown from the part handlers: the upload is refused with this answer.
struct Refusal {
    int status;
    QString text;
};

QString randomHex() {
    quint32 words[4];
    QRandomGenerator::global()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}
} // namespace

bool ShareUpload::isTemporaryName(const QString& name) {
    return name.startsWith(kTempPrefix) && name.endsWith(kTempSuffix);
}

QString ShareUpload::noSpaceText() {
    return QStringLiteral("Not enough free space on the computer");
}

bool ShareUpload::keepsFreeSpace(const QString& folder, qint64 incoming, qint64 margin) {
    QStorageInfo storage(folder);
    storage.refresh();
    const qint64 available = storage.bytesAvailable();
    // A disk whose space cannot be read is not refused on a guess.
    if (!storage.isValid() || available < 0)
        return true;
    return available - incoming >= margin;
}

ShareUpload::ShareUpload(HttpBodyStream* body, HttpResponder* responder, SharePathGuard guard,
                         QString folderPath, QString folder, const QByteArray& boundary, qint64 maxFileBytes,
                         qint64 minFreeBytes)
    : QObject(body), m_body(body), m_responder(responder), m_guard(std::move(guard)),
      m_folderPath(std::move(folderPath)), m_folder(std::move(folder)), m_reader(boundary),
      m_maxFileBytes(maxFileBytes), m_minFreeBytes(minFreeBytes) {
    connect(body, &HttpBodyStream::readyRead, this, &ShareUpload::readBody);
    connect(body, &HttpBodyStream::finished, this, &ShareUpload::bodyFinished);
    connect(body, &HttpBodyStream::failed, this, &ShareUpload::bodyFailed);
    if (body->isComplete())
        bodyFinished();
    else if (body->bytesAvailable() > 0)
        readBody();
}

ShareUpload::~ShareUpload() {
    discard();
}

void ShareUpload::readBody() {
    if (m_done || !m_body)
        return;
    const QByteArray bytes = m_body->readAll();
    try {
        if (m_reader.feed(bytes, *this) == MultipartReader::Result::Malformed)
            stop(400, QStringLiteral("Malformed upload"));
    } catch (const Refusal& refusal) {
        stop(refusal.status, refusal.text);
    } catch (const std::exception& e) {
        DebugLog::line(kUploadLog, QStringLiteral("handler error: ") + errorText(e));
        stop(500, QStringLiteral("Server error"));
    }
}

void ShareUpload::bodyFinished() {
    readBody();
    if (m_done)
        return;
    if (m_reader.result() != MultipartReader::Result::Done) {
        // The body ended inside a part or before the closing boundary.
        stop(400, QStringLiteral("Malformed upload"));
        return;
    }
    m_done = true;
    answerOutcome(200, {});
}

void ShareUpload::bodyFailed(const QString& error) {
    if (m_done)
        return;
    m_done = true;
    discard();
    DebugLog::line(kUploadLog, QStringLiteral("upload ended early: ") + error);
}

void ShareUpload::stop(int status, const QString& error) {
    m_done = true;
    const QString failed = m_file ? m_name : QString();
    discard();
    m_name = failed;
    answerOutcome(status, error);
}

void ShareUpload::answerOutcome(int status, const QString& error) {
    const auto names = [](const QStringList& list) {
        Json array = Json::array();
        for (const QString& name : list)
            array.push_back(json::toStd(name));
        return array;
    };
    Json result = Json::object();
    if (!error.isEmpty())
        result["error"] = json::toStd(error);
    result["saved"] = m_saved;
    result["stored"] = names(m_stored);
    result["refused"] = names(m_refused);
    result["refusedCount"] = m_refusedCount;
    // The file the upload stopped in; the files after it were not read.
    if (!error.isEmpty() && !m_name.isEmpty())
        result["failed"] = json::toStd(m_name);
    if (m_responder && !m_responder->isFinished())
        m_responder->respond(status, json::dump(result),
                             {{"Content-Type", "application/json; charset=utf-8"}});
}

void ShareUpload::refuse(const QString& given) {
    ++m_refusedCount;
    if (m_refused.size() < kMaxListedNames)
        m_refused.append(given);
}

void ShareUpload::discard() {
    if (!m_file)
        return;
    const QString path = m_file->fileName();
    m_file->close();
    QFile::remove(path);
    m_file.reset();
}

void ShareUpload::partBegin(const MultipartReader::Headers& headers) {
    discard();
    m_written = 0;
    m_name.clear();
    const std::optional<QString> given =
        UploadNames::givenName(MultipartReader::header(headers, "Content-Disposition"));
    // A part that names no file (another field of the form) is read and dropped.
    if (!given)
        return;
    const QString name = UploadNames::lastSegment(*given);
    const QString relative = m_folderPath.isEmpty() ? name : m_folderPath + QLatin1Char('/') + name;
    if (name.isEmpty() || !UploadNames::isAllowed(name) || !m_guard.resolve(relative)) {
        // Only this file is refused: its bytes are read and dropped, and the files after it
        // are stored. A name that cuts to nothing is listed as it was given.
        refuse(name.isEmpty() ? *given : name);
        return;
    }
    m_name = name;
    QString error;
    for (int attempt = 0; attempt < 4; ++attempt) {
        auto file =
            std::make_unique<QFile>(m_folder + QLatin1Char('/') + kTempPrefix + randomHex() + kTempSuffix);
        // NewOnly: never opens what is there, a link included.
        if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            m_file = std::move(file);
            return;
        }
        error = file->errorString();
    }
    throw PlainException(QStringLiteral("could not create a file in the shared folder: ") + error);
}

void ShareUpload::partData(QByteArrayView bytes) {
    if (!m_file)
        return;
    m_written += bytes.size();
    if (m_written > m_maxFileBytes)
        throw Refusal{413, QStringLiteral("File too large")};
    // The length announced up front was checked; this catches a body of unknown length and
    // anything else filling the disk meanwhile.
    m_sinceSpaceCheck += bytes.size();
    if (m_sinceSpaceCheck >= kSpaceCheckBytes) {
        m_sinceSpaceCheck = 0;
        if (!keepsFreeSpace(m_folder, kSpaceCheckBytes, m_minFreeBytes))
            throw Refusal{507, noSpaceText()};
    }
    if (m_file->write(bytes.data(), bytes.size()) != bytes.size())
        throw PlainException(QStringLiteral("could not write an upload: ") + m_file->errorString());
}

void ShareUpload::partEnd() {
    if (!m_file)
        return;
    m_file->close();
    if (m_file->error() != QFileDevice::NoError)
        throw PlainException(QStringLiteral("could not write an upload: ") + m_file->errorString());
    const std::optional<QString> taken = UploadNames::moveIntoFolder(m_file->fileName(), m_folder, m_name);
    if (!taken)
        throw PlainException(QStringLiteral("could not name an upload in the shared folder"));
    m_file.reset();
    ++m_saved;
    if (m_stored.size() < kMaxListedNames)
        m_stored.append(*taken);
    m_name.clear();
}

} // namespace ks::inline file_share

#include "moc_share_upload.cpp"
