/*
 * Turns a path into a decoded image or an error text, never both. The path is resolved and matched
 * against the resolved roots, then the file is opened once, and its type, size and bytes all come
 * from that one descriptor. Decoding works from memory, after the size limit has been checked
 * again on what was really read.
 */
#include "widgets/local_image_file.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QStandardPaths>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ks::inline widgets {

namespace {

bool under(const QString& path, const QString& root) {
    // A root that does not resolve arrives here empty; its base would become "/", which every
    // absolute path starts with.
    if (root.isEmpty())
        return false;
    // The closing slash keeps the match to whole folder names: "/tmp" admits "/tmp/a.png" but not
    // "/tmpfiles/a.png".
    const QString base = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return path.startsWith(base);
}

LocalImageFile failed(const QString& error) {
    return {QImage(), error};
}

} // namespace

QStringList LocalImageFile::allowedRoots() {
    QStringList roots;
    for (const QString& folder : {QDir::homePath(), QDir::tempPath(),
                                  QStandardPaths::writableLocation(QStandardPaths::TempLocation)}) {
        const QString real = QFileInfo(folder).canonicalFilePath();
        // "/" as a root would admit every file. The two temporary folders often resolve to the
        // same one.
        if (!real.isEmpty() && real != QLatin1String("/") && !roots.contains(real))
            roots << real;
    }
    return roots;
}

LocalImageFile LocalImageFile::read(const QString& path, const QStringList& roots) {
    if (path.isEmpty())
        return failed(QStringLiteral("No file"));
    // Links are followed before the place is judged: a link in the temporary folder may
    // point anywhere. A /proc descriptor of a pipe has no real path at all.
    const QString real = QFileInfo(path).canonicalFilePath();
    if (real.isEmpty())
        return failed(QStringLiteral("File not found: ") + path);
    bool allowed = false;
    for (const QString& root : roots)
        allowed = allowed || under(real, QFileInfo(root).canonicalFilePath());
    if (!allowed)
        return failed(QStringLiteral("Not in a folder images are shown from: ") + path);
    // The resolved path is opened, so O_NOFOLLOW refuses a link put there since, not one the
    // caller named.
    const QByteArray native = QFile::encodeName(real);
    // Non-blocking, so that a pipe put in the file's place since does not hold the open.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return failed(QStringLiteral("Cannot read file: ") + path);
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return failed(QStringLiteral("Not a regular file: ") + path);
    if (st.st_size > kMaxBytes)
        return failed(QStringLiteral("Image too large to show: ") + path);
    QByteArray bytes;
    // One byte more than the reported size shows growth past the limit: at 33554432 bytes, a
    // 33554433rd read fails the check below.
    bytes.resize(qsizetype(st.st_size) + 1);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    if (got > kMaxBytes)
        return failed(QStringLiteral("Image too large to show: ") + path);
    bytes.truncate(got);
    // The buffer reads from `bytes` without a copy, so `bytes` must outlive the reader.
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        return failed(QStringLiteral("Not an image: ") + path);
    return {std::move(image), QString()};
}

} // namespace ks::inline widgets
