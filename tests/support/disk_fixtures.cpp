/*
 * Takes a text snapshot of a folder tree and makes disk writes fail for the lifetime of a scoped
 * object. One such object takes the write bits off a folder and drops the calling thread's power
 * to ignore them; the other lowers the process's file size limit. Each keeps the earlier state
 * when it is made and uses it in its destructor to put things back.
 */
#include "support/disk_fixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <csignal>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ks::inline testing {

QStringList folderListing(const QString& root) {
    QStringList lines;
    const QDir base(root);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString path = base.relativeFilePath(info.filePath());
        // Links are tested first: isDir() follows a link, so a link to a folder would otherwise be
        // listed as a folder.
        if (info.isSymLink()) {
            lines << path + QStringLiteral(" link ") + info.symLinkTarget();
        } else if (info.isDir()) {
            lines << path + QStringLiteral(" folder");
        } else {
            QFile file(info.filePath());
            QCryptographicHash hash(QCryptographicHash::Sha256);
            // A file that cannot be opened still gets its line, with the digest of no data.
            if (file.open(QIODevice::ReadOnly))
                hash.addData(&file);
            lines << QStringLiteral("%1 file %2 %3 %4")
                         .arg(path)
                         .arg(info.size())
                         .arg(int(info.permissions()), 0, 16)
                         .arg(QString::fromLatin1(hash.result().toHex()));
        }
    }
    // The iterator gives entries in no fixed order, so two listings compare only once sorted.
    lines.sort();
    return lines;
}

namespace {

struct Capabilities {
    // Pid 0 in the header means the calling thread, so the capabilities of other threads stay as
    // they are.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
};

// Sets whether the calling thread may ignore the permissions of files and folders, as root may;
// true when it could and did change. The shared pool's threads are ended, so that the ones it
// makes next take this thread's powers.
bool setPermissionOverride(bool allowed) {
    Capabilities caps;
    if (syscall(SYS_capget, &caps.header, caps.data) != 0)
        return false;
    auto& word = caps.data[CAP_TO_INDEX(CAP_DAC_OVERRIDE)];
    const __u32 bit = CAP_TO_MASK(CAP_DAC_OVERRIDE);
    // False when the power is already as asked, or when it may not be raised; the caller then
    // knows there is nothing to undo.
    if (bool(word.effective & bit) == allowed || (allowed && !(word.permitted & bit)))
        return false;
    // Only the effective set changes. The bit stays in the permitted set, without which the power
    // could not be raised again.
    word.effective = allowed ? word.effective | bit : word.effective & ~bit;
    if (syscall(SYS_capset, &caps.header, caps.data) != 0)
        return false;
    QThreadPool::globalInstance()->waitForDone();
    return true;
}

} // namespace

ReadOnlyFolder::ReadOnlyFolder(const QString& folder) : m_folder(folder) {
    const QByteArray name = QFile::encodeName(folder);
    struct stat before {};
    if (::stat(name.constData(), &before) == 0)
        m_permissions = before.st_mode & 07777;
    ::chmod(name.constData(), 0555);
    m_overrideDropped = setPermissionOverride(false);
}

ReadOnlyFolder::~ReadOnlyFolder() {
    if (m_overrideDropped)
        setPermissionOverride(true);
    ::chmod(QFile::encodeName(m_folder).constData(), mode_t(m_permissions));
}

FileSizeLimit::FileSizeLimit(qint64 bytes) {
    rlimit current{};
    if (getrlimit(RLIMIT_FSIZE, &current) != 0)
        return;
    m_previous = qint64(current.rlim_cur);
    // The signal is ignored before the limit drops; in the other order a write in between could
    // end the process.
    m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    m_handled = m_previousHandler != SIG_ERR;
    rlimit limited = current;
    // Only the soft limit is lowered. The hard one stays, so an unprivileged process can raise the
    // soft limit back.
    limited.rlim_cur = rlim_t(bytes);
    m_active = setrlimit(RLIMIT_FSIZE, &limited) == 0;
}

FileSizeLimit::~FileSizeLimit() {
    if (m_active) {
        rlimit current{};
        getrlimit(RLIMIT_FSIZE, &current);
        current.rlim_cur = rlim_t(m_previous);
        setrlimit(RLIMIT_FSIZE, &current);
    }
    // The old handler returns last, once the limit is lifted.
    if (m_handled)
        std::signal(SIGXFSZ, m_previousHandler);
}

} // namespace ks::inline testing
