#include "widgets/markdown_views.h"

#include "shared/external_url.h"
#include "theme/app_theme.h"
#include "ui/dialog_sheet.h"
#include "ui/grow_in_place.h"
#include "ui/icon_button.h"
#include "ui/snack.h"
#include "ui/steady_widget_item.h"
#include "ui/text_label.h"
#include "widgets/code_colours.h"
#include "widgets/code_font.h"
#include "widgets/code_highlighter.h"
#include "widgets/code_text_filler.h"
#include "widgets/highlight_theme.h"
#include "widgets/image_gallery.h"
#include "widgets/line_numbered_code_view.h"
#include "widgets/markdown_stream_document.h"
#include "widgets/sandbox_file_card.h"
#include "widgets/sandbox_inline_image.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QSignalBlocker>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QTextTable>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <limits>
#include <optional>

namespace ks::inline widgets {

namespace {

// A text view whose insets the owner sets.
// text-format: read-only, filled through a cursor by the code view or the markdown renderer.
class InsetTextEdit : public QTextEdit {
public:
    using QAbstractScrollArea::setViewportMargins;
    using QTextEdit::QTextEdit;
};

QString rgba(QColor c, double alpha = -1) {
    if (alpha >= 0)
        c.setAlphaF(alpha);
    return c.name(QColor::HexArgb);
}

QColor divider(bool dark) {
    return dark ? AppTheme::darkDivider() : AppTheme::lightDivider();
}
QColor panel(bool dark) {
    return dark ? AppTheme::darkPanel() : AppTheme::lightPanel();
}

// A block quote: tinted, with a bar on its left.
class QuoteView : public QWidget {
public:
    QuoteView(bool dark, QWidget* parent) : QWidget(parent), m_dark(dark) {
        setObjectName(QStringLiteral("mdQuote"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(17, 10, 14, 10);
        column->setSpacing(6);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor bg = AppTheme::primary(m_dark);
        bg.setAlphaF(m_dark ? 0.07 : 0.05);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 4, 4);
        p.fillPath(path, bg);
        QColor bar = AppTheme::primary(m_dark);
        bar.setAlphaF(0.55);
        p.fillRect(QRect(0, 0, 3, height()), bar);
    }

private:
    bool m_dark;
};

// The column of a code block, its header over its code, answers for a width: whether a scroll
// bar takes room below the code depends on the width the block gets. Asked of the text view at
// the width it had last (a default one, before a layout placed it), the bar made the block
// taller than its parts in its first frame, and the column spread the difference around them:
// the header and the code stood low until the layout came round again.
class CodeColumn : public QVBoxLayout {
public:
    CodeColumn(QWidget* parent, std::function<int(int)> height)
        : QVBoxLayout(parent), m_height(std::move(height)) {}
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return m_height(width); }
    int minimumHeightForWidth(int width) const override { return m_height(width); }
    QSize sizeHint() const override {
        const int w = QVBoxLayout::sizeHint().width();
        return {w, m_height(w)};
    }

private:
    std::function<int(int)> m_height;
};

void showGlossaryDefinition(QWidget* from, const QString& term, const QString& explanation) {
    auto* sheet = new QDialog(from ? from->window() : nullptr);
    sheet->setObjectName(QStringLiteral("glossarySheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowTitle(term);
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(20, 4, 20, 24);
    auto* title = new TextLabel(QStringLiteral("📖  ") + term, sheet);
    QFont f = title->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.3);
    title->setFont(f);
    auto* body = new TextLabel(explanation, sheet);
    body->setWordWrap(true);
    body->setTextFormat(Qt::PlainText);
    column->addWidget(title);
    column->addSpacing(10);
    column->addWidget(body);
    openAsSheet(sheet, from);
}

// The most lines of code one screen can show: a block whose top is on screen shows no more in
// its first frame, so its other lines wait for the next turns. The window the block goes into
// may not hold it yet, so the tallest of the screen and the window in use bounds the screen.
int firstScreenLines(const QWidget* block) {
    int height = 0;
    if (const QWidget* w = block->window(); w && w->isVisible())
        height = w->height();
    if (const QWidget* active = QApplication::activeWindow())
        height = qMax(height, active->height());
    if (const QScreen* screen = block->screen() ? block->screen() : QGuiApplication::primaryScreen())
        height = qMax(height, screen->availableGeometry().height());
    // A line is at least the font's height times the block's proportional line height.
    const qreal line = QFontMetricsF(CodeFont::font(12.5)).height() * 1.55;
    return height > 0 ? int(std::ceil(height / line)) + 1 : CodeTextFiller::kAtOnceLines;
}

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

// How high a line of prose in `font` stands at a line spacing, and how wide its characters are
// on average, measured once per font and spacing on a line of ordinary words.
struct ProseMetrics {
    qreal first = 0; // the first line, with what the block adds to it
    qreal lineHeight = 0;
    qreal advance = 0;
};
const ProseMetrics& proseMetrics(const QFont& font, const QTextBlockFormat& format) {
    static QHash<QString, ProseMetrics> measured;
    const int type = format.lineHeightType();
    const qreal spacing = format.lineHeight();
    const QString key =
        font.key() + QLatin1Char('/') + QString::number(type) + QLatin1Char('/') + QString::number(spacing);
    auto it = measured.find(key);
    if (it != measured.end())
        return *it;
    QTextDocument doc;
    doc.setDocumentMargin(0);
    doc.setDefaultFont(font);
    QTextBlockFormat line;
    line.setLineHeight(spacing, type);
    QTextCursor cursor(&doc);
    cursor.setBlockFormat(line);
    const QString words = QStringLiteral("The build keeps each frame small, so the view reads only the "
                                         "new text (and a few words more) when a reply grows.");
    cursor.insertText(words);
    doc.setTextWidth(100'000);
    const qreal one = doc.size().height();
    const qreal advance = doc.idealWidth() / qreal(words.size());
    // Two more lines of the same block tell the height of each line after the first.
    cursor.insertText(QString(QChar::LineSeparator) + words + QChar::LineSeparator + words);
    const qreal next = (doc.size().height() - one) / 2;
    return *measured.insert(key, ProseMetrics{one, next, advance});
}

} // namespace

namespace ReplyDiagrams {
namespace {
Factory& slot() {
    static Factory f;
    return f;
}
} // namespace
void setFactory(Factory factory) {
    slot() = std::move(factory);
}
const Factory& factory() {
    return slot();
}
} // namespace ReplyDiagrams

namespace ReplyLinks {

QUrl resolve(const QString& target, const SandboxTarget& sandbox) {
    if (target.isEmpty())
        return {};
    QUrl url(target, QUrl::StrictMode);
    if (!url.isValid())
        url = QUrl::fromEncoded(QUrl::toPercentEncoding(target, "!#$&'()*+,-./:;=?@_~"), QUrl::StrictMode);
    if (!url.isValid())
        return {};
    if (url.scheme().isEmpty() && MarkdownPrep::isSandboxPath(url.path()))
        url = QUrl(MarkdownPrep::sandboxHttpUrl(url.path(), sandbox));
    return url;
}

void activate(QWidget* from, const QString& target, const Glossary* glossary) {
    if (target.isEmpty())
        return;
    if (glossary && target.startsWith(QStringLiteral("ksgloss:"))) {
        if (auto entry = glossary->lookup(target))
            showGlossaryDefinition(from, entry->first, entry->second);
        return;
    }
    const QUrl url = resolve(target, SandboxTarget::current());
    if (!url.isValid())
        return;
    if (!isOpenableExternally(url)) {
        Snack::show(from, QStringLiteral("Only web and e-mail links open from a reply."), 3000, true);
        return;
    }
    openExternalUrl(url);
}

} // namespace ReplyLinks

// ---- MarkdownTextView -------------------------------------------------------------------------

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

// ---- CopyIconButton ---------------------------------------------------------------------------

CopyIconButton::CopyIconButton(QString text, bool dark, QWidget* parent)
    : QWidget(parent), m_text(std::move(text)), m_dark(dark) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_button = new IconButton(glyph::copy, QStringLiteral("Copy"), this);
    m_button->setObjectName(QStringLiteral("copyCodeButton"));
    row->addWidget(m_button);
    connect(m_button, &QToolButton::clicked, this, &CopyIconButton::copy);
    showState();
}

void CopyIconButton::setText(const QString& text) {
    m_text = text;
}

void CopyIconButton::reset(const QString& text) {
    m_text = text;
    if (m_copied) {
        m_copied = false;
        showState();
    }
}

void CopyIconButton::copy() {
    QApplication::clipboard()->setText(m_text);
    m_copied = true;
    showState();
    QTimer::singleShot(2000, this, [this] {
        if (!m_copied)
            return;
        m_copied = false;
        showState();
    });
}

void CopyIconButton::showState() {
    m_button->setGlyph(m_copied ? glyph::check : glyph::copy);
    m_button->setColors(m_copied ? AppTheme::primary(m_dark) : AppTheme::iconMuted(m_dark), QColor(), 13);
}

// ---- CodeBlockView ----------------------------------------------------------------------------

CodeBlockView::CodeBlockView(const QString& code, const QString& language, bool open, bool dark,
                             CodeHighlighter* highlighter, QWidget* parent)
    : QFrame(parent), m_code(code), m_language(language), m_dark(dark) {
    setObjectName(QStringLiteral("codeBlock"));
    // One sheet for the block and its parts: each sheet a widget is given is read and matched on
    // its own, and a reply's long block is made within its first frame.
    setStyleSheet(
        QStringLiteral("QFrame#codeBlock { background: %1; border: %3px solid %2; border-radius: 10px; }"
                       " QFrame#codeHeader { background: %4; border: none; border-bottom: 1px solid %2;"
                       " border-top-left-radius: 9px; border-top-right-radius: 9px; }"
                       " #codeLanguage { color: %5; background: transparent; border: none; }"
                       " QTextEdit#codeText, QTextEdit#codeText:focus { background: transparent; border: "
                       "none; padding: 0;"
                       " margin: 0; }")
            .arg(rgba(AppTheme::codeBg(dark)), rgba(divider(dark)))
            .arg(kBorder)
            .arg(rgba(panel(dark), 0.9), rgba(AppTheme::muted(dark))));
    auto* column = new CodeColumn(this, [this](int width) { return columnHeightFor(width); });
    column->setContentsMargins(kInset, kInset, kInset, kInset);
    column->setSpacing(0);
    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("codeHeader"));
    header->setFixedHeight(kHeaderHeight);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 0, 6, 0);
    auto* label = new TextLabel(language.isEmpty() ? QStringLiteral("code") : language, header);
    label->setObjectName(QStringLiteral("codeLanguage"));
    QFont labelFont = CodeFont::font(10, QFont::Medium);
    labelFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    label->setFont(labelFont);
    row->addWidget(label);
    row->addStretch(1);
    auto* copy = new CopyIconButton(code, dark, header);
    row->addWidget(copy);
    column->addWidget(header);

