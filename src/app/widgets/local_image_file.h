#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

namespace ks::inline widgets {

// A local image that a reply names by path. The path comes from a remote model, so it may
// name a pipe, a device or /proc entry that blocks a read until its writer ends, a huge file,
// or a file outside the places a reply's images live: only regular files below the allowed
// folders are read, opened so that opening never waits, and at most `kMaxBytes` of them.
struct LocalImageFile {
    static constexpr qint64 kMaxBytes = 32 * 1024 * 1024;

    QImage image;
    QString error; // empty when `image` was read

    // The user's home and temporary folders.
    static QStringList allowedRoots();
    // Blocking: call it off the UI thread.
    static LocalImageFile read(const QString& path, const QStringList& roots = allowedRoots());
};

} // namespace ks::inline widgets
