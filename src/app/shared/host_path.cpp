#include "shared/host_path.h"

#include <QRegularExpression>

namespace ks::inline shared {

namespace HostPath {

Style nativeStyle() {
#ifdef Q_OS_WIN
    return Style::Windows;
#else
    return Style::Posix;
#endif
}

QChar separator(Style style) {
    return style == Style::Windows ? QLatin1Char('\\') : QLatin1Char('/');
}

QStringList split(const QString& path) {
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    return path.split(separators, Qt::SkipEmptyParts);
}

QString join(const QString& base, const QString& child, Style style) {
    if (base.isEmpty())
        return child;
    QString head = base;
    while (head.size() > 1 && (head.endsWith(QLatin1Char('/')) || head.endsWith(QLatin1Char('\\'))))
        head.chop(1);
    QString tail = child;
    while (tail.startsWith(QLatin1Char('/')) || tail.startsWith(QLatin1Char('\\')))
        tail.remove(0, 1);
    if (tail.isEmpty())
        return head;
    if (head.endsWith(QLatin1Char('/')) || head.endsWith(QLatin1Char('\\')))
        return head + tail;
    return head + separator(style) + tail;
}

QString join(const QString& base, const QString& child) {
    return join(base, child, nativeStyle());
}

namespace {
QStringList comparable(const QString& path, Style style) {
    QStringList pieces = split(path);
    if (style == Style::Windows)
        for (QString& p : pieces)
            p = p.toLower();
    return pieces;
}
} // namespace

bool same(const QString& a, const QString& b, Style style) {
    return comparable(a, style) == comparable(b, style);
}

bool isSafeName(const QString& name) {
    if (name.isEmpty() || name.size() > 128 || name.trimmed().isEmpty())
        return false;
    if (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')) || name.front().isSpace() ||
        name.back().isSpace())
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029 ||
            QStringView(u"/\\:*?\"<>|%").contains(c))
            return false;
    }
    // Device names are refused with any extension, in any case.
    const QString stem = name.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
    static const QStringList devices{QStringLiteral("CON"),    QStringLiteral("PRN"),
                                     QStringLiteral("AUX"),    QStringLiteral("NUL"),
                                     QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    if (devices.contains(stem))
        return false;
    if (stem.size() == 4 &&
        (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT"))) &&
        (stem[3].isDigit() || stem[3] == QChar(0xB9) || stem[3] == QChar(0xB2) || stem[3] == QChar(0xB3)))
        return false;
    return true;
}

bool isBelow(const QString& path, const QString& base, Style style) {
    const QStringList p = comparable(path, style);
    const QStringList b = comparable(base, style);
    if (p.contains(QStringLiteral("..")) || p.size() <= b.size())
        return false;
    return p.mid(0, b.size()) == b;
}

std::optional<QString> homeFolder() {
    for (const char* name : {"USERPROFILE", "HOME"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            return value;
    }
    return std::nullopt;
}

std::optional<QString> sandboxToHost(const QString& home, const QString& sandboxPath, Style style) {
    const QString root = QLatin1String(kSandboxRoot);
    if (home.isEmpty() || (sandboxPath != root && !sandboxPath.startsWith(root + QLatin1Char('/'))))
        return std::nullopt;
    QString result = join(home, QStringLiteral("kestrova-files"), style);
    const QStringList rest = split(sandboxPath.mid(root.size()));
    for (const QString& piece : rest) {
        if (piece == QLatin1String("..") || piece == QLatin1String("."))
            return std::nullopt;
        result = join(result, piece, style);
    }
    return result;
}

} // namespace HostPath

} // namespace ks::inline shared
