#include "widgets/markdown_text_view.h"

#include "markdown/markdown_stream_document.h"
#include "ui/grow_in_place.h"

#include <QAbstractTextDocumentLayout>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

namespace ks::inline widgets {

namespace {

// A finished text handed to a text edit: laid out once, when the text edit takes it at its
// width (a document given a text edit is laid out at once at whatever width it has, then again
// at the text edit's), and shaped once: its blocks keep their glyphs for painting and for the
// cursor instead of shaping each line again every time it is drawn.
void readyForView(QTextDocument& doc) {
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        b.layout()->setCacheEnabled(true);
    // An empty page (not an invalid one, which means no wrapping) is laid out by nobody.
    doc.setPageSize(QSizeF(0, 0));
}

} // namespace

MarkdownTextView::MarkdownTextView(std::shared_ptr<QTextDocument> doc, int width, QWidget* parent)
    : QTextEdit(parent), m_doc(std::move(doc)) {
    setObjectName(QStringLiteral("mdText"));
    setReadOnly(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard |
                            Qt::LinksAccessibleByMouse);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    viewport()->setAutoFillBackground(false);
    // Drawn bare (no fill, border or padding) by the theme's rule for its name: a style sheet of
    // its own would give every paragraph of a reply a style of its own, its scroll bars polished
    // by it too, which took about half the time building a paragraph's view took.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMouseTracking(true);
    // Text hangs from the top: while it streams, a taller view paints only its new lines.
    GrowInPlace::keepContents(this);
    GrowInPlace::keepContents(viewport());
    // Laid out at the width it will most likely get, not at a default width first: the text
    // edit lays its document out at its own width as soon as it takes it.
    if (width > 0) {
        resize(width, height());
        setAttribute(Qt::WA_Resized, false); // no layout has placed it yet
        // The viewport takes the view's size on the first resize event, which a view not shown
        // yet gets only when it is shown; the text edit lays its document out at the viewport's
        // width when it takes it, so the viewport has that width now (no frame, no bars).
        viewport()->resize(width, viewport()->height());
        readyForView(*m_doc);
    }
    setDocument(m_doc.get());
    m_source = m_doc;
    connect(m_doc.get(), &QTextDocument::contentsChanged, this, [this] { m_measured.clear(); });
}

MarkdownTextView::~MarkdownTextView() = default;

void MarkdownTextView::replaceDocument(std::shared_ptr<QTextDocument> doc, Refit refit) {
    m_grown = false;
    showText(std::move(doc), refit);
}

void MarkdownTextView::showText(std::shared_ptr<QTextDocument> doc, Refit refit) {
    if (doc != m_doc)
        readyForView(*doc);
    m_stream.reset();
    m_source = doc;
    present(std::move(doc), refit);
}

void MarkdownTextView::growDocument(std::shared_ptr<QTextDocument> doc, int unchanged, Refit refit) {
    if (doc != m_source)
        unchanged = 0;
    if (!m_stream && !m_grown && unchanged == 0) {
        // A text rendered anew where text may arrive is shown as it is, the first time: the
        // end of another reply shown in a reused row never grows, and a text that does grow
        // gets its copy at the next growth.
        m_grown = true;
        showText(std::move(doc), refit);
        return;
    }
    m_grown = true;
    m_source = std::move(doc);
    if (m_stream) {
        // Only the end of the copy changes: what is before it is not painted again. The layout
        // would have its whole last block painted, a line and more of glyphs on every token.
        QAbstractTextDocumentLayout* layout = m_doc->documentLayout();
        const TextEnd before = textEnd(*m_doc);
        const QSizeF size = layout->documentSize();
        bool grown = false;
        QRect changed;
        {
            const QSignalBlocker quiet(layout);
            grown = m_stream->grow(*m_source, unchanged);
            if (grown) {
                // Read before the finished lines move into blocks of their own, which moves no
                // pixel but every position after them.
                changed = changedArea(before, m_stream->changedAt());
                m_stream->splitFinishedLines();
            }
        }
        if (grown) {
            viewport()->update(changed);
            if (layout->documentSize() != size) {
                Q_EMIT layout->documentSizeChanged(layout->documentSize());
                GrowInPlace::refit(this);
            }
            return;
        }
    }
    // The copy is cut at the width the text edit lays it out at, once a layout has placed it.
    const int width = viewport()->width();
    if (width <= 0 || !testAttribute(Qt::WA_Resized)) {
        showText(m_source, refit);
        return;
    }
    m_stream = std::make_unique<MarkdownStreamDocument>(*m_source, width);
    present(m_stream->document(), refit);
    m_stream->splitFinishedLines();
}

MarkdownTextView::TextEnd MarkdownTextView::textEnd(const QTextDocument& doc) {
    const QTextBlock block = doc.lastBlock();
    const QTextLayout* layout = block.layout();
    if (!layout || layout->lineCount() == 0)
        return {};
    const QTextLine line = layout->lineAt(layout->lineCount() - 1);
    return {block.position() + line.textStart(), layout->position().y() + line.y(),
            doc.documentLayout()->blockBoundingRect(block).top()};
}

QRect MarkdownTextView::changedArea(const TextEnd& before, int at) const {
    if (at < 0)
        return {};
    const int width = viewport()->width();
    const int bottom = qMax(viewport()->height(), int(std::ceil(m_doc->size().height())));
    // From the top of the block the text ended in, all of it: a word that no longer fits its
    // line moves to the next one, leaving the line above.
    const int blockTop = qMax(0, int(std::floor(before.blockTop)));
    const QRect below(0, blockTop, width, bottom - blockTop);
    const QTextBlock block = m_doc->findBlock(qMax(0, at - 1));
    const QTextLayout* layout = block.layout();
    const int last = at - 1 - block.position(); // the last character that stayed
    const QTextLine line = layout && last >= 0 ? layout->lineForTextPosition(last) : QTextLine();
    if (!line.isValid() || before.lineStart < 0)
        return below;
    // Where that character's line still starts as it did, the characters before it stay where
    // they were, unless the line is laid out from its right or holds right-to-left text.
    const qreal lineTop = layout->position().y() + line.y();
    bool steady = block.position() + line.textStart() == before.lineStart && lineTop == before.lineTop &&
                  block.textDirection() == Qt::LeftToRight &&
                  !(block.blockFormat().alignment() & (Qt::AlignRight | Qt::AlignHCenter | Qt::AlignJustify));
    const QString text = block.text();
    for (int i = line.textStart(); steady && i < text.size(); ++i) {
        const QChar::Direction d = text.at(i).direction();
        steady = d != QChar::DirR && d != QChar::DirAL && d != QChar::DirRLE && d != QChar::DirRLO &&
                 d != QChar::DirRLI;
    }
    if (!steady)
        return below;
    // From the last character that stayed: a glyph that follows may now join or lean into it.
    const int top = int(std::floor(lineTop));
    const int x = qMax(0, int(std::floor(layout->position().x() + line.cursorToX(last))) - 2);
    const int lineBottom = int(std::ceil(lineTop + line.height()));
    return QRect(x, top, width - x, lineBottom - top) |
           QRect(0, lineBottom, width, qMax(0, bottom - lineBottom));
}

void MarkdownTextView::present(std::shared_ptr<QTextDocument> doc, Refit refit) {
    if (doc == m_doc)
        return;
    disconnect(m_doc.get(), nullptr, this, nullptr);
    setDocument(doc.get());
    m_doc = std::move(doc);
    connect(m_doc.get(), &QTextDocument::contentsChanged, this, [this] { m_measured.clear(); });
    m_measured.clear();
    // While the copy is shown, the rendering is edited without being laid out at each edit (a
    // long paragraph would be laid out whole every time); it is laid out again when asked.
    if (m_source && m_doc != m_source)
        m_source->setDocumentLayout(nullptr);
    if (refit == Refit::Now)
        GrowInPlace::refit(this);
    else
        updateGeometry();
}

void MarkdownTextView::settle() {
    if (!m_stream)
        return;
    m_stream.reset();
    present(m_source);
}

int MarkdownTextView::heightForWidth(int width) const {
    if (width <= 0)
        return 0;
    // Layouts ask for several widths in one pass, and the text edit lays the document out at
    // its own width in between: without the cache every question re-shaped the whole text, on
    // every streamed token, for every finished paragraph of the transcript.
    for (const auto& [w, h] : m_measured)
        if (w == width)
            return h;
    // A streaming copy is cut into lines at one width; any other is measured on the rendering.
    QTextDocument* doc = m_stream && width != m_stream->width() ? m_source.get() : m_doc.get();
    const qreal shownWidth = doc->textWidth();
    int height = 0;
    if (shownWidth == width) {
        // Already laid out at this width: the layout follows edits by itself.
        height = int(std::ceil(doc->size().height()));
    } else {
        doc->setTextWidth(width);
        height = int(std::ceil(doc->size().height()));
        // The document is painted at the width the text edit gave it: measuring must not change
        // it. A view no layout has placed yet most likely gets the width it is measured at.
        if (doc == m_doc.get() && shownWidth > 0 && testAttribute(Qt::WA_Resized))
            doc->setTextWidth(shownWidth);
        // The rendering behind a streaming copy is not laid out at each of its edits.
        if (doc != m_doc.get())
            doc->setDocumentLayout(nullptr);
    }
    if (m_measured.size() >= 4)
        m_measured.removeFirst();
    m_measured.append({width, height});
    return height;
}

void MarkdownTextView::fitDocumentWidth() {
    const int shown = viewport()->width();
    if (shown > 0 && m_stream && m_stream->width() != shown)
        settle();
    if (shown > 0 && m_doc->textWidth() != shown)
        m_doc->setTextWidth(shown);
}

void MarkdownTextView::paintEvent(QPaintEvent* event) {
    fitDocumentWidth();
    // A paragraph with a selection draws its lines clipped to the block's fractional bounds
    // when the selection is among the lines it draws, and unclipped otherwise: the bottom row
    // of a code span's background on its last line comes and goes with the part painted. The
    // lines are always laid out for the whole view (the painter still touches only the region
    // asked for), so a strip painted alone matches the rest of the row it was copied with.
    if (textCursor().hasSelection() && event->rect() != viewport()->rect()) {
        QPaintEvent whole(viewport()->rect());
        QTextEdit::paintEvent(&whole);
        return;
    }
    QTextEdit::paintEvent(event);
}

QSize MarkdownTextView::sizeHint() const {
    const int w = width() > 0 ? width() : 400;
    return {w, heightForWidth(w)};
}

QSize MarkdownTextView::minimumSizeHint() const {
    return {40, 10};
}

void MarkdownTextView::resizeEvent(QResizeEvent* event) {
    const bool rewrapped = event->size().width() != event->oldSize().width();
    if (m_stream && rewrapped)
        settle();
    if (rewrapped && m_doc->textWidth() == viewport()->width()) {
        // Laid out at this width already (built at the width it was given, or measured at it):
        // the text edit would lay the whole document out again, as it does on every change of
        // its width, the first resize of a new view included. Told the width stayed, it only
        // fits its scroll ranges.
        QResizeEvent kept(event->size(), QSize(event->size().width(), event->oldSize().height()));
        QTextEdit::resizeEvent(&kept);
    } else {
        QTextEdit::resizeEvent(event);
    }
    // The text wraps anew at another width: what was drawn at the old one does not stay.
    if (rewrapped)
        viewport()->update();
    updateGeometry();
}

void MarkdownTextView::wheelEvent(QWheelEvent* event) {
    // The transcript scrolls, not the text inside it.
    event->ignore();
}

void MarkdownTextView::mousePressEvent(QMouseEvent* event) {
    // Selection works on the rendering itself, not on a copy cut into lines.
    settle();
    fitDocumentWidth();
    m_pressPos = event->pos();
    QTextEdit::mousePressEvent(event);
}

void MarkdownTextView::focusInEvent(QFocusEvent* event) {
    settle();
    QTextEdit::focusInEvent(event);
}

void MarkdownTextView::mouseReleaseEvent(QMouseEvent* event) {
    QTextEdit::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || (event->pos() - m_pressPos).manhattanLength() > 4)
        return;
    const QString href = anchorAt(event->pos());
    if (!href.isEmpty())
        Q_EMIT linkActivated(href);
}

void MarkdownTextView::mouseMoveEvent(QMouseEvent* event) {
    QTextEdit::mouseMoveEvent(event);
    viewport()->setCursor(anchorAt(event->pos()).isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
}

} // namespace ks::inline widgets

#include "moc_markdown_text_view.cpp"