    m_text = new InsetTextEdit(this);
    m_text->setObjectName(QStringLiteral("codeText"));
    m_text->setReadOnly(true);
    m_text->setLineWrapMode(QTextEdit::NoWrap);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The code takes the height the block gives it: the block answers for its height.
    m_text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    m_text->document()->setDocumentMargin(0);
    static_cast<InsetTextEdit*>(m_text)->setViewportMargins(14, 8, 14, 8);
    column->addWidget(m_text);
    // A block still streaming grows at its bottom, where its border and corners are redrawn.
    GrowInPlace::keepContentsAboveBottom(this, 12);
    GrowInPlace::keepContents(m_text);
    GrowInPlace::keepContents(m_text->viewport());

    m_highlighter = highlighter;
    m_copy = copy;
    m_colours = new CodeColours(m_text->document());
    // Bold or italic runs may make the longest line wider than the view.
    connect(m_colours, &CodeColours::finished, this, &CodeBlockView::fitHeight);
    m_filler = new CodeTextFiller(m_text->document());
    m_filler->setAtOnceLines(firstScreenLines(this));
    connect(m_filler, &CodeTextFiller::grew, this, &CodeBlockView::fitHeight);
    connect(m_filler, &CodeTextFiller::finished, this, [this] {
        colourWhenFilled();
        fitHeight();
    });
    showCode(open);
}

bool CodeBlockView::showOther(const QString& code) {
    if (m_open)
        return false;
    // What was asked for the earlier code must not colour this one.
    if (m_highlighter)
        disconnect(m_highlighter, nullptr, this, nullptr);
    // The rest of a long block whose first screen was shown alone goes in after the lines in
    // already; other code is written anew, with none of the earlier colours, even where it
    // starts alike.
    const bool rest = !m_highlighted && !m_shown.isEmpty() && code.startsWith(m_code);
    m_code = code;
    m_copy->reset(code);
    if (!rest) {
        m_shown.clear();
        m_text->horizontalScrollBar()->setValue(0);
    }
    showCode(false, rest);
    return true;
}

bool CodeBlockView::growTo(const QString& code, bool open) {
    if (!m_open)
        return false;
    m_code = code;
    m_copy->setText(code);
    showCode(open);
    return true;
}

void CodeBlockView::showCode(bool open, bool rest) {
    m_open = open;
    ++m_shownCode;
    // A fence still streaming is shown plain: highlighting waits for its closing fence.
    if (open || !m_highlighter) {
        fill(std::nullopt);
        return;
    }
    // Code longer than its first slice gets its colours only once all its lines are in: the
    // look-up (a hash of all of it) waits until its first screen is drawn.
    if ((m_shown.isEmpty() || rest) && m_code.count(QLatin1Char('\n')) > m_filler->atOnceLines()) {
        fill(std::nullopt);
        QTimer::singleShot(0, this, [this, shown = m_shownCode] {
            if (shown == m_shownCode)
                highlight();
        });
        return;
    }
    highlight();
}

void CodeBlockView::highlight() {
    CodeHighlighter* highlighter = m_highlighter;
    const QString lang = m_language.isEmpty() ? QStringLiteral("plaintext") : m_language.toLower();
    const QString text = QString(m_code).replace(QLatin1Char('\t'), QString(8, QLatin1Char(' ')));
    if (auto cached = highlighter->cached(lang, text)) {
        fill(cached);
        return;
    }
    const QString key = CodeHighlighter::keyOf(lang, text);
    connect(highlighter, &CodeHighlighter::highlighted, this,
            [this, highlighter, key, lang, text](const QString& k) {
                if (k == key)
                    fill(highlighter->cached(lang, text));
            });
    highlighter->request(lang, text);
    fill(std::nullopt);
}

QString CodeBlockView::shownText() const {
    return m_text->toPlainText();
}

void CodeBlockView::fill(const std::optional<HighlightResult>& result) {
    const HighlightTheme& theme = m_dark ? HighlightTheme::atomOneDark() : HighlightTheme::github();
    QString text = QString(m_code).replace(QLatin1Char('\t'), QString(8, QLatin1Char(' ')));
    // The block shows the element's text; its last line break adds no empty line.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    QTextDocument* doc = m_text->document();
    QTextCharFormat plain;
    plain.setForeground(theme.foreground());
    if (text != m_shown) {
        // A fence that streams only grows: its new lines are added, what is laid out stays.
        if (!m_shown.isEmpty() && text.startsWith(m_shown)) {
            m_filler->append(text.mid(m_shown.size()), plain);
        } else {
            m_colours->clear();
            m_waitingColours.reset();
            m_filler->cancel();
            doc->clear();
            doc->setDefaultFont(CodeFont::font(12.5));
            QTextCursor cursor(doc);
            QTextBlockFormat block;
            block.setLineHeight(155, QTextBlockFormat::ProportionalHeight);
            // The lines the text adds take this block's format.
            cursor.setBlockFormat(block);
            m_filler->append(text, plain);
            // The view's own cursor was where the text went in and moved to its end; on its first
            // show the view scrolls to that cursor, which for a long line is its far right.
            m_text->moveCursor(QTextCursor::Start);
        }
        m_shown = text;
    }
    m_highlighted = result && result->ok;
    if (m_highlighted)
        m_waitingColours = result;
    colourWhenFilled();
    fitHeight();
}

void CodeBlockView::colourWhenFilled() {
    // Colours go over the text as it is, without editing it, once all its lines are there.
    if (!m_waitingColours || !m_filler->done())
        return;
    const HighlightTheme& theme = m_dark ? HighlightTheme::atomOneDark() : HighlightTheme::github();
    m_colours->apply(m_shown, *m_waitingColours, theme);
    m_waitingColours.reset();
}

void CodeBlockView::fitHeight() {
    QTextDocument* doc = m_text->document();
    // The view lays the lines out unwrapped at a width of 0 or none; any width set anew lays
    // out every line again, thousands in a long block, on each call.
    if (doc->textWidth() > 0)
        doc->setTextWidth(-1);
    qreal codeHeight = doc->size().height();
    // While lines are still going in, the block takes the height they will have: they are all
    // as tall as the first ones, so the row below does not move as they come.
    if (!m_filler->done() && doc->blockCount() > 0)
        codeHeight = codeHeight / doc->blockCount() * m_filler->lineCount();
    const int h = int(std::ceil(codeHeight)) + 16;
    const qreal codeWidth = doc->idealWidth();
    if (h == m_codeHeight && codeWidth == m_codeWidth)
        return;
    m_codeHeight = h;
    m_codeWidth = codeWidth;
    GrowInPlace::refit(m_text);
}

int CodeBlockView::estimatedHeight(const QString& code, int width) {
    static const ProseMetrics metrics = [] {
        QTextBlockFormat format;
        format.setLineHeight(155, QTextBlockFormat::ProportionalHeight);
        return proseMetrics(CodeFont::font(12.5), format);
    }();
    static const qreal advance = QFontMetricsF(CodeFont::font(12.5)).horizontalAdvance(QLatin1Char('x'));
    qsizetype lines = 1;
    qsizetype longest = 0;
    qsizetype run = 0;
    const qsizetype end = code.endsWith(QLatin1Char('\n')) ? code.size() - 1 : code.size();
    for (qsizetype i = 0; i < end; ++i) {
        if (code[i] == QLatin1Char('\n')) {
            ++lines;
            run = 0;
            continue;
        }
        run += code[i] == QLatin1Char('\t') ? 8 : 1;
        longest = qMax(longest, run);
    }
    const int codeHeight = int(std::ceil(metrics.first + qreal(lines - 1) * metrics.lineHeight)) + 16;
    const bool scrolls = qreal(longest) * advance + 28 > width - 2 * kInset;
    const int bar = scrolls ? QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0;
    return 2 * kBorder + 2 * kInset + kHeaderHeight + codeHeight + bar;
}

int CodeBlockView::columnHeightFor(int width) const {
    const bool scrolls = m_codeWidth + 28 > width - 2 * kInset;
    return 2 * kInset + kHeaderHeight + m_codeHeight +
           (scrolls ? m_text->horizontalScrollBar()->sizeHint().height() : 0);
}

// ---- RuleView ---------------------------------------------------------------------------------

RuleView::RuleView(bool dark, QWidget* parent) : QWidget(parent), m_dark(dark) {
    setObjectName(QStringLiteral("mdRule"));
    setFixedHeight(9);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void RuleView::paintEvent(QPaintEvent*) {
    // The text view does not draw a rule block itself.
    QPainter p(this);
    p.fillRect(QRect(0, height() / 2, width(), 1), divider(m_dark));
}

// ---- MarkdownBody -----------------------------------------------------------------------------

namespace {

// Pieces sit in groups of this many, and groups in bands of as many: a change at the end of a long
// reply lays out the last group, the last band and the list of bands, not every piece nor every
// group (a reply of 2,000 pieces has 125 groups, in 8 bands).
constexpr qsizetype kPiecesPerGroup = 16;
constexpr qsizetype kGroupsPerBand = 16;
// A text of more pieces than this builds their views as they come near the screen.
constexpr qsizetype kBuiltNearFrom = 3 * kPiecesPerGroup;
// How much work on pieces near the screen one turn of the event loop takes at most, and how long
// the screen stays still before that work starts: while it moves, only what comes on screen is
// built.
constexpr qint64 kNearTurnNs = 5'000'000;
constexpr int kStillMs = 50;

// A group's or a band's place in the column that holds it. Asked for the least height it needs
// at a width, Qt's item asks the group's layout, which works out the heights of everything in it
// anew each time it is asked at another width than just before (the reply's layouts ask at more
// than one): every piece of a long reply on every frame. The least height is the height, which
// the item keeps for the last widths asked until the group changes; the column gives a part
// that height whatever its least one, so nothing is laid out otherwise.
class ColumnItem : public SteadyWidgetItem {
public:
    using SteadyWidgetItem::SteadyWidgetItem;
    int minimumHeightForWidth(int width) const override { return heightForWidth(width); }
};

// The room a piece without its view keeps in its group: as high as the piece is estimated to be
// (or was measured to be, once its view was let go), and none at all, spacing included, when the
// piece shows nothing.
class PieceSlot : public QLayoutItem {
public:
    explicit PieceSlot(std::function<int(int)> height) : m_height(std::move(height)) {}
    void setEmpty(bool empty) { m_empty = empty; }
    // Without a width given, at the width the piece has (or will most likely get).
    QSize sizeHint() const override { return {0, heightForWidth(m_rect.width() > 0 ? m_rect.width() : -1)}; }
    QSize minimumSize() const override { return {0, sizeHint().height()}; }
    QSize maximumSize() const override { return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX}; }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool isEmpty() const override { return m_empty; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return m_empty ? 0 : m_height(width); }
    int minimumHeightForWidth(int width) const override { return heightForWidth(width); }
    void setGeometry(const QRect& rect) override { m_rect = rect; }
    QRect geometry() const override { return m_rect; }

private:
    std::function<int(int)> m_height;
    QRect m_rect;
    bool m_empty = false;
};

// About how high rendered prose stands at a width: each paragraph's characters at the average
// width of its font, over the lines they fill, at its line height, with its margins.
int estimatedTextHeight(const QTextDocument& doc, int width) {
    qreal height = 0;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        const QTextBlockFormat format = b.blockFormat();
        const ProseMetrics& metrics = proseMetrics(b.charFormat().font().resolve(doc.defaultFont()), format);
        const qreal room =
            qMax<qreal>(40, width - format.leftMargin() - format.rightMargin() - format.indent());
        const int lines = qMax(1, int(std::ceil(qreal(b.length() - 1) * metrics.advance / room)));
        // The last paragraph's bottom margin is not part of the text's height.
        height += metrics.first + (lines - 1) * metrics.lineHeight + format.topMargin() +
                  (b.next().isValid() ? format.bottomMargin() : 0);
    }
    return int(std::ceil(height));
}

