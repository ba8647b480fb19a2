#pragma once

#include "widgets/markdown_text_view.h"

#include <QFont>
#include <QString>
#include <memory>

class QTextDocument;

namespace ks::inline transcript {

// One piece of the reasoning text: selectable, word-wrapped, plain, italic and indented, in the
// colour it is given. Reasoning streams for minutes, often without a line break: text appended
// to a piece is shown through the text view's streaming copy, so a token lays out and paints
// the end of the piece's last line, not the whole piece as a label would (twice: once to
// measure it, once to paint it).
class ThinkingPiece : public MarkdownTextView {
    Q_OBJECT
public:
    ThinkingPiece(const QColor& colour, int width, QWidget* parent = nullptr);
    ~ThinkingPiece() override;

    void setPieceText(const QString& text);
    // The text is the piece's alone, so this appends without copying what it holds.
    void appendPieceText(QStringView more);
    int heightForWidth(int width) const override;
    const QString& pieceText() const { return m_text; }

protected:
    void changeEvent(QEvent* event) override;

private:
    ThinkingPiece(std::shared_ptr<QTextDocument> doc, const QColor& colour, int width, QWidget* parent);
    static std::shared_ptr<QTextDocument> documentOf(const QString& text, const QFont& font,
                                                     const QColor& colour);

    QColor m_colour;
    // The font the text was set in.
    QFont m_font;
    QString m_text;
    std::shared_ptr<QTextDocument> m_rendering;
};

} // namespace ks::inline transcript
