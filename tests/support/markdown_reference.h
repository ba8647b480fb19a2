#pragma once

#include <QScrollArea>
#include <QString>
#include <QStringList>

namespace ks::inline transcript {
class LLMResponseWidget;
}
namespace ks::inline widgets {
class MarkdownBody;
}

// What the markdown parser itself makes of a text, written the way a reply view's structure is
// (`MarkdownBody::structure`), and the ways a reply comes to be shown, for the tests that hold
// the reply view to the parser.
namespace ks::inline testing {

// The parser's tree of `markdown`, line by line.
QStringList referenceOf(const QString& markdown);
// What the parser makes of a finished reply's text, as the reply shows it (prepared, balanced
// as a finished text is).
QStringList finishedReference(const QString& text);
// What a reply view shows, line by line.
QStringList shown(const LLMResponseWidget& view);
// Feeds `text` to `view` in cuts as a reply streams, rendering each cut; `cut` 0: cuts of 1 to 24
// characters at random (the same for the same text).
void streamInto(LLMResponseWidget& view, const QString& text, int cut);
// What a reply streamed in cuts shows once the last piece arrived (`streaming`), then once it
// settled as the finished reply it became.
QStringList streamed(const QString& text, int cut, QStringList* streaming = nullptr);
// Both lists side by side, the lines that differ marked.
QString diff(const QStringList& a, const QStringList& b);
// The first lines where `lines` differ from `expected`.
QString differences(const QStringList& lines, const QStringList& expected);

// A finished reply shown as a stored one is: in a list's viewport of 800 by 600 (`onScreen`), or
// not on screen at all. It reads its text a part per turn and builds its pieces near the screen.
struct FinishedReply {
    QScrollArea area;
    LLMResponseWidget* view;

    FinishedReply(const QString& text, bool onScreen);
    MarkdownBody* body() const;
    // Read to its end, with nothing near the screen still to build or let go.
    bool settled() const;
};

} // namespace ks::inline testing
