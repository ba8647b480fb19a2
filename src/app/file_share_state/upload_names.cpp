/*
 * Reads the file name out of a form part's Content-Disposition value, judges whether a folder may
 * take it, and moves a finished file to it without replacing anything. The header is cut into
 * parameters, one of them is chosen and decoded, and its last path segment is the name to be
 * judged. The steps are not chained here: moveIntoFolder takes its name as it comes, so the caller
 * must run lastSegment and isAllowed first, as ShareUpload does when a part begins.
 */
#include "file_share_state/upload_names.h"

#include <QFile>
#include <QStringDecoder>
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
// Counted in UTF-8 bytes, not characters. The longest suffix, " (9999)", adds 7, so a numbered
// copy has at most 207 bytes, below the 255 that common file systems allow.
constexpr qsizetype kMaxNameBytes = 200;

// "con .txt" gives the stem "con ", then "CON", and matches; "console.txt" gives "CONSOLE" and
// does not.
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
    // Exactly four characters: "COM1" goes on to the digit test, while "COM" and "COM10" are
    // ordinary names.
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

// A single index walks the value. Each turn of the outer loop starts on a ";", takes a name and
// perhaps a value, and leaves the index on the next ";" or at the end, so it cannot stall. For
// example, form-data; name="f"; filename="a;b.txt" gives name = f and filename = a;b.txt.
QList<QPair<QByteArray, QByteArray>> parameters(const QByteArray& headerValue) {
    QList<QPair<QByteArray, QByteArray>> out;
    const qsizetype size = headerValue.size();
    qsizetype at = headerValue.indexOf(';');
    if (at < 0)
        return out;
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (at < size) {
        while (at < size && (headerValue[at] == ';' || isBlank(headerValue[at])))
            ++at;
        const qsizetype nameStart = at;
        while (at < size && headerValue[at] != '=' && headerValue[at] != ';')
            ++at;
        const QByteArray name = headerValue.mid(nameStart, at - nameStart).trimmed().toLower();
        // The index stays on the ";", which the next turn skips.
        if (at >= size || headerValue[at] == ';')
            continue; // a parameter without a value
        ++at;
        while (at < size && isBlank(headerValue[at]))
            ++at;
        QByteArray value;
        if (at < size && headerValue[at] == '"') {
            ++at;
            bool closed = false;
            while (at < size) {
                const char c = headerValue[at];
                if (c == '"') {
                    closed = true;
                    ++at;
                    break;
                }
                // The bound on at + 1 keeps a backslash in the last place from reading beyond the
                // value.
                if (c == '\\' && at + 1 < size &&
                    (headerValue[at + 1] == '"' || headerValue[at + 1] == '\\')) {
                    value += headerValue[at + 1];
                    at += 2;
                    continue;
                }
                value += c;
                ++at;
            }
            // The unfinished parameter is dropped; those collected before it are still returned.
            if (!closed)
                break;
            // Anything between the closing quote and the next ";" is not part of the value.
            while (at < size && headerValue[at] != ';')
                ++at;
        } else {
            const qsizetype valueStart = at;
            while (at < size && headerValue[at] != ';')
                ++at;
            value = headerValue.mid(valueStart, at - valueStart).trimmed();
        }
        // A nameless parameter is dropped, but an empty value is kept.
        if (!name.isEmpty())
            out.append({name, value});
    }
    return out;
}

namespace {
// An extended parameter value: charset "'" language "'" percent-encoded bytes. Empty when the
// charset is one we do not read or the bytes are not valid in it.
QString extendedValue(const QByteArray& value) {
    // For "UTF-8''na%C3%AFve.txt" the quotes are at 5 and 6: the charset is "utf-8", the language
    // is empty, and the rest decodes to "naïve.txt". The language is never looked at.
    const qsizetype first = value.indexOf('\'');
    const qsizetype second = first < 0 ? -1 : value.indexOf('\'', first + 1);
    if (second < 0)
        return {};
    const QByteArray charset = value.left(first).toLower();
    const QByteArray bytes = QByteArray::fromPercentEncoding(value.mid(second + 1));
    if (charset == "iso-8859-1")
        return QString::fromLatin1(bytes);
    if (charset != "utf-8")
        return {};
    QStringDecoder decoder(QStringDecoder::Utf8);
    // Assigning to a QString is what runs the decoding, so hasError() can be asked only after it.
    // With auto here the work would still be pending.
    const QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}
} // namespace

std::optional<QString> givenName(const QByteArray& contentDisposition) {
    std::optional<QByteArray> plain;
    std::optional<QByteArray> extended;
    // The first parameter of each kind wins; later duplicates are ignored.
    for (const auto& [key, value] : parameters(contentDisposition)) {
        if (key == "filename" && !plain)
            plain = value;
        else if (key == "filename*" && !extended)
            extended = value;
    }
    // An extended value that cannot be read comes back empty, so the plain one takes over. The
    // order of the two in the header makes no difference.
    QString name = extended ? extendedValue(*extended) : QString();
    if (name.isEmpty() && plain)
        name = QString::fromUtf8(*plain);
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

QString lastSegment(const QString& given) {
    // lastIndexOf gives -1 when there is no separator, so cut + 1 is 0 and the whole name stays.
    // In "C:\pics\a.jpg" the cut is 7, which leaves "a.jpg".
    const qsizetype cut = std::max(given.lastIndexOf(QLatin1Char('/')), given.lastIndexOf(QLatin1Char('\\')));
    return given.mid(cut + 1).trimmed();
}

QString fromDisposition(const QByteArray& contentDisposition) {
    return lastSegment(givenName(contentDisposition).value_or(QString()));
}

bool isAllowed(const QString& name) {
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        return false;
    if (name.toUtf8().size() > kMaxNameBytes)
        return false;
    for (QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char(':') || c == QLatin1Char('/') ||
            c == QLatin1Char('\\'))
            return false;
    }
    // Windows drops a closing dot or blank when it creates a file, so the file would not bear the
    // name that was asked for.
    if (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        return false;
    return !isDeviceName(name);
}

QString numbered(const QString& name, int n) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString suffix = QStringLiteral(" (%1)").arg(n);
    // Covers no dot (-1) and only a leading one (0): "README" becomes "README (1)". Only the last
    // dot counts, so "a.tar.gz" becomes "a.tar (1).gz".
    if (dot <= 0)
        return name + suffix;
    return name.left(dot) + suffix + name.mid(dot);
}

// The system call itself tests whether the target exists. A separate look beforehand would leave a
// gap in which another program could take the name.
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
    // EINVAL and ENOSYS are how a file system or kernel says it does not support the flag; only
    // then is the hard link below tried. Other errors are final.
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

// With "a.txt" and "a (1).txt" present, n = 0 and n = 1 give Exists and the file becomes "a
// (2).txt". The result is the bare name, not a path. A failure other than a taken name ends the
// search at once, and the file is then still under `from`, where ShareUpload's discard() removes
// it.
std::optional<QString> moveIntoFolder(const QString& from, const QString& folder, const QString& name) {
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    for (int n = 0; n <= kMaxNumbered; ++n) {
        const QString candidate = n == 0 ? name : numbered(name, n);
        switch (moveNoReplace(from, base + candidate)) {
        case Move::Done:
            return candidate;
        case Move::Exists:
            continue;
        case Move::Failed:
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace UploadNames

} // namespace ks::inline file_share
