/*
 * Hashes a file on a pool thread, or bytes directly in the caller; a read failure comes back from
 * the worker as text and is thrown only once the coroutine resumes.
 */
#include "updates_state/file_digest.h"

#include "shared/errors.h"

#include <QCoro/QCoroFuture>
#include <QCryptographicHash>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

namespace ks::inline updates {

namespace FileDigest {

namespace {
// A failure leaves `digest` empty and fills `error`, whose fixed "cannot read" prefix keeps it
// from ever being empty then.
struct Hashed {
    QString digest;
    QString error;
};

Hashed hashFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, QStringLiteral("cannot read %1: %2").arg(path, file.errorString())};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Reads in chunks to the end, so memory use does not grow with the file.
    if (!hash.addData(&file))
        return {{}, QStringLiteral("cannot read %1: %2").arg(path, file.errorString())};
    return {QString::fromLatin1(hash.result().toHex()), {}};
}
} // namespace

QCoro::Task<QString> sha256(QString path) {
    QFuture<Hashed> hashing = QtConcurrent::run(hashFile, path);
    const Hashed hashed = co_await hashing;
    if (!hashed.error.isEmpty())
        throw PlainException(hashed.error);
    co_return hashed.digest;
}

QString sha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace FileDigest

} // namespace ks::inline updates
