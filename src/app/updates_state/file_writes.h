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
// Removes whatever is at `path`: a file, or a folder with everything in it. A link (or, on
// Windows, a junction) is removed as a link, at `path` and at any depth below it, and what it
// points to stays as it is. True when nothing is left at `path` (also when nothing was there).
bool clear(const QString& path);
// Whether anything is at `path`, also a link whose target is missing.
bool entryExists(const QString& path);

} // namespace FileWrites

} // namespace ks::inline updates
