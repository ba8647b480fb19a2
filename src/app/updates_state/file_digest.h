#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

namespace ks::inline updates {

namespace FileDigest {

// The SHA-256 digest of a file as 64 lower-case hex digits, read on a worker so that a large
// archive does not stall the window. Fails with PlainException when the file cannot be read.
QCoro::Task<QString> sha256(QString path);
// The same digest of bytes in memory.
QString sha256(const QByteArray& bytes);

} // namespace FileDigest

} // namespace ks::inline updates
