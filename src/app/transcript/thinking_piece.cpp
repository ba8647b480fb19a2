#include "transcript/thinking_piece.h"

#include <QEvent>
#include <QFontMetrics>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

namespace ks::inline transcript {

namespace {

// The room left of the text, besides its indent.
constexpr int kPadding = 8;

QTextCharFormat textFormat(const QFont& font, const QColor& colour) {
    QFont italic = font;
    italic.setItalic(true);
    QTextCharFormat format;
    // The font is the text's own: the text edit sets its widget's font as the document's
    // default on every font change, without the italic.
    format.setFont(italic, QTextCharFormat::FontPropertiesAll);
    format.setForeground(colour);
    return format;
}

} // namespace

ThinkingPiece::ThinkingPiece(const QColor& colour, int width, QWidget* parent)
    : ThinkingPiece(documentOf(QString(), parent ? parent->font() : QFont(), colour), colour, width, parent) {
}

ThinkingPiece::ThinkingPiece(std::shared_ptr<QTextDocument> doc, const QColor& colour, int width,
                             QWidget* parent)
    : MarkdownTextView(doc, width, parent), m_colour(colour), m_font(doc->defaultFont()),
      m_rendering(std::move(doc)) {
    setObjectName(QStringLiteral("thinkingPiece"));
    // Words wider than the piece overflow it rather than break, as a label's do.
    setWordWrapMode(QTextOption::WordWrap);
}

ThinkingPiece::~ThinkingPiece() = default;

std::shared_ptr<QTextDocument> ThinkingPiece::documentOf(const QString& text, const QFont& font,
                                                         const QColor& colour) {
    auto doc = std::make_shared<QTextDocument>();
    doc->setUndoRedoEnabled(false);
    doc->setDocumentMargin(0);
    doc->setDefaultFont(font);
    QTextOption option = doc->defaultTextOption();
    option.setWrapMode(QTextOption::WordWrap);
    doc->setDefaultTextOption(option);
    const QTextCharFormat format = textFormat(font, colour);
    QTextBlockFormat block;
    // A label padded by a style sheet has a frame, and a framed label indents its text by the
    // width of an "x" besides.
    block.setLeftMargin(kPadding + QFontMetrics(format.font()).horizontalAdvance(QLatin1Char('x')));
    QTextCursor cursor(doc.get());
    // Outside an edit every insert lays the paragraph out again to place the cursor.
    cursor.beginEditBlock();
    cursor.setBlockFormat(block);
    cursor.setBlockCharFormat(format);
    cursor.insertText(text, format);
    cursor.endEditBlock();
    return doc;
}

int ThinkingPiece::heightForWidth(int width) const {
    // An empty piece takes no room, not an empty line's.
    return m_text.isEmpty() ? 0 : MarkdownTextView::heightForWidth(width);
}

void ThinkingPiece::setPieceText(const QString& text) {
    if (text.size() == m_text.size() && text == m_text)
        return;
    if (!m_text.isEmpty() && text.size() > m_text.size() && QStringView(text).startsWith(m_text)) {
        appendPieceText(QStringView(text).mid(m_text.size()));
        return;
    }
    m_text = QString(text.constData(), text.size());
    m_rendering = documentOf(m_text, m_font, m_colour);
    replaceDocument(m_rendering);
}

void ThinkingPiece::appendPieceText(QStringView more) {
    if (more.isEmpty())
        return;
    if (m_text.isEmpty()) {
        setPieceText(more.toString());
        return;
    }
    // A line break ends the block: none of its characters stay as they were counted.
    const int unchanged = m_rendering->lastBlock().length() - 1;
    QTextCursor cursor(m_rendering.get());
    // The rendering is not laid out while its copy is shown: within an edit the cursor does not
    // break the whole paragraph into items again to find where it stands.
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(more.toString(), textFormat(m_font, m_colour));
    cursor.endEditBlock();
    m_text.append(more);
    growDocument(m_rendering, unchanged);
}

void ThinkingPiece::changeEvent(QEvent* event) {
    MarkdownTextView::changeEvent(event);
    if (event->type() == QEvent::FontChange && font() != m_font) {
        m_font = font();
        m_rendering = documentOf(m_text, m_font, m_colour);
        replaceDocument(m_rendering);
    }
}

} // namespace ks::inline transcript
