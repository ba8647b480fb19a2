#pragma once

#include <QString>

namespace ks::inline project {

// One row of a host folder listing, and the record a file preview shows.
struct HostFileEntry {
    QString name; // the last piece of the path
    QString path; // the full host path as the file system reported it
    bool isFolder = false;
    qint64 size = 0;

    // A file entry for `path` with the given size.
    static HostFileEntry forFile(const QString& path, qint64 size);

    // Folders before files, then by lower-cased name; equal lower-cased names compare equal.
    int compareTo(const HostFileEntry& other) const;
    bool operator<(const HostFileEntry& other) const { return compareTo(other) < 0; }
};

} // namespace ks::inline project
