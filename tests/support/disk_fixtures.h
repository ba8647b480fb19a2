#pragma once

#include <QString>
#include <QStringList>

namespace ks::inline testing {

// Everything below `root` as sorted lines, one per entry: its path below the root, its kind,
// and for a file its size, permissions and SHA-256. Two equal listings are the same tree byte
// for byte (times aside).
QStringList folderListing(const QString& root);

// While it lives, no file of this process may grow past `bytes`: a write beyond fails the way
// it fails on a full disk (with EFBIG), and the signal that would end the process for it is
// ignored. It holds for the whole process, so a test keeps it to the step under test.
class FileSizeLimit {
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    qint64 m_previous = -1;
    void (*m_previousHandler)(int) = nullptr;
    bool m_handled = false;
    bool m_active = false;
};

// While it lives, `folder` takes no new entries and loses none: its permissions say so, and the
// calling thread and the threads of the shared pool (made again from this one) give them up the
// power to ignore permissions that running as root grants. Other threads keep it.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString& folder);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

private:
    QString m_folder;
    unsigned m_permissions = 0;
    bool m_overrideDropped = false;
};

} // namespace ks::inline testing