// About how high the view of an element stands at a width.
int estimatedElementHeight(const MdElement& e, int width) {
    const int room = qMax(40, width - qMax(0, e.indent));
    switch (e.kind) {
    case MdElement::Kind::Text:
        return e.doc ? estimatedTextHeight(*e.doc, room) : 0;
    case MdElement::Kind::CodeBlock:
        if (e.language.compare(QLatin1String("mermaid"), Qt::CaseInsensitive) == 0 &&
            ReplyDiagrams::factory())
            return ReplyDiagrams::kHeight;
        return CodeBlockView::estimatedHeight(e.code, room);
    case MdElement::Kind::Chip:
        // The code's line, padded 3 above and below, a border and 2 outside.
        return int(std::ceil(QFontMetricsF(CodeFont::font(12.5)).height())) + 12;
    case MdElement::Kind::Image:
        return 120;
    case MdElement::Kind::Quote: {
        int height = 20;
        for (const MdElement& child : e.children)
            height += estimatedElementHeight(child, room - 31) + 6;
        return height - (e.children.isEmpty() ? 0 : 6);
    }
    case MdElement::Kind::Rule:
        return 9;
    }
    return 0;
}

// How much of a long finished text is read in one turn of the event loop, and where the part
// that starts `text` ends: at the end of a line after that many characters.
constexpr qsizetype kReadAtOnce = 8 * 1024;
qsizetype partEnd(const QString& text) {
    if (text.size() <= kReadAtOnce)
        return text.size();
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), kReadAtOnce);
    return lineEnd < 0 ? text.size() : lineEnd + 1;
}

// Where a finished text may be cut for its first frame: a few screens into the first fenced
// block that runs on past them, found by where its lines start (no markdown is read); -1 when
// no fence runs that long. What the cut leaves out is read after the frame, so the block only
// needs to be likely a fence: the final rendering is the same either way.
qsizetype longFenceCut(const QString& text) {
    constexpr int kShownLines = 60;
    const QLatin1String fence("\n```");
    // The next line that starts with a fence, from `at` on; -1 when none does.
    const auto nextFence = [&](qsizetype at) {
        const qsizetype found = text.indexOf(fence, at);
        return found < 0 ? found : found + 1;
    };
    qsizetype opener = text.startsWith(fence.sliced(1)) ? 0 : nextFence(0);
    while (opener >= 0) {
        const qsizetype content = text.indexOf(QLatin1Char('\n'), opener);
        if (content < 0)
            return -1;
        qsizetype cut = content;
        for (int i = 0; i < kShownLines && cut >= 0; ++i)
            cut = text.indexOf(QLatin1Char('\n'), cut + 1);
        if (cut < 0)
            return -1;
        const qsizetype close = text.indexOf(fence, content);
        if (close < 0 || close > cut)
            return cut + 1;
        // A short block: the next fence after its closing line.
        const qsizetype after = text.indexOf(QLatin1Char('\n'), close + 1);
        if (after < 0)
            return -1;
        opener = nextFence(after);
    }
    return -1;
}

} // namespace

