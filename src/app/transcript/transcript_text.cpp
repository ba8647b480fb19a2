/*
 * Separates a reply's first reasoning section from its body, even while that section is still
 * unclosed.
 */
#include "transcript/transcript_text.h"

namespace ks::inline transcript {

ThinkingSplit extractThinking(const QString& content) {
    static const QString open = QStringLiteral("<think>");
    static const QString close = QStringLiteral("</think>");
    const qsizetype start = content.indexOf(open);
    if (start < 0)
        return {std::nullopt, content};
    // Searching past the opening tag ignores a closing tag that stands before it.
    const qsizetype end = content.indexOf(close, start + open.size());
    QString reasoning;
    QString body;
    if (end >= 0) {
        reasoning = content.mid(start + open.size(), end - start - open.size()).trimmed();
        body = (content.left(start) + content.mid(end + close.size())).trimmed();
    } else {
        // Unclosed: everything after the opening tag counts as reasoning.
        reasoning = content.mid(start + open.size()).trimmed();
        body = content.left(start).trimmed();
    }
    // A blank section is still cut from the body but reported as none.
    return {reasoning.isEmpty() ? std::nullopt : std::optional<QString>(reasoning), body};
}

} // namespace ks::inline transcript
