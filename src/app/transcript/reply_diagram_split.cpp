/*
 * Cuts the mermaid fences out of a reply and shows the diagrams they held, beside the remaining
 * text when there is any. The constructor takes over the extracted blocks, builds the diagram pane
 * from them, and adds the scrolled text and the split only if text is left. The pane is either one
 * renderer sized from the area or a lazy list of rows of fixed height. Which of m_single and
 * m_list is set decides how later calls reach the diagrams.
 */
#include "transcript/reply_diagram_split.h"

#include "theme/app_theme.h"
#include "transcript/llm_response_widget.h"
#include "ui/grow_in_place.h"
#include "ui/lazy_column.h"
#include "widgets/mermaid_renderer.h"
#include "widgets/resizable_split.h"

#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

namespace ks::inline transcript {

namespace {
constexpr int kListedHeight = 360;
// The room between two listed diagrams.
constexpr int kListedGap = 8;

// `content` is placed by the scroll area, its height its layout's: the views built in it are
// fitted up to it at once (a row of its own), so the scroll takes their heights before the next
// paint.
QScrollArea* verticalScroll(QWidget* content, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so text wraps to it; with the horizontal bar off,
    // wider content could not be reached.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->setWidget(content);
    // This has to follow setWidget(), which turns the widget's background filling on.
    content->setAutoFillBackground(false);
    GrowInPlace::markRow(content);
    return scroll;
}

// What the reply's text built above the scroll's view moves the scroll by as much.
void keepPlace(QScrollArea* scroll, LLMResponseWidget* text) {
    // With the scroll area as context, the connection ends when either object is destroyed, so the
    // lambda never sees a dead one.
    QObject::connect(text, &LLMResponseWidget::shiftedAbove, scroll, [scroll, text] {
        QScrollBar* bar = scroll->verticalScrollBar();
        bar->setValue(bar->value() + text->takeShiftAbove());
    });
}
} // namespace

MermaidBlocks extractMermaidBlocks(const QString& text) {
    // The lazy body ends at the next three backticks, even in the middle of a line. A fence that
    // is not closed yet does not match and stays in the text.
    static const QRegularExpression fence(QStringLiteral("```[ \\t]*mermaid[ \\t]*\\r?\\n([\\s\\S]*?)```"),
                                          QRegularExpression::CaseInsensitiveOption);
    MermaidBlocks out;
    QString remaining;
    qsizetype from = 0;
    for (auto it = fence.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        remaining += text.mid(from, m.capturedStart() - from);
        // Moves past the fence even when its inside is blank, so a blank fence leaves the text
        // without adding a source.
        from = m.capturedEnd();
        const QString source = m.captured(1).trimmed();
        if (!source.isEmpty())
            out.sources.append(source);
    }
    remaining += text.mid(from);
    out.remaining = remaining.trimmed();
    return out;
}

bool ReplyDiagramSplit::applies(bool floatingMode, QSize windowSize) {
    return floatingMode && windowSize.width() >= 720;
}

int ReplyDiagramSplit::areaHeight(int windowHeight) {
    // A window 1000 high gives 740; one of 500 would give 370 and is raised to 420; one of 1300
    // would give 962 and is held at 900.
    return std::clamp(int(windowHeight * 0.74), 420, 900);
}

ReplyDiagramSplit::ReplyDiagramSplit(MermaidBlocks blocks, QSize windowSize, bool isDark, QWidget* parent)
    : QWidget(parent), m_blocks(std::move(blocks)), m_dark(isDark), m_area(areaHeight(windowSize.height())) {
    setObjectName(QStringLiteral("replyDiagramSplit"));
    setFixedHeight(m_area);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // Reads m_blocks and m_area, both set in the initialiser list by now.
    QWidget* pane = buildDiagramPane(isDark);
    // Without text, m_split and m_text stay null.
    if (m_blocks.remaining.isEmpty()) {
        column->addWidget(pane);
        return;
    }
    // The text scrolls on its own beside the diagram, centred when it is shorter.
    auto* textBox = new QWidget(this);
    auto* textColumn = new QVBoxLayout(textBox);
    textColumn->setContentsMargins(0, 0, 12, 0);
    m_text = new LLMResponseWidget(m_blocks.remaining, std::nullopt, textBox);
    textColumn->addStretch(1);
    textColumn->addWidget(m_text);
    textColumn->addStretch(1);
    QScrollArea* textScroll = verticalScroll(textBox, this);
    textScroll->setObjectName(QStringLiteral("diagramSplitText"));
    keepPlace(textScroll, m_text);
    m_split = new ResizableSplit(textScroll, pane, 0.45, 0.25, 0.75, this);
    column->addWidget(m_split);
}

void ReplyDiagramSplit::setArea(int area) {
    if (area == m_area)
        return;
    m_area = area;
    setFixedHeight(m_area);
    if (m_single) {
        // Works on a copy of the present config so that only the height differs. Listed diagrams
        // keep their fixed height, and just their visible area changes.
        MermaidRenderer::Config config = m_single->config();
        // The same share as in buildDiagramPane(); the two must stay equal, or a resized diagram
        // would differ from a newly built one.
        config.height = int(m_area * 0.96);
        m_single->setConfig(std::move(config));
    }
}

QList<MermaidRenderer*> ReplyDiagramSplit::renderers() const {
    if (m_single)
        return {m_single};
    QList<MermaidRenderer*> out;
    // Rows that are not built are skipped, so a position in the result is not an index into the
    // sources.
    for (int i = 0; m_list && i < m_list->count(); ++i)
        if (const QWidget* row = m_list->rowAt(i))
            out.append(row->findChild<MermaidRenderer*>());
    return out;
}

QWidget* ReplyDiagramSplit::buildDiagramPane(bool isDark) {
    const QColor background = AppTheme::palette(isDark).color(AppTheme::palette(isDark).bg);
    // Captures by value, because the list's row builder keeps a copy that runs after this function
    // has returned.
    auto make = [isDark, background](const QString& source, int height, QWidget* parent) {
        MermaidRenderer::Config config;
        config.source = source;
        config.isDark = isDark;
        config.height = height;
        config.expand = false;
        config.backgroundColor = background;
        return new MermaidRenderer(std::move(config), parent);
    };
    if (m_blocks.sources.size() == 1) {
        auto* pane = new QWidget(this);
        pane->setObjectName(QStringLiteral("diagramPane"));
        auto* box = new QVBoxLayout(pane);
        box->setContentsMargins(0, 0, 0, 0);
        box->addStretch(1);
        // An area of 500 gives a diagram of 480; the stretches share the other 20.
        m_single = make(m_blocks.sources.first(), int(m_area * 0.96), pane);
        box->addWidget(m_single);
        box->addStretch(1);
        return pane;
    }
    // A reply may hold thousands of diagrams: only those near the view are made.
    m_list = new LazyColumn(this);
    m_list->setObjectName(QStringLiteral("diagramPane"));
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("#diagramPane { background: transparent; }"));
    const int count = int(m_blocks.sources.size());
    // The room between two diagrams is under each but the last.
    const auto height = [count](int index) { return kListedHeight + (index + 1 < count ? kListedGap : 0); };
    // The row builder reads m_blocks when a row is made, so the sources must stay as they are
    // while the list lives. Both callbacks use the same height function: three diagrams give rows
    // of 368, 368 and 360.
    m_list->setRows(
        count,
        [this, make, height](int index, QWidget* parent) -> QWidget* {
            auto* row = new QWidget(parent);
            auto* box = new QVBoxLayout(row);
            // The bottom margin is the row's height beyond the diagram: 8, or 0 for the last.
            box->setContentsMargins(0, 0, 0, height(index) - kListedHeight);
            box->addWidget(make(m_blocks.sources[index], kListedHeight, row));
            return row;
        },
        [height](int index, int) { return height(index); });
    return m_list;
}

} // namespace ks::inline transcript

#include "moc_reply_diagram_split.cpp"
