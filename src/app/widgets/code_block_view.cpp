#include "widgets/code_block_view.h"

#include "theme/app_theme.h"
#include "ui/grow_in_place.h"
#include "ui/text_label.h"
#include "widgets/code_colours.h"
#include "widgets/code_font.h"
#include "widgets/code_text_filler.h"
#include "widgets/copy_icon_button.h"
#include "widgets/highlight_theme.h"
#include "widgets/prose_metrics.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace ks::inline widgets {

namespace {

// A text view whose insets the owner sets.
// text-format: read-only, filled through a cursor by the code view or the markdown renderer.
class InsetTextEdit : public QTextEdit {
public:
    using QAbstractScrollArea::setViewportMargins;
    using QTextEdit::QTextEdit;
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

} // namespace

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
            .arg(AppTheme::css(AppTheme::codeBg(dark)),
                 AppTheme::css((dark ? AppTheme::darkDivider() : AppTheme::lightDivider())))
            .arg(kBorder)
            .arg(AppTheme::css((dark ? AppTheme::darkPanel() : AppTheme::lightPanel()), 0.9),
                 AppTheme::css(AppTheme::muted(dark))));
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
        return ProseMetrics::of(CodeFont::font(12.5), format);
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

} // namespace ks::inline widgets

#include "moc_code_block_view.cpp"
