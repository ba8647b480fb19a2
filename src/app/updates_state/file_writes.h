#pragma once

#include <QByteArray>
#include <QString>

namespace ks::inline updates {

// The file steps of an install, each checked: a full disk or a refused rename is an error,
// never a file that is silently shorter or missing.
namespace FileWrites {

// Writes `bytes` to a new file at `path` and flushes it to the disk. A file or link at `path` is
// removed first (a link as a link: what it points to stays as it is) and the new file is made
// there exclusively, so that it is never written through a link, also one planted meanwhile; a
// folder at `path` fails it. Fails with PlainException; a file it could not finish is removed.
void writeNew(const QString& path, const QByteArray& bytes);
// Gives the file or folder `from` the name `to`, replacing a file there in one step: `to` is
// either still the old file or already the new one. Fails with PlainException.
void replace(const QString& from, const QString& to);
// Removes whatever is at `path`: a file, or a folder with everything in it. A link (or, on
// Windows, a junction) is removed as a link, at `path` and at any depth below it, and what it
// points to stays as it is. True when nothing is left at `path` (also when nothing was there).
bool clear(const QString& path);
// Removes the file or link at `path`, a link as a link; a folder there stays. True when nothing
// is left at `path` (also when nothing was there).
bool removeFile(const QString& path);
// Whether anything is at `path`, also a link whose target is missing.
bool entryExists(const QString& path);
// Whether `path` is a link (or, on Windows, a junction), wherever it points.
bool isLink(const QString& path);
// Whether `path` is a folder, or a file, of its own: not a link to one.
bool isFolder(const QString& path);
bool isFile(const QString& path);
// Fails with PlainException unless `path` is a folder of its own.
void requireFolder(const QString& path);
// Makes a new folder at `path`, whose parent must exist. Fails with PlainException when anything
// is at `path` already, a link included.
void makeFolder(const QString& path);
// Makes sure `path` is a folder of its own: a link there is removed as a link and a folder made
// in its place. True when it made the folder. Fails with PlainException when a file is there or
// the folder cannot be made.
bool ensureFolder(const QString& path);

} // namespace FileWrites

} // namespace ks::inline updates
