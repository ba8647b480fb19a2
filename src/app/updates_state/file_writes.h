#pragma once

#include <QByteArray>
#include <QString>

namespace ks::inline updates {

// The file steps of an install, each checked: a full disk or a refused rename is an error,
// never a file that is silently shorter or missing.
namespace FileWrites {

// Writes `bytes` to a new file at `path` (an old file there is replaced) and flushes it to the
// disk. Fails with PlainException; a file it could not finish is removed.
void writeNew(const QString& path, const QByteArray& bytes);
// Gives the file or folder `from` the name `to`, replacing a file there in one step: `to` is
// either still the old file or already the new one. Fails with PlainException.
void replace(const QString& from, const QString& to);

} // namespace FileWrites

} // namespace ks::inline updates
