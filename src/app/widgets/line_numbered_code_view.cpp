#include "widgets/line_numbered_code_view.h"

#include "theme/app_theme.h"
#include "widgets/code_colours.h"
#include "widgets/code_font.h"
#include "widgets/code_text_filler.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextLayout>

namespace ks::inline widgets {

namespace {

// A text view whose insets the owner sets.
// text-format: read-only, filled through a cursor by the code view or the markdown renderer.
class CodeTextEdit : public QTextEdit {
public:
    using QAbstractScrollArea::setViewportMargins;
    using QTextEdit::QTextEdit;
};

constexpr double kFontSize = 12;
// Line height 1.65 of the font size, in pixels: a proportional height would multiply the
// font's own line spacing (about 1.3 of its size) instead.
constexpr int kLineHeight = 20; // 12 × 1.65

// Paints the numbers level with the lines of the code column.
class Gutter : public QWidget {
public:
    Gutter(QTextEdit* text, bool dark, QWidget* parent) : QWidget(parent), m_text(text), m_dark(dark) {
        setObjectName(QStringLiteral("codeGutter"));
    }
    void setDark(bool dark) {
        m_dark = dark;
        QWidget::update();
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        QColor bg = m_dark ? AppTheme::darkPanel() : AppTheme::lightPanel();
        bg.setAlphaF(m_dark ? 0.55 : 0.75);
        p.fillRect(event->rect(), bg);
        p.setFont(CodeFont::font(kFontSize));
        // The numbers are muted beside the code, yet read: the gutter's veil lies over the code's
        // own background.
        const HighlightTheme& code = m_dark ? HighlightTheme::atomOneDark() : HighlightTheme::atomOneLight();
        p.setPen(AppTheme::readableOn(AppTheme::muted(m_dark), AppTheme::over(bg, code.background())));
        QTextDocument* doc = m_text->document();
        const int top = m_text->y() - y() + m_text->viewport()->y();
        // Only the exposed lines: a long file is thousands of lines, a few dozen on screen.
        const QRect exposed = event->rect();
        int n = 1;
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next(), ++n) {
            const QRectF r = doc->documentLayout()->blockBoundingRect(b);
            const QRect line(0, top + int(r.top()), width() - 8, int(r.height()));
            if (line.bottom() < exposed.top())
                continue;
            if (line.top() > exposed.bottom())
                break;
            // On the baseline of the code line beside it.
            const QTextLine first = b.layout() ? b.layout()->lineAt(0) : QTextLine();
            const qreal baseline =
                top + r.top() + (first.isValid() ? first.y() + first.ascent() : p.fontMetrics().ascent());
            const QString number = QString::number(n);
            p.drawText(QPointF(width() - 8 - p.fontMetrics().horizontalAdvance(number), baseline), number);
        }
    }

private:
    QTextEdit* m_text;
    bool m_dark;
};

} // namespace

