/*
 * Builds file entries from host paths and orders listings with folders ahead of files.
 */
#include "project_state/host_file_entry.h"

#include "shared/host_path.h"

namespace ks::inline project {

HostFileEntry HostFileEntry::forFile(const QString& path, qint64 size) {
    const QStringList pieces = HostPath::split(path);
    // When the split yields no pieces, the whole path serves as name.
    return {pieces.isEmpty() ? path : pieces.last(), path, false, size};
}

int HostFileEntry::compareTo(const HostFileEntry& other) const {
    if (isFolder != other.isFolder)
        return isFolder ? -1 : 1;
    return QString::compare(name.toLower(), other.name.toLower(), Qt::CaseSensitive);
}

} // namespace ks::inline project
