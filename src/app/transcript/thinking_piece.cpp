#include "transcript/thinking_piece.h"

#include <QEvent>
#include <QResizeEvent>
#include <QStyle>
#include <QTextDocument>
#include <QTextOption>
#include <QtMath>

namespace ks::inline transcript {

ThinkingPiece::ThinkingPiece(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

ThinkingPiece::~ThinkingPiece() = default;

void ThinkingPiece::setPieceText(const QString& text) {
    if (text == this->text())
        return;
    m_heights.clear();
    m_measureStale = true;
    setText(text);
}

int ThinkingPiece::heightForWidth(int width) const {
    for (const auto& [w, h] : m_heights)
        if (w == width)
            return h;
    const int h = measure(width);
    if (m_heights.size() >= 4)
        m_heights.removeFirst();
    m_heights.append({width, h});
    return h;
}

int ThinkingPiece::measure(int width) const {
    // An empty label has no height of its own.
    if (text().isEmpty())
        return QLabel::heightForWidth(width);
    // Laid out as the label lays out its own document: no document margin, wrapped at words,
    // in the label's font, inside its margins and its indent (a label with a frame, which a
    // padding in a style sheet makes, is indented by the width of an "x").
    if (!m_measure) {
        m_measure = std::make_unique<QTextDocument>();
        m_measure->setUndoRedoEnabled(false);
        m_measure->setDocumentMargin(0);
        QTextOption option = m_measure->defaultTextOption();
        option.setWrapMode(QTextOption::WordWrap);
        m_measure->setDefaultTextOption(option);
    }
    if (m_measure->defaultFont() != font()) {
        m_measure->setDefaultFont(font());
        m_measureStale = true;
    }
    int hextra = 2 * margin();
    int vextra = hextra;
    int indent = this->indent();
    if (indent < 0 && frameWidth())
        indent = fontMetrics().horizontalAdvance(QLatin1Char('x')) - 2 * margin();
    if (indent > 0) {
        const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
        if (align & (Qt::AlignLeft | Qt::AlignRight))
            hextra += indent;
        if (align & (Qt::AlignTop | Qt::AlignBottom))
            vextra += indent;
    }
    const QMargins m = contentsMargins();
    const int textWidth = qMax(0, width - hextra - m.left() - m.right());
    if (m_measureStale) {
        // Emptied first, so that the old text is not laid out again at the new width.
        m_measure->clear();
        m_measure->setTextWidth(textWidth);
        m_measure->setPlainText(text());
        m_measureStale = false;
    } else {
        m_measure->setTextWidth(textWidth);
    }
    return qCeil(m_measure->size().height()) + vextra + m.top() + m.bottom();
}

QSize ThinkingPiece::sizeHint() const {
    const int w = width() > 0 ? width() : 400;
    return {w, heightForWidth(w)};
}

QSize ThinkingPiece::minimumSizeHint() const {
    return {40, fontMetrics().height()};
}

bool ThinkingPiece::event(QEvent* event) {
    // A selectable label lays its whole text out again on its next paint after any resize. Its
    // text is laid out by width alone: a piece that only got taller or shorter (the pieces move
    // and grow under a streaming one) keeps the lines it has.
    if (event->type() == QEvent::Resize) {
        const auto* resize = static_cast<QResizeEvent*>(event);
        if (resize->oldSize().width() == resize->size().width())
            return QFrame::event(event);
    }
    return QLabel::event(event);
}

void ThinkingPiece::changeEvent(QEvent* event) {
    // A style sheet brings the font and the padding at polish time.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange ||
        event->type() == QEvent::ContentsRectChange)
        m_heights.clear();
    QLabel::changeEvent(event);
}

} // namespace ks::inline transcript