LineNumberedCodeView::LineNumberedCodeView(QString code, std::optional<QString> language, bool isDark,
                                           CodeHighlighter* highlighter, QWidget* parent)
    : QWidget(parent), m_code(std::move(code)), m_language(std::move(language)), m_dark(isDark),
      m_highlighter(highlighter) {
    setObjectName(QStringLiteral("lineNumberedCodeView"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    outer->addWidget(m_scroll);
    auto* content = new QWidget(m_scroll);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_text = new CodeTextEdit(content);
    m_text->setObjectName(QStringLiteral("codeText"));
    m_text->setReadOnly(true);
    m_text->setLineWrapMode(QTextEdit::NoWrap);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    static_cast<CodeTextEdit*>(m_text)->setViewportMargins(12, 10, 16, 10);
    m_gutter = new Gutter(m_text, m_dark, content);
    // Both at the top: in a view taller than the code, a centred column would put the numbers
    // and the lines at different heights.
    row->addWidget(m_gutter, 0, Qt::AlignTop);
    row->addWidget(m_text, 1, Qt::AlignTop);
    m_scroll->setWidget(content);
    m_colours = new CodeColours(m_text->document());
    m_filler = new CodeTextFiller(m_text->document());
    // The numbers of lines that came in a later slice are drawn as they come.
    connect(m_filler, &CodeTextFiller::grew, m_gutter, qOverload<>(&QWidget::update));
    connect(m_filler, &CodeTextFiller::finished, this, [this] {
        m_gutter->update();
        colourWhenFilled();
    });
    connect(m_highlighter, &CodeHighlighter::highlighted, this, [this](const QString& key) {
        if (key == m_key)
            recompute();
    });
    recompute();
}

int LineNumberedCodeView::gutterWidthFor(int lineCount) {
    if (lineCount < 100)
        return 32;
    if (lineCount < 1000)
        return 38;
    if (lineCount < 10000)
        return 44;
    return 52;
}

void LineNumberedCodeView::setCode(const QString& code, const std::optional<QString>& language, bool isDark) {
    if (code == m_code && language == m_language && isDark == m_dark)
        return;
    m_code = code;
    m_language = language;
    m_dark = isDark;
    static_cast<Gutter*>(m_gutter)->setDark(isDark);
    recompute();
}

void LineNumberedCodeView::recompute() {
    ++m_computations;
    const QString language = m_language.value_or(QString());
    m_key = CodeHighlighter::keyOf(language, m_code);
    if (!m_highlighter->cached(language, m_code))
        m_highlighter->request(language, m_code);
    // Colours that arrive later are laid over the text already shown.
    if (m_filled != std::pair{m_code, m_dark})
        fill();
    colourWhenFilled();
}

void LineNumberedCodeView::colourWhenFilled() {
    if (!m_filler->done())
        return;
    const std::optional<HighlightResult> result =
        m_highlighter->cached(m_language.value_or(QString()), m_code);
    const HighlightTheme& theme = m_dark ? HighlightTheme::atomOneDark() : HighlightTheme::atomOneLight();
    if (result && result->ok)
        m_colours->apply(m_code, *result, theme);
    else
        m_colours->clear();
}

void LineNumberedCodeView::fill() {
    const HighlightTheme& theme = m_dark ? HighlightTheme::atomOneDark() : HighlightTheme::atomOneLight();
    // In the style sheet: a widget with a style sheet paints from it, not from its palette, so
    // a palette colour here gave way to the application's (a white column in the dark theme).
    m_text->setStyleSheet(QStringLiteral("QTextEdit, QTextEdit:focus { border: none; padding: 0; margin: 0; "
                                         "border-radius: 0; background: %1; color: %2; }")
                              .arg(theme.background().name(), theme.foreground().name()));
    m_scroll->widget()->setAutoFillBackground(true);
    QPalette bg = m_scroll->widget()->palette();
    bg.setColor(QPalette::Window, theme.background());
    m_scroll->widget()->setPalette(bg);

    QTextDocument* doc = m_text->document();
    m_colours->clear();
    m_filler->cancel();
    doc->clear();
    doc->setDefaultFont(CodeFont::font(kFontSize));
    // An empty line holds a space, so that it is as tall as the others.
    const QStringList lines = m_code.split(QLatin1Char('\n'));
    QString text;
    text.reserve(m_code.size() + lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            text += QLatin1Char('\n');
        text += lines[i].isEmpty() ? QStringLiteral(" ") : lines[i];
    }
    QTextCursor cursor(doc);
    QTextBlockFormat block;
    block.setLineHeight(kLineHeight, QTextBlockFormat::FixedHeight);
    // The lines the text adds take this block's format.
    cursor.setBlockFormat(block);
    QTextCharFormat plain;
    plain.setForeground(theme.foreground());
    m_filler->append(text, plain);
    // The view's own cursor moved with the text to its end, where the view would scroll on show.
    m_text->moveCursor(QTextCursor::Start);
    m_filled = {m_code, m_dark};
    m_gutter->setFixedWidth(gutterWidthFor(int(lines.size())));
    // Every line is the same fixed height, so the column's height needs no layout: asking the
    // document for its size would lay out every line of a long file before the first paint.
    const int codeHeight = int(lines.size()) * kLineHeight + int(2 * doc->documentMargin());
    const int height = codeHeight + 20 + m_text->horizontalScrollBar()->sizeHint().height();
    m_text->setFixedHeight(height);
    m_gutter->setFixedHeight(height);
    m_gutter->update();
}

int LineNumberedCodeView::TestAccess::lineCount() const {
    return m_v.m_text->document()->blockCount();
}

int LineNumberedCodeView::TestAccess::colouredRuns(int line) const {
    return int(m_v.m_text->document()->findBlockByNumber(line).layout()->formats().size());
}

int LineNumberedCodeView::TestAccess::gutterWidth() const {
    return m_v.m_gutter->width() > 0 ? m_v.m_gutter->minimumWidth() : m_v.m_gutter->minimumWidth();
}

} // namespace ks::inline widgets

#include "moc_line_numbered_code_view.cpp"
