#include "transcript/reply_diagram_split.h"

#include "theme/app_theme.h"
#include "transcript/llm_response_widget.h"
#include "widgets/mermaid_renderer.h"
#include "widgets/resizable_split.h"

#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace ks::inline transcript {

namespace {
constexpr int kListedHeight = 360;

QScrollArea* verticalScroll(QWidget* content, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->setWidget(content);
    content->setAutoFillBackground(false);
    return scroll;
}
} // namespace

MermaidBlocks extractMermaidBlocks(const QString& text) {
    static const QRegularExpression fence(QStringLiteral("```[ \\t]*mermaid[ \\t]*\\r?\\n([\\s\\S]*?)```"),
                                          QRegularExpression::CaseInsensitiveOption);
    MermaidBlocks out;
    QString remaining;
    qsizetype from = 0;
    for (auto it = fence.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        remaining += text.mid(from, m.capturedStart() - from);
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
    return std::clamp(int(windowHeight * 0.74), 420, 900);
}

ReplyDiagramSplit::ReplyDiagramSplit(MermaidBlocks blocks, QSize windowSize, bool isDark, QWidget* parent)
    : QWidget(parent), m_blocks(std::move(blocks)), m_dark(isDark), m_area(areaHeight(windowSize.height())) {
    setObjectName(QStringLiteral("replyDiagramSplit"));
    setFixedHeight(m_area);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    QWidget* pane = buildDiagramPane(isDark);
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
    m_split = new ResizableSplit(textScroll, pane, 0.45, 0.25, 0.75, this);
    column->addWidget(m_split);
}

QWidget* ReplyDiagramSplit::buildDiagramPane(bool isDark) {
    const QColor background = AppTheme::palette(isDark).color(AppTheme::palette(isDark).bg);
    auto make = [&](const QString& source, int height, QWidget* parent) {
        MermaidRenderer::Config config;
        config.source = source;
        config.isDark = isDark;
        config.height = height;
        config.expand = false;
        config.backgroundColor = background;
        auto* renderer = new MermaidRenderer(std::move(config), parent);
        m_renderers.append(renderer);
        return renderer;
    };
    if (m_blocks.sources.size() == 1) {
        auto* pane = new QWidget(this);
        pane->setObjectName(QStringLiteral("diagramPane"));
        auto* box = new QVBoxLayout(pane);
        box->setContentsMargins(0, 0, 0, 0);
        box->addStretch(1);
        box->addWidget(make(m_blocks.sources.first(), int(m_area * 0.96), pane));
        box->addStretch(1);
        return pane;
    }
    auto* list = new QWidget(this);
    auto* box = new QVBoxLayout(list);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(8);
    for (const QString& source : m_blocks.sources)
        box->addWidget(make(source, kListedHeight, list));
    box->addStretch(1);
    QScrollArea* scroll = verticalScroll(list, this);
    scroll->setObjectName(QStringLiteral("diagramPane"));
    return scroll;
}

} // namespace ks::inline transcript

#include "moc_reply_diagram_split.cpp"
