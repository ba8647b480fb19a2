#include "support/disk_fixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <sys/resource.h>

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
        if (info.isSymLink()) {
            lines << path + QStringLiteral(" link ") + info.symLinkTarget();
        } else if (info.isDir()) {
            lines << path + QStringLiteral(" folder");
        } else {
            QFile file(info.filePath());
            QCryptographicHash hash(QCryptographicHash::Sha256);
            if (file.open(QIODevice::ReadOnly))
                hash.addData(&file);
            lines << QStringLiteral("%1 file %2 %3 %4")
                         .arg(path)
                         .arg(info.size())
                         .arg(int(info.permissions()), 0, 16)
                         .arg(QString::fromLatin1(hash.result().toHex()));
        }
    }
    lines.sort();
    return lines;
}

FileSizeLimit::FileSizeLimit(qint64 bytes) {
    rlimit current{};
    if (getrlimit(RLIMIT_FSIZE, &current) != 0)
        return;
    m_previous = qint64(current.rlim_cur);
    m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    m_handled = m_previousHandler != SIG_ERR;
    rlimit limited = current;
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
    if (m_handled)
        std::signal(SIGXFSZ, m_previousHandler);
}

} // namespace ks::inline testing
