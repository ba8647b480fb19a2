/*
 * Maps a request path to a path under one root in two stages. The text is split and checked
 * segment by segment, then whatever exists at the joined path is resolved through its links and
 * compared with the root again. Both stages use the same prefix test, and an empty root refuses
 * everything.
 */
#include "file_share_state/share_path_guard.h"

#include <QFileInfo>

namespace ks::inline file_share {

namespace {
// Names are told apart by case where the file system does so: a share on Linux must not
// treat "Secret" and "secret" as one folder, a share on Windows or macOS must.
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
constexpr Qt::CaseSensitivity kCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity kCase = Qt::CaseSensitive;
#endif

bool hasControlCharacter(const QString& text) {
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    return false;
}
} // namespace

SharePathGuard::SharePathGuard(QString root) : m_root(std::move(root)) {
    // The closing slash keeps siblings out: with the root "/srv/share", "/srv/share2/a" does not
    // start with "/srv/share/". A root such as "/" already ends in one and gets no second.
    m_rootWithSlash = m_root.endsWith(QLatin1Char('/')) ? m_root : m_root + QLatin1Char('/');
}

bool SharePathGuard::contains(const QString& absolute) const {
    return !m_root.isEmpty() &&
           (absolute.compare(m_root, kCase) == 0 || absolute.startsWith(m_rootWithSlash, kCase));
}

std::optional<QString> SharePathGuard::resolve(const QString& relative) const {
    if (m_root.isEmpty())
        return std::nullopt;
    QString rest = relative;
    rest.replace(QLatin1Char('\\'), QLatin1Char('/'));
    qsizetype lead = 0;
    while (lead < rest.size() && rest[lead] == QLatin1Char('/'))
        ++lead;
    rest.remove(0, lead);
    // Splitting an empty string gives one empty segment, which the loop would refuse, so the root
    // needs its own case.
    const QStringList segments = rest.isEmpty() ? QStringList() : rest.split(QLatin1Char('/'));
    for (const QString& segment : segments) {
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String("..") ||
            segment.contains(QLatin1Char(':')) || hasControlCharacter(segment))
            return std::nullopt;
    }
    const QString path = segments.isEmpty() ? m_root : m_rootWithSlash + segments.join(QLatin1Char('/'));
    if (!contains(path))
        return std::nullopt;
    const QFileInfo info(path);
    // The canonical path of something that does not exist is empty, which contains() refuses;
    // without the exists() test no new upload name could pass.
    if (info.exists() && !contains(info.canonicalFilePath()))
        return std::nullopt;
    return path;
}

} // namespace ks::inline file_share