MarkdownBody::MarkdownBody(bool dark, std::optional<Glossary> glossary, QWidget* parent)
    : QWidget(parent), m_dark(dark), m_glossary(std::move(glossary)), m_stream(SandboxTarget::current()) {
    setObjectName(QStringLiteral("markdownBody"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    auto* pieces = new QWidget(this);
    m_pieces = new QVBoxLayout(pieces);
    m_pieces->setContentsMargins(0, 0, 0, 0);
    m_pieces->setSpacing(6);
    m_column->addWidget(pieces);
    // The prose grows at its end: every container down to the open piece keeps what it drew.
    GrowInPlace::keepContents(this);
    GrowInPlace::keepContents(pieces);
    m_nearTimer = new QTimer(this);
    m_nearTimer->setSingleShot(true);
    connect(m_nearTimer, &QTimer::timeout, this, &MarkdownBody::buildNear);
    // A timer, not a posted call: input and painting get their turns between two parts.
    m_readTimer = new QTimer(this);
    m_readTimer->setSingleShot(true);
    connect(m_readTimer, &QTimer::timeout, this, &MarkdownBody::readNextPart);
}

MarkdownBody::~MarkdownBody() {
    // The pieces' groups go first, while the pieces whose room their slots ask for are still here.
    delete m_pieces->parentWidget();
}

namespace {

// Whether a view made for `before` can show `after` as it is, or with its text swapped.
bool reusable(const MdElement& before, const MdElement& after) {
    if (before.kind != after.kind || before.indent != after.indent)
        return false;
    switch (after.kind) {
    case MdElement::Kind::Text:
        return true;
    case MdElement::Kind::CodeBlock:
        // A block still streaming grows in its view; a finished one shows other finished code
        // of its language (a reused row shows another reply).
        return before.language == after.language && (before.open || !after.open);
    case MdElement::Kind::Chip:
        return before.code == after.code && before.language == after.language && before.open == after.open;
    case MdElement::Kind::Image:
        return before.url == after.url;
    case MdElement::Kind::Rule:
        return true;
    case MdElement::Kind::Quote:
        return false;
    }
    return false;
}

// Adds the markdown of a piece that holds link reference definitions to those of the pieces
// before it. A blank line between them ends whatever the earlier one left open: a paragraph
// would otherwise go on with the next piece's definitions as its own text.
void addDefinitions(QString& to, QStringView markdown) {
    if (markdown.isEmpty())
        return;
    if (!to.isEmpty())
        to += QStringLiteral("\n\n");
    to += markdown;
}

// The view inside the frame that indents an element.
QWidget* innerOf(QWidget* w) {
    if (w && w->objectName() == QLatin1String("mdIndent") && w->layout() && w->layout()->count() > 0)
        return w->layout()->itemAt(0)->widget();
    return w;
}

} // namespace

void MarkdownBody::setText(const QString& text) {
    finishWaiting();
    if (!m_stream.isOpen()) {
        // A finished text that holds a long fenced block is read and shown up to a few screens
        // into the block now, and the rest after the first frame, as a stored reply that grew:
        // reading and laying out the whole block first held the window for tens of milliseconds.
        // Any long finished text is read a part per turn of the event loop the same way: reading
        // a reply of thousands of pieces at once held it for as long. A part is read as finished
        // (a block it cuts runs to its end), so it is laid out as the whole will be.
        qsizetype cut = m_views.isEmpty() ? longFenceCut(text) : -1;
        if (text.size() > kReadAtOnce && (m_stream.text().isEmpty() || !text.startsWith(m_stream.text()))) {
            const qsizetype part = partEnd(text);
            cut = cut > 0 ? qMin(cut, part) : part;
        }
        if (cut > 0 && cut < text.size()) {
            m_waiting = text.mid(cut);
            m_stream.setText(text.left(cut));
            refresh();
            m_readTimer->start(0);
            return;
        }
    }
    m_stream.setText(text);
    refresh();
}

void MarkdownBody::readNextPart() {
    if (m_waiting.isEmpty())
        return;
    const qsizetype end = partEnd(m_waiting);
    m_stream.append(QStringView(m_waiting).left(end));
    m_waiting.remove(0, end);
    refresh();
    if (!m_waiting.isEmpty())
        m_readTimer->start(0);
}

void MarkdownBody::appendText(QStringView more) {
    finishWaiting();
    m_stream.append(more);
    refresh();
}

bool MarkdownBody::setStreaming(bool streaming) {
    // A finished text still being read a part at a time stays so.
    if (streaming == m_stream.isOpen())
        return false;
    const bool finished = finishWaiting();
    if (!m_stream.setOpen(streaming)) {
        buildOpenEnd();
        return finished;
    }
    refresh();
    return true;
}

bool MarkdownBody::finishWaiting() {
    if (m_waiting.isEmpty())
        return false;
    m_readTimer->stop();
    m_stream.append(std::exchange(m_waiting, QString()));
    refresh();
    return true;
}

MdRenderOptions MarkdownBody::options(bool open) const {
    MdRenderOptions o;
    o.dark = m_dark;
    o.typography = m_typography;
    o.glossary = m_glossary ? &*m_glossary : nullptr;
    o.lastFenceOpen = open;
    return o;
}

void MarkdownBody::refresh() {
    const QString& md = m_stream.markdown();
    const qsizetype changed = m_stream.changedFrom();
    QList<QWidget*> touched;

    // Prose that arrived at the end of the last paragraph as it is.
    if (m_stream.plainGrowth() > 0 && !m_views.isEmpty() && changed >= m_views.last().start) {
        PieceView& last = m_views.last();
        if (growPlainText(last, QStringView(md).mid(last.start))) {
            touch(m_views.size() - 1, &touched);
            ++m_built;
            showPieces(touched);
            return;
        }
    }

    // More of a paragraph that ends the prose: only its open end is rendered again.
    if (!m_views.isEmpty() && changed >= m_views.last().start && growOpenParagraph(m_views.last())) {
        touch(m_views.size() - 1, &touched);
        ++m_built;
        showPieces(touched);
        return;
    }

    // The pieces that stay: the final ones before a piece whose first line did not change.
    qsizetype keep = m_views.isEmpty() ? 0 : qMin(m_final, m_views.size() - 1);
    while (keep > 0) {
        const qsizetype start = m_views[keep].start;
        const qsizetype lineEnd = md.indexOf(QLatin1Char('\n'), start);
        if ((lineEnd >= 0 && lineEnd < changed) || (start < changed && startsFresh(keep)))
            break;
        --keep;
    }
    const qsizetype from = keep == 0 ? 0 : m_views[keep].start;
    QString definitions;
    for (qsizetype i = 0; i < keep; ++i)
        addDefinitions(definitions, m_views[i].ownDefinitions);

    ++m_renders;
    const bool open = m_stream.fenceOpen();
    const QString region = md.mid(from);
    QList<MdBlock> blocks = renderMarkdownBlocks(region, options(open), definitions);
    if (blocks.isEmpty() && !region.trimmed().isEmpty())
        blocks.append(MdBlock{0, QStringLiteral("paragraph"), region.contains(QLatin1String("]:")), 0, {}});
    // What precedes the first block's first line (definitions) is its own.
    qsizetype lead = 0;
    if (!blocks.isEmpty())
        lead = std::exchange(blocks.first().start, 0);

    // The definitions every piece reads: those kept and those just rendered. A piece holds them
    // anywhere a paragraph could stand, after the last line of a code or HTML block, and before
    // the first block's first line.
    QString all = definitions;
    QList<QString> defined(blocks.size());
    for (qsizetype j = 0; j < blocks.size(); ++j) {
        const qsizetype end = j + 1 < blocks.size() ? blocks[j + 1].start : region.size();
        const QStringView source = QStringView(region).mid(blocks[j].start, end - blocks[j].start);
        const qsizetype head = j == 0 ? lead : 0;
        if (head > 0 && source.left(head).contains(QLatin1String("]:")))
            defined[j] = source.left(head).toString();
        if (blocks[j].definitions)
            addDefinitions(defined[j], source.mid(head + blocks[j].definitionsFrom));
        addDefinitions(all, defined[j]);
    }
    if (all != m_definitions) {
        // Other definitions: the kept pieces that may refer to one are rendered again, also those
        // without their view (a long finished text read a part at a time), whose slots then take
        // the room of their new elements.
        m_definitions = all;
        for (qsizetype i = 0; i < keep; ++i) {
            PieceView& pv = m_views[i];
            if (!pv.markdown.contains(QLatin1Char(']')) || pv.definitions == all)
                continue;
            ++m_renders;
            QList<MdBlock> again = renderMarkdownBlocks(pv.markdown, options(false), all);
            QList<MdElement> elements;
            for (MdBlock& b : again)
                elements.append(std::move(b.elements));
            updatePiece(pv, std::move(elements), false);
            pv.definitions = all;
            touch(i, &touched);
        }
    }

    // A text of many pieces builds them as they come near the screen, finished or still streaming.
    // While it streams, the pieces that arrive are built at once, where the text arrives (the
    // last group's worth, when a whole text came at once); those left far behind are let go.
    setBuildsNearScreen(keep + blocks.size() > kBuiltNearFrom);
    m_buildFrom = m_stream.isOpen() ? qMax(m_views.size(), keep + blocks.size() - kPiecesPerGroup)
                                    : std::numeric_limits<qsizetype>::max();
    for (qsizetype j = 0; j < blocks.size(); ++j) {
        const qsizetype end = j + 1 < blocks.size() ? blocks[j + 1].start : region.size();
        const QString source = region.mid(blocks[j].start, end - blocks[j].start);
        const bool last = j == blocks.size() - 1;
        blocks[j].start += from;
        placePiece(keep + j, std::move(blocks[j]), source, std::move(defined[j]), last && open, last,
                   &touched);
    }
    const qsizetype count = keep + blocks.size();
    while (m_views.size() > count) {
        PieceView pv = m_views.takeLast();
        if (pv.view) {
            pv.view->hide();
            pv.view->deleteLater();
        } else if (pv.slot) {
            QLayout* column = m_groups[m_views.size() / kPiecesPerGroup]->layout();
            delete column->takeAt(column->indexOf(pv.slot));
        }
    }
    // A piece whose first line is complete closes every piece before it for good; so does one
    // that starts after a blank line with a character that continues nothing (after a list, no
    // marker of a further item).
    m_final = keep;
    for (qsizetype i = m_views.size() - 1; i > keep; --i) {
        if (m_views[i].start < m_stream.completeEnd() || startsFresh(i)) {
            m_final = i;
            break;
        }
    }
    showPieces(touched);
    buildOpenEnd();
    if (m_lazy)
        requestBandCheck();
}

bool MarkdownBody::startsFresh(qsizetype i) const {
    // After a blank line, a line that starts with anything but white space closes every block
    // before it, whatever follows on it; after a list, a marker could still add an item to it.
    const QString& md = m_stream.markdown();
    const qsizetype s = m_views[i].start;
    if (i == 0 || s < 2 || s >= md.size() || md[s - 1] != QLatin1Char('\n') || md[s].isSpace())
        return false;
    const qsizetype before = md.lastIndexOf(QLatin1Char('\n'), s - 2) + 1;
    if (!QStringView(md).mid(before, s - 1 - before).trimmed().isEmpty())
        return false;
    const bool item = QStringView(u"-*+").contains(md[s]) || md[s].isDigit();
    return !(item && m_views[i - 1].list);
}

void MarkdownBody::placePiece(qsizetype index, MdBlock block, const QString& markdown, QString ownDefinitions,
                              bool open, bool last, QList<QWidget*>* touched) {
    if (index < m_views.size()) {
        PieceView& pv = m_views[index];
        pv.start = block.start;
        pv.ownDefinitions = std::move(ownDefinitions);
        pv.list = block.type == QLatin1String("list");
        if (pv.markdown == markdown && pv.open == open && pv.definitions == m_definitions)
            return; // rendered again as it was
        pv.markdown = markdown;
        pv.open = open;
        pv.definitions = m_definitions;
        updatePiece(pv, std::move(block.elements), last);
        markOpenParagraph(pv, block.type, last);
        touch(index, touched);
        ++m_built;
        return;
    }
    if (index / kPiecesPerGroup >= m_groups.size())
        m_groups.append(newGroup());
    QWidget* group = m_groups[index / kPiecesPerGroup];
    PieceView pv;
    if (m_lazy && index < m_buildFrom) {
        // Built once it comes near the screen; until then it keeps the room it will take.
        pv.elements = std::move(block.elements);
        auto* slot = new PieceSlot([this, index](int w) { return slotHeight(index, w); });
        slot->setEmpty(!m_stream.showMarkdown() || pv.elements.isEmpty());
        pv.slot = slot;
        group->layout()->addItem(slot);
        if (touched->isEmpty() || touched->last() != group)
            touched->append(group);
    } else {
        pv = buildPiece(std::move(block.elements), group);
        // Shown, a piece lays its text out at its own width: the one it is about to get, not a
        // default one.
        pv.view->resize(width(), pv.view->height());
        ++m_built;
        group->layout()->addWidget(pv.view);
        touched->append(pv.view);
    }
    pv.start = block.start;
    pv.markdown = markdown;
    pv.open = open;
    pv.definitions = m_definitions;
    pv.ownDefinitions = std::move(ownDefinitions);
    pv.list = block.type == QLatin1String("list");
    markOpenParagraph(pv, block.type, last);
    m_views.append(std::move(pv));
}

void MarkdownBody::touch(qsizetype index, QList<QWidget*>* touched) const {
    const PieceView& pv = m_views[index];
    QWidget* changed = pv.view ? pv.view : m_groups[index / kPiecesPerGroup];
    if (touched->isEmpty() || touched->last() != changed)
        touched->append(changed);
}

QWidget* MarkdownBody::newGroup() {
    // A column of the pieces' spacing, which keeps what it drew while it grows.
    const auto column = [this](QWidget* parent, const QString& name) {
        auto* widget = new QWidget(parent);
        widget->setObjectName(name);
        GrowInPlace::keepContents(widget);
        auto* layout = new QVBoxLayout(widget);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(m_pieces->spacing());
        return widget;
    };
    if (m_groups.size() >= m_bands.size() * kGroupsPerBand) {
        QWidget* band = column(m_pieces->parentWidget(), QStringLiteral("mdBand"));
        // Only the last band grows while a reply streams: the others are not placed again.
        m_pieces->addItem(new ColumnItem(band));
        m_bands.append(band);
    }
    QWidget* band = m_bands.last();
    QWidget* group = column(band, QStringLiteral("mdGroup"));
    // Nor are the groups before the band's last.
    band->layout()->addItem(new ColumnItem(group));
    return group;
}

QPoint MarkdownBody::groupOrigin(const QWidget* group) const {
    return group->pos() + group->parentWidget()->pos() + m_pieces->parentWidget()->pos();
}

void MarkdownBody::showPieces(QList<QWidget*> touched) {
    const bool visible = m_stream.showMarkdown();
    // A piece that shows nothing (only link definitions) takes no room. Only the pieces built
    // or changed now can show otherwise than before, unless the markdown as a whole came or went:
    // a long reply has hundreds of pieces, and a token changes one.
    const bool all = m_shownVisible != int(visible);
    m_shownVisible = int(visible);
    // The layouts above a piece shown here are laid out by the refit below, once, at their
    // new sizes.
    QList<QWidget*> holders{m_pieces->parentWidget()};
    for (QWidget* piece : std::as_const(touched))
        if (QWidget* group = piece->parentWidget(); group && !holders.contains(group))
            holders.append(group);
    std::optional<GrowInPlace::LayoutsHeld> held(std::in_place, holders);
    if (all) {
        for (qsizetype i = 0; i < m_views.size(); ++i) {
            PieceView& pv = m_views[i];
            const bool shows = visible && !pv.elements.isEmpty();
            if (pv.view) {
                pv.view->setVisible(shows);
            } else if (pv.slot) {
                static_cast<PieceSlot*>(pv.slot)->setEmpty(!shows);
                if (QWidget* group = m_groups.value(i / kPiecesPerGroup); group && !touched.contains(group))
                    touched.append(group);
            }
        }
    } else {
        QSet<QWidget*> left(touched.begin(), touched.end());
        for (QWidget* group : std::as_const(m_groups))
            left.remove(group);
        for (qsizetype i = m_views.size() - 1; i >= 0 && !left.isEmpty(); --i)
            if (m_views[i].view && left.remove(m_views[i].view))
                m_views[i].view->setVisible(visible && !m_views[i].elements.isEmpty());
    }
    while (m_groups.size() > (m_views.size() + kPiecesPerGroup - 1) / kPiecesPerGroup) {
        QWidget* group = m_groups.takeLast();
        group->parentWidget()->layout()->removeWidget(group);
        group->hide();
        group->deleteLater();
    }
    while (m_bands.size() > (m_groups.size() + kGroupsPerBand - 1) / kGroupsPerBand) {
        QWidget* band = m_bands.takeLast();
        m_pieces->removeWidget(band);
        band->hide();
        band->deleteLater();
    }
    // A group (or band) of hidden pieces would still take the spacing around it.
    m_groupsShown = all ? 0 : qMin(m_groupsShown, m_groups.size());
    for (; m_groupsShown < m_groups.size(); ++m_groupsShown) {
        m_groups[m_groupsShown]->setVisible(visible);
        m_groups[m_groupsShown]->parentWidget()->setVisible(visible);
    }
    held.reset();
    rebuildExtras();
    GrowInPlace::refit(touched);
    // Only the end of the text grows; every widget that keeps what it drew costs each paint a
    // little, so finished pieces and groups let go.
    m_firstGrowingPiece = qMin(m_firstGrowingPiece, m_views.size());
    for (; m_firstGrowingPiece + 1 < m_views.size(); ++m_firstGrowingPiece)
        if (QWidget* view = m_views[m_firstGrowingPiece].view)
            GrowInPlace::release(view);
    m_firstGrowingGroup = qMin(m_firstGrowingGroup, m_groups.size());
    for (; m_firstGrowingGroup + 1 < m_groups.size(); ++m_firstGrowingGroup)
        m_groups[m_firstGrowingGroup]->setAttribute(Qt::WA_StaticContents, false);
    m_firstGrowingBand = qMin(m_firstGrowingBand, m_bands.size());
    for (; m_firstGrowingBand + 1 < m_bands.size(); ++m_firstGrowingBand)
        m_bands[m_firstGrowingBand]->setAttribute(Qt::WA_StaticContents, false);
}

MarkdownBody::PieceView MarkdownBody::buildPiece(QList<MdElement> elements, QWidget* parent) {
    PieceView pv;
    pv.elements = std::move(elements);
    pv.view = new QWidget(parent);
    pv.view->setObjectName(QStringLiteral("mdPiece"));
    GrowInPlace::keepContents(pv.view);
    auto* column = new QVBoxLayout(pv.view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    for (const MdElement& e : pv.elements) {
        QWidget* w = buildElement(e, pv.view);
        pv.widgets.append(w);
        column->addWidget(w);
    }
    return pv;
}

void MarkdownBody::updatePiece(PieceView& pv, QList<MdElement> elements, bool last) {
    // Heights measured or estimated for the elements before do not hold for these.
    pv.measuredWidth = -1;
    pv.estimatedWidth = -1;
    if (!pv.view) {
        // Not built: it takes the room its new elements need.
        pv.elements = std::move(elements);
        if (pv.slot)
            static_cast<PieceSlot*>(pv.slot)->setEmpty(!m_stream.showMarkdown() || pv.elements.isEmpty());
        return;
    }
    // The views stay when the piece still has the same elements, its text grown; any other
    // change builds the piece anew.
    bool keep = elements.size() == pv.elements.size();
    for (qsizetype j = 0; keep && j < elements.size(); ++j)
        keep = reusable(pv.elements[j], elements[j]);
    if (!keep) {
        QWidget* group = pv.view->parentWidget();
        PieceView fresh = buildPiece(std::move(elements), group);
        fresh.view->resize(pv.view->size());
        group->layout()->replaceWidget(pv.view, fresh.view);
        pv.view->hide();
        pv.view->deleteLater();
        pv.view = fresh.view;
        pv.elements = std::move(fresh.elements);
        pv.widgets = std::move(fresh.widgets);
        if (!last)
            GrowInPlace::release(pv.view);
        return;
    }
    for (qsizetype j = 0; j < elements.size(); ++j) {
        QWidget* w = pv.widgets[j];
        if (elements[j].kind == MdElement::Kind::Text) {
            auto* text = static_cast<MarkdownTextView*>(w);
            if (MarkdownStreamDocument::sameContent(*pv.elements[j].doc, *elements[j].doc)) {
                // Rendered again as it was (text above the open end of the reply): the view
                // keeps its laid-out document.
                elements[j].doc = pv.elements[j].doc;
            } else if (last || text->isStreaming()) {
                // Where text arrives (at the end of any text of the open piece: a closing
                // marker that is still missing can make what follows part of it), and where
                // it just stopped: only what changed at its end is laid out again.
                text->growDocument(elements[j].doc, 0, MarkdownTextView::Refit::Later);
            } else {
                // The row is fitted to its pieces once, when they are all shown.
                text->replaceDocument(elements[j].doc, MarkdownTextView::Refit::Later);
            }
        } else if (elements[j].kind == MdElement::Kind::CodeBlock &&
                   (pv.elements[j].open || pv.elements[j].code != elements[j].code)) {
            // A diagram view is made anew; a code block grows, or shows the other code.
            auto* code = qobject_cast<CodeBlockView*>(innerOf(w));
            const bool shown = code && (pv.elements[j].open ? code->growTo(elements[j].code, elements[j].open)
                                                            : code->showOther(elements[j].code));
            if (!shown) {
                QWidget* fresh = buildElement(elements[j], pv.view);
                static_cast<QVBoxLayout*>(pv.view->layout())->replaceWidget(w, fresh);
                w->hide();
                w->deleteLater();
                pv.widgets[j] = fresh;
            }
        }
    }
    pv.elements = std::move(elements);
    if (!last)
        GrowInPlace::release(pv.view);
}

bool MarkdownBody::growPlainText(PieceView& pv, QStringView markdown) {
    const qsizetype growth = m_stream.plainGrowth();
    if (growth <= 0 || !pv.view || pv.open || pv.elements.isEmpty() ||
        pv.markdown.size() + growth != markdown.size() || (m_glossary && !m_glossary->terms.isEmpty()))
        return false;
    MdElement& e = pv.elements.last();
    if (e.kind != MdElement::Kind::Text || !e.doc || !e.doc->rootFrame()->childFrames().isEmpty())
        return false;
    const QTextBlock block = e.doc->lastBlock();
    // A heading names its text in the outline; HTML shows as it came.
    if (block.blockFormat().headingLevel() > 0 ||
        block.blockFormat().property(MdProperty::kKind).toString() == QLatin1String("html"))
        return false;
    // The spaces that end a paragraph are dropped: they show once text follows them. What
    // the piece ended in must be what its last paragraph ends in.
    const QString& old = pv.markdown;
    qsizetype end = old.size();
    while (end > 0 && old[end - 1] == QLatin1Char(' '))
        --end;
    if (end == 0)
        return false;
    QStringView added = markdown.mid(end);
    while (!added.isEmpty() && added.back() == QLatin1Char(' '))
        added.chop(1);
    QTextCursor cursor(e.doc.get());
    // A cursor that moves or inserts looks up where it stands on its line, and in a paragraph
    // never laid out (this rendering is shown through a copy) that breaks all of its text into
    // items again: on every token, for the whole paragraph. Within an edit it does not.
    cursor.beginEditBlock();
    auto endEdit = qScopeGuard([&cursor] { cursor.endEditBlock(); });
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    if (MarkdownStream::isPlainChar(old[end - 1])) {
        constexpr qsizetype kCompared = 32;
        qsizetype start = end;
        while (start > 0 && end - start < kCompared && MarkdownStream::isPlainChar(old[start - 1]))
            --start;
        // The block's last characters, without copying a long paragraph whole.
        const int n = int(end - start);
        const int blockEnd = block.position() + block.length() - 1;
        if (block.length() - 1 < n)
            return false;
        QTextCursor last(e.doc.get());
        last.setPosition(blockEnd - n);
        last.setPosition(blockEnd, QTextCursor::KeepAnchor);
        if (last.selectedText() != QStringView(old).mid(start, n))
            return false;
        // Text after a link (an autolink ends in a letter) is not part of it.
        format = cursor.charFormat();
        if (format.isAnchor() || format.hasProperty(MdProperty::kMarker))
            return false;
    } else if (!added.isEmpty() && added.front() != QLatin1Char(' ')) {
        return false;
    } else {
        // After markdown that closed (emphasis, a code span, a link), prose that follows a
        // space is the paragraph's own: nothing left open can reach past the end.
        format = block.charFormat();
    }
    pv.markdown.append(markdown.mid(pv.markdown.size()));
    if (added.isEmpty())
        return true;
    const int unchanged = block.length() - 1;
    cursor.insertText(added.toString(), format);
    endEdit.dismiss();
    cursor.endEditBlock();
    static_cast<MarkdownTextView*>(pv.widgets.last())->growDocument(e.doc, unchanged);
    return true;
}

namespace {

// Whether a line of `text` after its first could turn the lines before it into a table's head
// or a heading: a row of dashes, equals signs, colons and pipes.
bool underlinesAbove(QStringView text) {
    for (qsizetype nl = text.indexOf(QLatin1Char('\n')); nl >= 0;
         nl = text.indexOf(QLatin1Char('\n'), nl + 1)) {
        const qsizetype end = text.indexOf(QLatin1Char('\n'), nl + 1);
        const QStringView line = text.mid(nl + 1, (end < 0 ? text.size() : end) - nl - 1).trimmed();
        bool marks = !line.isEmpty();
        for (const QChar c : line)
            marks = marks && QStringView(u"-=|: \t").contains(c);
        if (marks && (line.contains(QLatin1Char('-')) || line.contains(QLatin1Char('='))))
            return true;
    }
    return false;
}

bool isCodeRun(const QTextCharFormat& format) {
    return format.fontFamilies().toStringList().contains(CodeFont::family());
}

// Whether rendered prose leaves nothing open that later text could close: every emphasis,
// strike and code marker was taken (one left as text could still pair with a later one, unless
// spaces stand on both sides of it, or letters on both sides of an underscore), every bracket
// closed and no link target begun, and no "<" that could start a tag or an address.
bool closedProse(const QString& text, const QList<MarkdownStreamDocument::Run>& runs) {
    int brackets = 0;
    auto spaceAt = [&text](qsizetype i) { return i < 0 || i >= text.size() || text[i].isSpace(); };
    auto wordAt = [&text](qsizetype i) { return i >= 0 && i < text.size() && text[i].isLetterOrNumber(); };
    for (const MarkdownStreamDocument::Run& r : runs) {
        if (isCodeRun(r.format))
            continue;
        for (qsizetype i = r.start; i < r.start + r.length && i < text.size(); ++i) {
            const QChar c = text[i];
            switch (c.unicode()) {
            case u'*':
            case u'_':
            case u'~': {
                qsizetype end = i;
                while (end + 1 < text.size() && text[end + 1] == c)
                    ++end;
                const bool loose = spaceAt(i - 1) && spaceAt(end + 1);
                const bool inWord = c == QLatin1Char('_') && wordAt(i - 1) && wordAt(end + 1);
                if (!loose && !inWord)
                    return false;
                i = end;
                break;
            }
            case u'`':
                return false;
            case u'<':
                if (i + 1 < text.size() &&
                    (text[i + 1].isLetter() || QStringView(u"/!?").contains(text[i + 1])))
                    return false;
                break;
            case u'[':
                ++brackets;
                break;
            case u']':
                if (i + 1 < text.size() && text[i + 1] == QLatin1Char('('))
                    return false;
                brackets = qMax(0, brackets - 1);
                break;
            default:
                break;
            }
        }
    }
    return brackets == 0;
}

} // namespace

void MarkdownBody::markOpenParagraph(PieceView& pv, const QString& type, bool last) {
    pv.openAt = -1;
    pv.openText = 0;
    pv.openOutline = 0;
    pv.nextCut = 0;
    if (!last || pv.open || type != QLatin1String("paragraph") || pv.elements.size() != 1)
        return;
    const MdElement& e = pv.elements.first();
    if (e.kind == MdElement::Kind::Text && e.doc && e.indent == 0 && e.doc->blockCount() == 1 &&
        e.doc->rootFrame()->childFrames().isEmpty())
        pv.openAt = 0;
}

bool MarkdownBody::growOpenParagraph(PieceView& pv) {
    const QString& md = m_stream.markdown();
    if (pv.openAt < 0 || !pv.view || pv.open || m_stream.fenceOpen() || !pv.ownDefinitions.isEmpty() ||
        pv.elements.size() != 1 || (m_glossary && !m_glossary->terms.isEmpty()))
        return false;
    const qsizetype from = pv.start + pv.openAt;
    const qsizetype changed = m_stream.changedFrom();
    if (changed < from || from >= md.size())
        return false;
    // Until its first line is complete, the paragraph may still belong to the block before it
    // (a table's next row): that is rendered with it.
    const qsizetype index = m_views.size() - 1;
    if (index > 0) {
        const qsizetype lineEnd = md.indexOf(QLatin1Char('\n'), pv.start);
        if (m_final < index ||
            !((lineEnd >= 0 && lineEnd < changed) || (pv.start < changed && startsFresh(index))))
            return false;
    }
    // What arrived must leave one paragraph, with what is before it too: no link definition, no
    // row that would make a table's head or a heading of the lines above it.
    const QStringView open = QStringView(md).mid(from);
    if (open.contains(QLatin1String("]:")) || underlinesAbove(open))
        return false;
    ++m_renders;
    QList<MdBlock> blocks = renderMarkdownBlocks(open.toString(), options(false), m_definitions);
    if (blocks.size() != 1 || blocks.first().type != QLatin1String("paragraph") ||
        blocks.first().elements.size() != 1)
        return false;
    const MdElement& fresh = blocks.first().elements.first();
    MdElement& e = pv.elements.first();
    if (fresh.kind != MdElement::Kind::Text || !fresh.doc || fresh.doc->blockCount() != 1 ||
        !fresh.doc->rootFrame()->childFrames().isEmpty() || e.kind != MdElement::Kind::Text || !e.doc ||
        e.doc->blockCount() != 1)
        return false;
    const QTextBlock shown = e.doc->firstBlock();
    const QTextBlock now = fresh.doc->firstBlock();
    if (now.blockFormat() != shown.blockFormat() || now.charFormat() != shown.charFormat() ||
        shown.length() - 1 < pv.openText)
        return false;

    // The paragraph's text from the open end on becomes the new rendering of it: the part both
    // share stays, the rest is written once, run by run.
    using Run = MarkdownStreamDocument::Run;
    QString was;
    const QList<Run> wasRuns = MarkdownStreamDocument::runsFrom(shown, pv.openText, &was);
    QString text;
    const QList<Run> runs = MarkdownStreamDocument::runsFrom(now, 0, &text);
    const int keep = MarkdownStreamDocument::sharedStart(was, wasRuns, 0, text, runs, 0);
    if (keep < was.size() || keep < text.size()) {
        const int at = shown.position() + pv.openText;
        MarkdownStreamDocument::rewrite(e.doc.get(), at, int(was.size()), keep, text, runs);
        if (auto* view = qobject_cast<MarkdownTextView*>(innerOf(pv.widgets.first())))
            view->growDocument(e.doc, pv.openText + keep);
    }
    e.outline = e.outline.mid(0, pv.openOutline) + (pv.openAt == 0 ? fresh.outline : fresh.outline.mid(1));
    pv.markdown.truncate(qMax(qsizetype(0), m_stream.changedFrom() - pv.start));
    pv.markdown.append(QStringView(md).mid(pv.start + pv.markdown.size()));
    closeParagraphHead(pv, text, runs);
    return true;
}

void MarkdownBody::closeParagraphHead(PieceView& pv, const QString& openText,
                                      const QList<MarkdownStreamDocument::Run>& openRuns) {
    // The open end is kept between a few hundred characters and a few times that: the head
    // rendered alone to check it costs about what one frame's rendering costs.
    constexpr qsizetype kMost = 768;
    constexpr qsizetype kLeast = 192;
    constexpr qsizetype kRetry = 256;
    const QString& md = m_stream.markdown();
    const qsizetype from = pv.start + pv.openAt;
    const qsizetype end = md.size();
    if (end - from < kMost || end < pv.nextCut)
        return;
    pv.nextCut = end + kRetry;
    // The head ends before a space that is followed by a letter: no line, list or block starts
    // there, and nothing that starts after it reaches back over the space.
    qsizetype cut = end - kLeast;
    while (cut > from + 1 && !(md[cut - 1] == QLatin1Char(' ') && md[cut].isLetter() &&
                               md[cut - 2] != QLatin1Char(' ') && md[cut - 2] != QLatin1Char('\n')))
        --cut;
    if (cut <= from + 1)
        return;
    ++m_renders;
    QList<MdBlock> blocks = renderMarkdownBlocks(md.mid(from, cut - 1 - from), options(false), m_definitions);
    if (blocks.size() != 1 || blocks.first().type != QLatin1String("paragraph") ||
        blocks.first().elements.size() != 1)
        return;
    const MdElement& head = blocks.first().elements.first();
    if (head.kind != MdElement::Kind::Text || !head.doc || head.doc->blockCount() != 1)
        return;
    QString headText;
    const QList<MarkdownStreamDocument::Run> headRuns =
        MarkdownStreamDocument::runsFrom(head.doc->firstBlock(), 0, &headText);
    // The head alone renders as it does followed by the rest, and the space after it is text.
    if (!closedProse(headText, headRuns) || openText.size() <= headText.size() ||
        openText[headText.size()] != QLatin1Char(' ') || !openText.startsWith(headText) ||
        !MarkdownStreamDocument::sameRuns(headRuns, 0, openRuns, 0, int(headText.size())))
        return;
    pv.openOutline += head.outline.size() - (pv.openAt == 0 ? 0 : 1);
    pv.openText += int(headText.size()) + 1;
    pv.openAt = cut - pv.start;
}

// ---- Pieces built as they come near the screen ------------------------------------------------

namespace {

// How high a piece's view stands at a width, as the group's layout places it.
int heightOf(const QWidget* view, int width) {
    return view->hasHeightForWidth() ? view->heightForWidth(width) : view->sizeHint().height();
}

QEvent::Type bandCheckEvent() {
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

} // namespace

void MarkdownBody::setBuildsNearScreen(bool near) {
    if (near == m_lazy)
        return;
    m_lazy = near;
    watchAncestors();
    if (near) {
        requestBandCheck();
        return;
    }
    // Every piece has its view again (a text that streams, or one of few pieces).
    m_nearTimer->stop();
    QList<qsizetype> unbuilt;
    for (qsizetype i = 0; i < m_views.size(); ++i)
        if (!m_views[i].view)
            unbuilt.append(i);
    buildPieces(unbuilt, -1, 0);
}

void MarkdownBody::buildOpenEnd() {
    if (m_lazy && m_stream.isOpen() && !m_views.isEmpty() && !m_views.last().view)
        buildPieces({m_views.size() - 1}, -1, 0);
}

bool MarkdownBody::buildsAhead() const {
    return m_bandCheckPosted || m_nearTimer->isActive();
}

bool MarkdownBody::isPieceBuilt(qsizetype index) const {
    return index >= 0 && index < m_views.size() && m_views[index].view;
}

QRect MarkdownBody::pieceRect(qsizetype index) const {
    const QWidget* group = m_groups.value(index / kPiecesPerGroup);
    if (!group || index < 0 || index >= m_views.size())
        return {};
    const PieceView& pv = m_views[index];
    const QRect inGroup = pv.view ? pv.view->geometry() : pv.slot ? pv.slot->geometry() : QRect();
    return inGroup.translated(groupOrigin(group));
}

int MarkdownBody::slotHeight(qsizetype index, int width) const {
    if (index < 0 || index >= m_views.size())
        return 0;
    if (width <= 0)
        width = this->width() > 0 ? this->width() : 400;
    const PieceView& pv = m_views[index];
    if (pv.measuredWidth == width)
        return pv.measuredHeight;
    if (pv.estimatedWidth != width) {
        int height = 0;
        for (const MdElement& e : pv.elements)
            height += estimatedElementHeight(e, width);
        // The piece's column puts 6 between its elements.
        pv.estimatedHeight = height + 6 * int(qMax(qsizetype(0), pv.elements.size() - 1));
        pv.estimatedWidth = width;
    }
    return pv.estimatedHeight;
}

int MarkdownBody::buildAt(qsizetype index) {
    PieceView& pv = m_views[index];
    if (pv.view || !pv.slot)
        return 0;
    QWidget* group = m_groups[index / kPiecesPerGroup];
    auto* column = static_cast<QVBoxLayout*>(group->layout());
    const int width = group->width() > 0 ? group->width() : this->width();
    const bool shows = m_stream.showMarkdown() && !pv.elements.isEmpty();
    const int before = pv.slot->heightForWidth(width);
    PieceView built = buildPiece(pv.elements, group);
    pv.view = built.view;
    pv.widgets = std::move(built.widgets);
    const int at = column->indexOf(pv.slot);
    delete column->takeAt(at);
    pv.slot = nullptr;
    pv.view->resize(width, pv.view->height());
    column->insertWidget(at, pv.view);
    // A piece that no longer grows keeps nothing drawn for growing.
    if (!(m_stream.isOpen() && index == m_views.size() - 1))
        GrowInPlace::release(pv.view);
    pv.view->setVisible(shows);
    ++m_built;
    return shows ? heightOf(pv.view, width) - before : 0;
}

void MarkdownBody::foldAt(qsizetype index) {
    PieceView& pv = m_views[index];
    if (!pv.view)
        return;
    QWidget* group = m_groups[index / kPiecesPerGroup];
    auto* column = static_cast<QVBoxLayout*>(group->layout());
    const int width = group->width() > 0 ? group->width() : this->width();
    const bool shows = m_stream.showMarkdown() && !pv.elements.isEmpty();
    // The room it keeps is the height its view had.
    if (shows && width > 0) {
        pv.measuredWidth = width;
        pv.measuredHeight = heightOf(pv.view, width);
    }
    auto* slot = new PieceSlot([this, index](int w) { return slotHeight(index, w); });
    slot->setEmpty(!shows);
    const int at = column->indexOf(pv.view);
    delete column->takeAt(at);
    column->insertItem(at, slot);
    pv.slot = slot;
    // Gone now, within the turn's share of work: let go later, the views of a whole turn's
    // pieces would all be destroyed in one turn.
    delete std::exchange(pv.view, nullptr);
    pv.widgets.clear();
}

bool MarkdownBody::inUse(qsizetype index) const {
    const QWidget* view = m_views[index].view;
    if (!view)
        return false;
    if (const QWidget* focus = QApplication::focusWidget(); focus && view->isAncestorOf(focus))
        return true;
    const QList<MarkdownTextView*> texts = view->findChildren<MarkdownTextView*>();
    return std::any_of(texts.begin(), texts.end(),
                       [](const MarkdownTextView* text) { return text->textCursor().hasSelection(); });
}

QRect MarkdownBody::shownRect() const {
    if (!isVisible())
        return {};
    // The body's rectangle, cut by every widget it sits in up to the window.
    QRect shown = rect();
    QPoint at(0, 0);
    for (const QWidget* w = this; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
        at += w->pos();
        shown &= w->parentWidget()->rect().translated(-at);
        if (shown.isEmpty())
            return {};
    }
    return shown;
}

void MarkdownBody::watchAncestors() {
    for (const QPointer<QWidget>& w : std::as_const(m_watched))
        if (w)
            w->removeEventFilter(this);
    m_watched.clear();
    m_rewatch = false;
    if (!m_lazy)
        return;
    for (QWidget* w = parentWidget(); w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        w->installEventFilter(this);
        m_watched.append(w);
    }
}

bool MarkdownBody::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::UpdateRequest:
        // The window is about to paint: a check still waiting runs first, so what came on screen
        // has its views when it is painted (paint requests are not always behind what was
        // posted before them).
        if (m_bandCheckPosted && !m_rewatch && watched == window()) {
            m_bandCheckPosted = false;
            checkBand();
        }
        break;
    default:
        followGeometry(event->type());
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void MarkdownBody::followGeometry(QEvent::Type type) {
    switch (type) {
    case QEvent::ParentChange:
        // Followed anew once this event is through: filters are not changed while they run.
        m_rewatch = true;
        requestBandCheck();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        requestBandCheck();
        break;
    default:
        break;
    }
}

bool MarkdownBody::event(QEvent* event) {
    if (event->type() == bandCheckEvent()) {
        // Unless the window's paint request ran it already.
        if (std::exchange(m_bandCheckPosted, false))
            checkBand();
        return true;
    }
    // Hidden itself, it waits to be shown again: the check then builds what comes on screen.
    if (event->type() != QEvent::Hide)
        followGeometry(event->type());
    return QWidget::event(event);
}

void MarkdownBody::requestBandCheck() {
    if (!m_lazy || m_bandCheckPosted)
        return;
    m_bandCheckPosted = true;
    // Before the frame that shows the move is painted (paint requests wait behind everything of a
    // higher priority), after the move that asked for it is complete and after the layouts it
    // asked for (the list places its rows anew once they are measured).
    QCoreApplication::postEvent(this, new QEvent(bandCheckEvent()), Qt::NormalEventPriority);
}

template <typename Visit> void MarkdownBody::forPiecesIn(int top, int bottom, Visit visit) const {
    const QPoint origin = m_pieces->parentWidget()->pos();
    for (qsizetype b = 0; b < m_bands.size(); ++b) {
        const QRect band = m_bands[b]->geometry().translated(origin);
        if (!m_bands[b]->isVisibleTo(this) || band.bottom() < top)
            continue;
        if (band.top() > bottom)
            break;
        const qsizetype groupsEnd = qMin(m_groups.size(), (b + 1) * kGroupsPerBand);
        for (qsizetype g = b * kGroupsPerBand; g < groupsEnd; ++g) {
            const QRect group = m_groups[g]->geometry().translated(band.topLeft());
            if (!m_groups[g]->isVisibleTo(this) || group.bottom() < top)
                continue;
            if (group.top() > bottom)
                break;
            const qsizetype end = qMin(m_views.size(), (g + 1) * kPiecesPerGroup);
            for (qsizetype i = g * kPiecesPerGroup; i < end; ++i) {
                const QRect r = pieceRect(i);
                if (r.height() > 0 && r.bottom() >= top && r.top() <= bottom)
                    visit(i, r);
            }
        }
    }
}

qsizetype MarkdownBody::anchorPiece(const QRect& shown) const {
    if (shown.isEmpty())
        return -1;
    qsizetype first = -1;
    qsizetype built = -1;
    forPiecesIn(shown.top(), shown.bottom(), [&](qsizetype i, const QRect&) {
        if (first < 0)
            first = i;
        if (built < 0 && m_views[i].view)
            built = i;
    });
    return built >= 0 ? built : first;
}

qsizetype MarkdownBody::buildPieces(const QList<qsizetype>& indexes, qsizetype anchor, qint64 budgetNs) {
    if (indexes.isEmpty())
        return 0;
    QElapsedTimer spent;
    spent.start();
    QList<QWidget*> groups;
    for (const qsizetype i : indexes)
        if (QWidget* group = m_groups.value(i / kPiecesPerGroup); group && !groups.contains(group))
            groups.append(group);
    qsizetype done = 0;
    {
        // Shown inside the row, the new views would lay out every layout above them, each at its
        // old size: the refit below lays them out once.
        const GrowInPlace::LayoutsHeld held(groups + QList<QWidget*>{m_pieces->parentWidget()});
        for (const qsizetype i : indexes) {
            const int grew = buildAt(i);
            if (anchor >= 0 && i < anchor)
                m_shiftAbove += grew;
            ++done;
            if (budgetNs > 0 && spent.nsecsElapsed() > budgetNs)
                break;
        }
    }
    GrowInPlace::refit(groups);
    // The new views stand where they belong before anything is painted: a refit that left the
    // row's height as it was lays out only the row's own layout, and the views are only placed
    // once their groups' layouts run.
    if (isVisible())
        layOutNow(groups);
    if (m_shiftAbove != 0)
        Q_EMIT shiftedAbove();
    return done;
}

void MarkdownBody::layOutNow(const QList<QWidget*>& groups) {
    // Grown past the height it was given (a streaming text, whose row the list places anew once
    // it measured it), the body would squeeze its pieces into its old height, every group after
    // the piece that grew placed again, and stretch them back a moment later: it waits for its
    // height, whose arrival asks for another check.
    const int needed = m_column->hasHeightForWidth() ? m_column->totalHeightForWidth(width())
                                                     : m_column->totalSizeHint().height();
    if (needed > height())
        return;
    // A layout that waits runs only once it is activated: the window's resizing its widget does
    // not run it. From the window down, each layout places the widgets of the next.
    QList<QWidget*> chain;
    for (QWidget* w = this; w; w = w->isWindow() ? nullptr : w->parentWidget())
        chain.prepend(w);
    chain.append(m_pieces->parentWidget());
    // Each band before its groups.
    for (QWidget* group : groups) {
        if (!chain.contains(group->parentWidget()))
            chain.append(group->parentWidget());
        chain.append(group);
    }
    for (QWidget* w : std::as_const(chain))
        if (QLayout* layout = w->layout())
            layout->activate();
}

void MarkdownBody::checkBand() {
    if (!m_lazy)
        return;
    if (m_rewatch)
        watchAncestors();
    // Where the pieces stand is read from the layouts.
    layOutNow(m_groups);
    const qsizetype anchor = anchorPiece(shownRect());
    // What is on screen has its views before it is painted (once the text is all read: a part
    // read next may move what is on screen). Built pieces take their own heights, which brings
    // others on screen: those are built too, a few rounds at most. What is on screen is looked
    // at again each round: a list that took the shift above at once moved the body.
    for (int round = 0; round < 4 && m_waiting.isEmpty(); ++round) {
        const QRect shown = shownRect();
        if (shown.isEmpty())
            break;
        QList<qsizetype> onScreen;
        forPiecesIn(shown.top(), shown.bottom(), [&](qsizetype i, const QRect&) {
            if (!m_views[i].view)
                onScreen.append(i);
        });
        if (onScreen.isEmpty())
            break;
        buildPieces(onScreen, anchor, 0);
    }
    // The rest (the pieces near the screen, those far from it) once the screen is still; while
    // the text streams, whose growth moves the screen on every frame, as often all the same.
    if (!m_stream.isOpen() || !m_nearTimer->isActive())
        m_nearTimer->start(kStillMs);
}

void MarkdownBody::buildNear() {
    if (!m_lazy)
        return;
    QElapsedTimer spent;
    spent.start();
    const QRect shown = shownRect();
    // Built ahead: a screen above and below what is shown; kept: three.
    const int screen = qMax(200, window()->height());
    QList<std::pair<int, qsizetype>> near;
    if (!shown.isEmpty()) {
        forPiecesIn(shown.top() - screen, shown.bottom() + screen, [&](qsizetype i, const QRect& r) {
            if (!m_views[i].view && !m_views[i].elements.isEmpty())
                near.append(
                    {r.bottom() < shown.top() ? shown.top() - r.bottom() : qMax(0, r.top() - shown.bottom()),
                     i});
        });
    }
    std::stable_sort(near.begin(), near.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<qsizetype> build;
    for (const auto& [distance, i] : std::as_const(near))
        build.append(i);
    const qsizetype built = buildPieces(build, anchorPiece(shown), kNearTurnNs);
    bool more = built < build.size();
    if (!more) {
        // Views far from the screen (all of them, when none of the body is on it) go.
        const QRect keep = shown.isEmpty() ? QRect() : shown.adjusted(0, -3 * screen, 0, 3 * screen);
        for (qsizetype i = 0; i < m_views.size(); ++i) {
            if (!m_views[i].view || inUse(i) || (m_stream.isOpen() && i == m_views.size() - 1))
                continue;
            const QRect r = pieceRect(i);
            if (!keep.isEmpty() && r.bottom() >= keep.top() && r.top() <= keep.bottom())
                continue;
            if (spent.nsecsElapsed() > kNearTurnNs) {
                more = true;
                break;
            }
            foldAt(i);
        }
    }
    if (more)
        m_nearTimer->start(0);
}

QWidget* MarkdownBody::buildElement(const MdElement& e, QWidget* parent) {
    QWidget* view = nullptr;
    switch (e.kind) {
    case MdElement::Kind::Text: {
        auto* text = new MarkdownTextView(e.doc, width(), parent);
        connect(text, &MarkdownTextView::linkActivated, this, [this](const QString& target) {
            if (m_linkHandler) {
                m_linkHandler(target);
                return;
            }
            ReplyLinks::activate(this, target, m_glossary ? &*m_glossary : nullptr);
        });
        view = text;
        break;
    }
    case MdElement::Kind::CodeBlock:
        if (e.language.compare(QLatin1String("mermaid"), Qt::CaseInsensitive) == 0 &&
            ReplyDiagrams::factory())
            view = ReplyDiagrams::factory()(e.code, m_dark, parent);
        if (!view)
            view = new CodeBlockView(e.code, e.language, e.open, m_dark, &CodeHighlighter::shared(), parent);
        break;
    case MdElement::Kind::Chip: {
        auto* chip = new TextLabel(e.code, parent);
        chip->setObjectName(QStringLiteral("codeChip"));
        chip->setTextFormat(Qt::PlainText);
        chip->setTextInteractionFlags(Qt::TextSelectableByMouse);
        chip->setFont(CodeFont::font(12.5));
        chip->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %3;"
                                           " border-radius: 6px; padding: 3px 8px; margin: 2px 0; }")
                                .arg(rgba(AppTheme::inlineCodeFg(m_dark)),
                                     rgba(AppTheme::inlineCodeBg(m_dark)), rgba(divider(m_dark))));
        auto* row = new QWidget(parent);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(chip);
        h->addStretch(1);
        view = row;
        break;
    }
    case MdElement::Kind::Image:
        if (m_offline) {
            auto* address = new TextLabel(QStringLiteral("🖼 ") + e.url, parent);
            address->setObjectName(QStringLiteral("mdImageAddress"));
            address->setWordWrap(true);
            address->setTextInteractionFlags(Qt::TextSelectableByMouse);
            address->setStyleSheet(QStringLiteral("color:%1;").arg(rgba(AppTheme::muted(m_dark))));
            view = address;
        } else {
            view = SandboxInlineImage::forUri(e.url, m_stream.target(), m_dark, parent);
        }
        break;
    case MdElement::Kind::Quote: {
        auto* quote = new QuoteView(m_dark, parent);
        for (const MdElement& child : e.children)
            quote->layout()->addWidget(buildElement(child, quote));
        view = quote;
        break;
    }
    case MdElement::Kind::Rule:
        view = new RuleView(m_dark, parent);
        break;
    }
    if (!view)
        view = new QWidget(parent);
    if (e.indent <= 0)
        return view;
    // Content of a list item stands in by the item's indent.
    auto* frame = new QWidget(parent);
    frame->setObjectName(QStringLiteral("mdIndent"));
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(e.indent, 0, 0, 0);
    row->setSpacing(0);
    view->setParent(frame);
    row->addWidget(view);
    return frame;
}

void MarkdownBody::rebuildExtras() {
    if (m_offline)
        return;
    QString key;
    for (const ImageRef& r : m_stream.gallery())
        key += QStringLiteral("g:") + r.url + QLatin1Char('\n');
    for (const SandboxArtifact& a : m_stream.files())
        key += QStringLiteral("f:") + a.url + QLatin1Char('\n');
    if (key == m_extrasKey)
        return;
    m_extrasKey = key;
    if (m_extras) {
        m_column->removeWidget(m_extras);
        m_extras->deleteLater();
        m_extras = nullptr;
    }
    if (key.isEmpty())
        return;
    m_extras = new QWidget(this);
    auto* column = new QVBoxLayout(m_extras);
    column->setContentsMargins(0, 10, 0, 0);
    column->setSpacing(6);
    if (!m_stream.gallery().isEmpty())
        column->addWidget(new ImageGallery(m_stream.gallery(), m_dark, m_extras));
    for (const SandboxArtifact& a : m_stream.files())
        column->addWidget(new SandboxFileCard(a, m_dark, m_extras));
    m_column->addWidget(m_extras);
}

QString MarkdownBody::plainText() const {
    QStringList parts;
    std::function<void(const QList<MdElement>&)> walk = [&](const QList<MdElement>& elements) {
        for (const MdElement& e : elements) {
            if (e.kind == MdElement::Kind::Text)
                parts << e.doc->toPlainText();
            else if (e.kind == MdElement::Kind::CodeBlock || e.kind == MdElement::Kind::Chip)
                parts << e.code;
            else if (e.kind == MdElement::Kind::Quote)
                walk(e.children);
        }
    };
    for (const PieceView& pv : m_views)
        walk(pv.elements);
    return parts.join(QLatin1Char('\n'));
}

QStringList MarkdownBody::outline() const {
    QStringList out;
    std::function<void(const QList<MdElement>&)> walk = [&](const QList<MdElement>& elements) {
        for (const MdElement& e : elements) {
            out << e.outline;
            if (e.kind == MdElement::Kind::Quote) {
                walk(e.children);
                out << QStringLiteral("/quote");
            }
        }
    };
    for (const PieceView& pv : m_views)
        walk(pv.elements);
    return out;
}

namespace {

// The text of a run of characters with what marks it: links with their targets, emphasis,
// strong text, struck text and code spans.
QString markedText(const QTextBlock& block, int baseWeight, bool baseItalic) {
    QString out;
    bool link = false;
    QString href;
    bool em = false;
    bool strong = false;
    bool del = false;
    bool code = false;
    bool any = false;
    auto close = [&] {
        if (code)
            out += QStringLiteral("</code>");
        if (del)
            out += QStringLiteral("</del>");
        if (strong)
            out += QStringLiteral("</strong>");
        if (em)
            out += QStringLiteral("</em>");
        if (link)
            out += QStringLiteral("</a>");
    };
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        const QTextCharFormat c = f.charFormat();
        if (c.hasProperty(MdProperty::kMarker))
            continue;
        // A link without a target is a link all the same.
        const bool fLink = c.isAnchor();
        const QString fHref = fLink ? c.anchorHref() : QString();
        const bool fCode = c.fontFamilies().toStringList().value(0) == CodeFont::family();
        const bool fEm = !fCode && c.fontItalic() != baseItalic;
        const bool fStrong = !fCode && c.fontWeight() > baseWeight;
        const bool fDel = c.fontStrikeOut();
        if (!any || fLink != link || fHref != href || fEm != em || fStrong != strong || fDel != del ||
            fCode != code) {
            if (any)
                close();
            if (fLink)
                out += QStringLiteral("<a ") + fHref + QLatin1Char('>');
            if (fEm)
                out += QStringLiteral("<em>");
            if (fStrong)
                out += QStringLiteral("<strong>");
            if (fDel)
                out += QStringLiteral("<del>");
            if (fCode)
                out += QStringLiteral("<code>");
            link = fLink;
            href = fHref;
            em = fEm;
            strong = fStrong;
            del = fDel;
            code = fCode;
            any = true;
        }
        out += QString(f.text()).replace(QChar::LineSeparator, QLatin1Char('\n'));
    }
    if (any)
        close();
    return out;
}

} // namespace

QStringList MarkdownBody::structure() const {
    QStringList out;
    const MdTypography& type = m_typography ? *m_typography : MdTypography::reply();
    std::function<void(const QList<MdElement>&, int, bool)> walk = [&](const QList<MdElement>& elements,
                                                                       int indent, bool quote) {
        const QString pad(indent, QLatin1Char(' '));
        for (const MdElement& e : elements) {
            const QString at = pad + QString(e.depth * 2, QLatin1Char(' '));
            switch (e.kind) {
            case MdElement::Kind::Text:
                for (QTextBlock b = e.doc->begin(); b.isValid(); b = b.next()) {
                    const QTextBlockFormat f = b.blockFormat();
                    const QString kind = f.property(MdProperty::kKind).toString();
                    // The line that holds a table, and the one after it, show nothing.
                    if (kind.isEmpty() || kind == QLatin1String("table"))
                        continue;
                    int level = f.property(MdProperty::kDepth).toInt();
                    if (const QTextTable* table = QTextCursor(b).currentTable())
                        level = table->format().property(MdProperty::kDepth).toInt();
                    const QString depth = pad + QString(level * 2, QLatin1Char(' '));
                    // The marker of a list item: its characters, before the item's text.
                    QString marker;
                    for (auto it = b.begin(); !it.atEnd(); ++it)
                        if (it.fragment().charFormat().hasProperty(MdProperty::kMarker))
                            marker += it.fragment().text();
                    marker = marker.trimmed();
                    if (!marker.isEmpty())
                        out << depth.left(qMax(0, depth.size() - 2)) + QStringLiteral("item ") + marker;
                    if (kind == QLatin1String("item"))
                        continue;
                    int weight = QFont::Normal;
                    QString name = kind;
                    if (f.headingLevel() > 0) {
                        weight = type.headings[f.headingLevel() - 1].weight;
                        name = QStringLiteral("h%1").arg(f.headingLevel());
                    } else if (kind == QLatin1String("th")) {
                        weight = type.tableHeaderWeight;
                    }
                    out << depth + name + QStringLiteral(": ") + markedText(b, weight, quote);
                }
                break;
            case MdElement::Kind::CodeBlock:
            case MdElement::Kind::Chip: {
                QString code = e.code;
                while (code.endsWith(QLatin1Char('\n')))
                    code.chop(1);
                out << at + QStringLiteral("code ") + e.language + QStringLiteral(": ") +
                           code.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
                break;
            }
            case MdElement::Kind::Image:
                out << at + QStringLiteral("image ") + e.url;
                break;
            case MdElement::Kind::Rule:
                out << at + QStringLiteral("hr");
                break;
            case MdElement::Kind::Quote:
                out << at + QStringLiteral("quote");
                walk(e.children, int(at.size()) + 2, true);
                break;
            }
        }
    };
    for (const PieceView& pv : m_views)
        walk(pv.elements, 0, false);
    return out;
}

} // namespace ks::inline widgets

#include "moc_markdown_views.cpp"
