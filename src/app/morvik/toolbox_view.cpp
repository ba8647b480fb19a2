#include "morvik/toolbox_view.h"

#include "api/backend_session.h"
#include "morvik/lesson_facet_text.h"
#include "morvik/morvik_api.h"
#include "morvik/tap_filter.h"
#include "shared/errors.h"
#include "theme/app_theme.h"
#include "theme/icon_glyphs.h"
#include "transcript/llm_response_widget.h"
#include "ui/glyph_label.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace ks::inline morvik {

namespace {
constexpr char16_t kPuzzle = IconGlyph::extension;
constexpr char16_t kCheckCircle = IconGlyph::checkCircle;
constexpr char16_t kExpandMore = IconGlyph::expandMore;
constexpr char16_t kExpandLess = IconGlyph::expandLess;

QString withoutEmphasis(QString text) {
    text.remove(QStringLiteral("**"));
    text.remove(QLatin1Char('*'));
    return LessonFacetText::trim(text);
}
} // namespace

ToolboxView::ToolboxView(QString text, QString topicId, QString level, QMap<QString, QString> toolExamples,
                         std::shared_ptr<ToolboxMemory> memory, api::BackendSession* backend, bool dark,
                         QWidget* parent)
    : QWidget(parent), m_text(std::move(text)), m_topicId(std::move(topicId)), m_level(std::move(level)),
      m_toolExamples(std::move(toolExamples)),
      m_memory(memory ? std::move(memory) : std::make_shared<ToolboxMemory>()),
      m_backend(backend), m_look{dark} {
    setObjectName(QStringLiteral("toolboxView"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

std::vector<TbItem> ToolboxView::_parse(const QString& text) {
    static const QRegularExpression tool =
        LessonFacetText::regex(QStringLiteral("^\\s*[-*]\\s*\\*\\*(.+?)\\*\\*\\s*[:\\-]?\\s*(.*)$"));
    static const QRegularExpression header =
        LessonFacetText::regex(QStringLiteral("^\\s*\\*\\*(.+?)\\*\\*\\s*:?\\s*$"));
    std::vector<TbItem> items;
    for (QString line : text.split(QLatin1Char('\n'))) {
        qsizetype end = line.size();
        while (end > 0 && LessonFacetText::isWhiteSpace(line[end - 1]))
            --end;
        line.truncate(end);
        if (LessonFacetText::isBlank(line))
            continue;
        const QString body = line.mid(LessonFacetText::leadingWhiteSpace(line));
        if (body.startsWith(QLatin1Char('-')) || body.startsWith(QLatin1Char('*'))) {
            if (const QRegularExpressionMatch m = tool.match(line); m.hasMatch()) {
                items.push_back({QStringLiteral("tool"), LessonFacetText::trim(m.captured(1)),
                                 withoutEmphasis(m.captured(2))});
                continue;
            }
        }
        if (const QRegularExpressionMatch m = header.match(line); m.hasMatch()) {
            items.push_back({QStringLiteral("header"), LessonFacetText::trim(m.captured(1)), QString()});
            continue;
        }
        items.push_back({QStringLiteral("note"), withoutEmphasis(LessonFacetText::trim(line)), QString()});
    }
    return items;
}

QString ToolboxView::_key(const QString& name) const {
    return m_level + QLatin1Char('|') + name;
}

std::optional<QString> ToolboxView::_exampleFor(const QString& name) const {
    const QString key = _key(name);
    if (const QString fetched = m_memory->examples.value(key); !fetched.isEmpty())
        return fetched;
    if (const QString sent = m_toolExamples.value(key); !sent.isEmpty())
        return sent;
    return std::nullopt;
}

void ToolboxView::toggleCard(int index) {
    if (m_expanded.contains(index)) {
        m_expanded.remove(index);
        rebuild();
        return;
    }
    m_expanded.insert(index);
    const std::vector<TbItem> items = _parse(m_text);
    if (index >= 0 && index < int(items.size()) && items[size_t(index)].kind == QLatin1String("tool"))
        _fetch(items[size_t(index)].text);
    rebuild();
}

void ToolboxView::_fetch(const QString& name) {
    const QString key = _key(name);
    if (_exampleFor(name) || m_memory->loading.contains(key))
        return;
    m_memory->loading.insert(key);
    m_memory->errors.remove(key);
    rebuild();
    fetchExample(name);
}

QCoro::Task<void> ToolboxView::fetchExample(QString name) {
    QPointer<ToolboxView> self(this);
    const std::shared_ptr<ToolboxMemory> memory = m_memory;
    const QString key = _key(name);
    std::optional<QString> example;
    std::optional<QString> failure;
    if (!m_backend) {
        failure = api::BackendSession::endedText();
    } else {
        try {
            example = co_await m_backend->client<MorvikApi>().toolExample(m_topicId, name, m_level);
        } catch (const std::exception& e) {
            failure = errorText(e);
        }
    }
    if (!self)
        co_return;
    if (example)
        memory->examples.insert(key, *example);
    if (failure)
        memory->errors.insert(key, *failure);
    memory->loading.remove(key);
    rebuild();
}

void ToolboxView::rebuild() {
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    const std::vector<TbItem> items = _parse(m_text);
    for (int i = 0; i < int(items.size()); ++i) {
        const TbItem& item = items[size_t(i)];
        if (item.kind == QLatin1String("header")) {
            column->addSpacing(10);
            QLabel* header = m_look.label(item.text, 15, QFont::Bold, m_look.primary(), content);
            header->setObjectName(QStringLiteral("toolboxHeader"));
            column->addWidget(header);
        } else if (item.kind == QLatin1String("note")) {
            QLabel* note = m_look.label(item.text, 13, QFont::Normal, m_look.hint(), content);
            note->setObjectName(QStringLiteral("toolboxNote"));
            column->addWidget(note);
        } else {
            column->addWidget(_toolTile(item, i, content));
        }
    }
    m_content = content;
    m_column->addWidget(content);
}

QWidget* ToolboxView::_toolTile(const TbItem& item, int index, QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("toolCard"));
    card->setProperty("tool", item.text);
    card->setStyleSheet(
        QStringLiteral("QFrame#toolCard{background:%1;border:1px solid %2;border-radius:10px;}")
            .arg(AppTheme::css(m_look.card()), AppTheme::css(m_look.divider())));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(10, 8, 10, 8);
    auto* head = new QWidget(card);
    head->setObjectName(QStringLiteral("toolHead"));
    auto* row = new QHBoxLayout(head);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(glyphLabel(kPuzzle, m_look.primary(), 20, head), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->addWidget(m_look.label(item.text, 14, QFont::DemiBold, m_look.text(), head));
    if (!item.description.isEmpty()) {
        QLabel* sub = m_look.label(item.description, 12, QFont::Normal, m_look.hint(), head);
        sub->setMaximumHeight(sub->fontMetrics().lineSpacing() * 3 + 2);
        texts->addWidget(sub);
    }
    row->addLayout(texts, 1);
    const std::optional<QString> example = _exampleFor(item.text);
    if (example) {
        QLabel* known = glyphLabel(kCheckCircle, m_look.primary(), 16, head);
        known->setObjectName(QStringLiteral("exampleKnown"));
        row->addWidget(known, 0, Qt::AlignVCenter);
    } else {
        QLabel* usage = m_look.label(QStringLiteral("Usage example"), 11, QFont::Normal, m_look.hint(), head);
        usage->setWordWrap(false);
        row->addWidget(usage, 0, Qt::AlignVCenter);
    }
    row->addSpacing(4);
    const bool expanded = m_expanded.contains(index);
    row->addWidget(glyphLabel(expanded ? kExpandLess : kExpandMore, m_look.hint(), 20, head), 0,
                   Qt::AlignVCenter);
    TapFilter::install(head, [this, index] { toggleCard(index); });
    column->addWidget(head);
    if (!expanded)
        return card;
    const QString key = _key(item.text);
    if (m_memory->loading.contains(key)) {
        auto* waiting = new QWidget(card);
        auto* line = new QHBoxLayout(waiting);
        line->setContentsMargins(30, 4, 0, 4);
        line->addWidget(m_look.spinner(14, waiting));
        line->addWidget(m_look.label(QStringLiteral("Generating a usage example…"), 12, QFont::Normal,
                                     m_look.hint(), waiting),
                        1);
        column->addWidget(waiting);
    } else if (m_memory->errors.contains(key)) {
        auto* failed = new QWidget(card);
        auto* line = new QHBoxLayout(failed);
        line->setContentsMargins(30, 4, 0, 4);
        QLabel* text =
            m_look.label(QStringLiteral("Could not generate an example: ") + m_memory->errors.value(key), 12,
                         QFont::Normal, m_look.error(), failed);
        text->setObjectName(QStringLiteral("exampleError"));
        line->addWidget(text, 1);
        QPushButton* retry = m_look.textButton(QStringLiteral("Retry"), failed);
        const QString name = item.text;
        connect(retry, &QPushButton::clicked, this, [this, name] { _fetch(name); });
        line->addWidget(retry);
        column->addWidget(failed);
    } else if (example) {
        auto* view = new LLMResponseWidget(*example, std::nullopt, card);
        view->setObjectName(QStringLiteral("exampleView"));
        column->addWidget(view);
    } else {
        column->addSpacing(4);
    }
    return card;
}

} // namespace ks::inline morvik

#include "moc_toolbox_view.cpp"
