/*
 * Turns the file name in an upload's Content-Disposition header into a file in a folder without
 * replacing one already there. fromDisposition() cuts out the name, isAllowed() judges it, and
 * moveIntoFolder() moves the file in, trying numbered() names as long as moveNoReplace() reports
 * the name as taken. The functions share no state, and moveIntoFolder() does not check the name,
 * so isAllowed() has to be asked first.
 */
#include "file_share/upload_names.h"

#include <QFile>
#include <QStringList>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace ks::inline file_share {

namespace UploadNames {

namespace {
// Beyond a few thousand copies of one name something else is wrong.
constexpr int kMaxNumbered = 9999;
// Counted in UTF-8 bytes. The longest suffix, " (9999)", adds 7, so a numbered name has at most
// 207, below the usual file system limit of 255.
constexpr qsizetype kMaxNameBytes = 200;

// "nul .txt" gives the stem "nul ", then "NUL", and is a device; "COM10" has five characters and
// is not.
bool isDeviceName(const QString& name) {
    // Windows takes the part before the first dot, trailing blanks dropped, as the device.
    QString stem = name.section(QLatin1Char('.'), 0, 0);
    while (stem.endsWith(QLatin1Char(' ')))
        stem.chop(1);
    stem = stem.toUpper();
    static const QStringList fixed{QStringLiteral("CON"),    QStringLiteral("PRN"),
                                   QStringLiteral("AUX"),    QStringLiteral("NUL"),
                                   QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    if (fixed.contains(stem))
        return true;
    if (stem.size() == 4 &&
        (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT")))) {
        const QChar last = stem[3];
        // Digits 0-9 and the superscripts ¹ ² ³, which Windows reads as digits here.
        return (last >= QLatin1Char('0') && last <= QLatin1Char('9')) || last == QChar(0x00B9) ||
               last == QChar(0x00B2) || last == QChar(0x00B3);
    }
    return false;
}
} // namespace

// Returns an empty string without a file name, which isAllowed() refuses. From
// filename="docs\a.txt" the value between the quotes is taken, then the part after the last slash
// or backslash: "a.txt".
QString fromDisposition(const QByteArray& contentDisposition) {
    const QString text = QString::fromUtf8(contentDisposition);
    qsizetype at = text.indexOf(QLatin1String("filename="));
    if (at < 0)
        return {};
    at += 9;
    if (at < text.size() && text[at] == QLatin1Char('"'))
        ++at;
    qsizetype end = at;
    while (end < text.size()) {
        const QChar c = text[end];
        if (c == QLatin1Char('"') || c == QLatin1Char('\r') || c == QLatin1Char('\n') ||
            c == QLatin1Char(';'))
            break;
        ++end;
    }
    const QString name = text.mid(at, end - at);
    const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    return name.mid(cut + 1).trimmed();
}

bool isAllowed(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    if (name.toUtf8().size() > kMaxNameBytes)
        return false;
    for (QChar c : name) {
        // On Windows a colon would name a drive or a stream of another file.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char(':') || c == QLatin1Char('/') ||
            c == QLatin1Char('\\'))
            return false;
    }
    // Windows drops trailing dots and blanks, so the file would end up under a different name from
    // the one checked.
    if (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        return false;
    return !isDeviceName(name);
}

// "photo.jpg" with 2 becomes "photo (2).jpg". A dot at the very start is no extension: ".profile"
// becomes ".profile (2)".
QString numbered(const QString& name, int n) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString suffix = QStringLiteral(" (%1)").arg(n);
    if (dot <= 0)
        return name + suffix;
    return name.left(dot) + suffix + name.mid(dot);
}

Move moveNoReplace(const QString& from, const QString& to) {
#ifdef Q_OS_WIN
    // Without MOVEFILE_REPLACE_EXISTING the move fails on any existing name.
    if (MoveFileExW(reinterpret_cast<const wchar_t*>(from.utf16()),
                    reinterpret_cast<const wchar_t*>(to.utf16()), 0))
        return Move::Done;
    const DWORD error = GetLastError();
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? Move::Exists : Move::Failed;
#else
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
#if defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return Move::Done;
    if (errno == EEXIST)
        return Move::Exists;
    // These two mean that the file system or the kernel does not support the flag; only then is
    // the hard link below tried.
    if (errno != EINVAL && errno != ENOSYS)
        return Move::Failed;
#endif
    // A hard link fails on any existing name and never follows a link there.
    if (::link(source.constData(), target.constData()) != 0)
        return errno == EEXIST ? Move::Exists : Move::Failed;
    ::unlink(source.constData());
    return Move::Done;
#endif
}

// Returns the name the file finally got. The move itself is the test for a taken name, so no other
// upload can slip in between a check and the move.
std::optional<QString> moveIntoFolder(const QString& from, const QString& folder, const QString& name) {
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    for (int n = 0; n <= kMaxNumbered; ++n) {
        const QString candidate = n == 0 ? name : numbered(name, n);
        switch (moveNoReplace(from, base + candidate)) {
        case Move::Done:
            return candidate;
        case Move::Exists:
            // Goes on with the next number of the loop; any other failure would repeat for every
            // name and ends it.
            continue;
        case Move::Failed:
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace UploadNames

} // namespace ks::inline file_share
