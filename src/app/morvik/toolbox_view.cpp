/*
 * Turns a lesson's toolbox text into a column of headings, notes and expandable tool cards. The
 * text is parsed once, line by line, and an item's position in the result is the index its card
 * goes by in the set of open cards and in the card map. Opening a card asks the shared examples
 * object for that tool; its change signal comes back with a key, and the cards with that key are
 * redrawn. A redraw compares a short text describing the card's state with the one drawn last, so
 * an unchanged card keeps its widgets.
 */
#include "morvik/toolbox_view.h"

#include "morvik/tap_filter.h"
#include "morvik_state/lesson_facet_text.h"
#include "morvik_state/toolbox_examples.h"
#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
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

ToolboxView::ToolboxView(QString text, QString level, QMap<QString, QString> toolExamples,
                         ToolboxExamples& examples, bool dark, QWidget* parent)
    : QWidget(parent), m_text(std::move(text)), m_level(std::move(level)),
      m_toolExamples(std::move(toolExamples)), m_examples(&examples), m_look{dark} {
    setObjectName(QStringLiteral("toolboxView"));
    connect(&examples, &ToolboxExamples::changed, this, [this](const QString& key) {
        // The same tool can be listed twice and both cards then share one key, so the loop goes on
        // after a match. updateCard changes entries in place and neither adds nor removes any,
        // which keeps this iteration valid.
        for (auto it = m_cards.cbegin(); it != m_cards.cend(); ++it) {
            if (_key(it->tool) == key)
                updateCard(it.key());
        }
    });
    build();
}

std::vector<TbItem> ToolboxView::_parse(const QString& text) {
    // From "- **Git**: tracks *every* change" this captures "Git" and "tracks *every* change"; the
    // asterisks left in the description are removed afterwards.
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
        // A heading such as "**Editors**:" starts with an asterisk too. The tool pattern wants a
        // bullet and then two more asterisks, so it fails there and the line falls through to the
        // heading pattern.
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
        // What matches neither pattern is kept as a note, so no line with text is lost. "- plain
        // point" keeps its dash, while "* plain point" loses its bullet along with the other
        // asterisks.
        items.push_back({QStringLiteral("note"), withoutEmphasis(LessonFacetText::trim(line)), QString()});
    }
    return items;
}

QString ToolboxView::_key(const QString& name) const {
    return ToolboxExamples::key(m_level, name);
}

std::optional<QString> ToolboxView::_exampleFor(const QString& name) const {
    const QString key = _key(name);
    // The examples object belongs to the caller and may be deleted before this view is, hence the
    // check before each use.
    if (m_examples) {
        if (std::optional<QString> fetched = m_examples->example(key))
            return fetched;
    }
    if (const QString sent = m_toolExamples.value(key); !sent.isEmpty())
        return sent;
    return std::nullopt;
}

void ToolboxView::toggleCard(int index) {
    if (m_expanded.contains(index)) {
        m_expanded.remove(index);
        updateCard(index);
        return;
    }
    // The card is opened before the fetch: the changes the fetch reports then find it expanded and
    // put the loading line or the example into its body.
    m_expanded.insert(index);
    updateCard(index);
    if (m_cards.contains(index))
        _fetch(m_cards.value(index).tool);
}

void ToolboxView::_fetch(const QString& name) {
    // A known example is not asked for again, so closing and reopening a card costs no request.
    // After a failure there is no example, which lets Retry through.
    if (_exampleFor(name) || !m_examples)
        return;
    // The examples say when it starts and ends; the cards follow from there.
    m_examples->fetch(name, m_level);
}

void ToolboxView::setSentExamples(const QMap<QString, QString>& toolExamples) {
    if (toolExamples == m_toolExamples)
        return;
    m_toolExamples = toolExamples;
    for (auto it = m_cards.cbegin(); it != m_cards.cend(); ++it)
        updateCard(it.key());
}

void ToolboxView::build() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    const std::vector<TbItem> items = _parse(m_text);
    // The index counts headings and notes as well: after one heading and one note the first tool's
    // card has index 2.
    for (int i = 0; i < int(items.size()); ++i) {
        const TbItem& item = items[size_t(i)];
        if (item.kind == QLatin1String("header")) {
            column->addSpacing(10);
            QLabel* header = m_look.label(item.text, 15, QFont::Bold, m_look.primaryText(), this);
            header->setObjectName(QStringLiteral("toolboxHeader"));
            column->addWidget(header);
        } else if (item.kind == QLatin1String("note")) {
            QLabel* note = m_look.label(item.text, 13, QFont::Normal, m_look.hint(), this);
            note->setObjectName(QStringLiteral("toolboxNote"));
            column->addWidget(note);
        } else {
            column->addWidget(_toolTile(item, i, this));
        }
    }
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
        // At most three lines of the description show: with a line spacing of 15 px the limit is
        // 47 px.
        sub->setMaximumHeight(sub->fontMetrics().lineSpacing() * 3 + 2);
        texts->addWidget(sub);
    }
    row->addLayout(texts, 1);
    row->addSpacing(4);
    TapFilter::install(head, [this, index] { toggleCard(index); });
    column->addWidget(head);
    Card entry;
    entry.tool = item.text;
    entry.card = card;
    entry.headRow = row;
    // The entry must be in the map before updateCard runs, as that looks the card up by index and
    // adds its indicator and arrow.
    m_cards.insert(index, entry);
    updateCard(index);
    return card;
}

// The indicator, the arrow and the body follow the card's state; the card and its head (which
// may hold the focus) stay.
void ToolboxView::updateCard(int index) {
    const auto found = m_cards.find(index);
    if (found == m_cards.end() || !found->card || !found->headRow)
        return;
    Card& entry = *found;
    const QString key = _key(entry.tool);
    const std::optional<QString> example = _exampleFor(entry.tool);
    const bool expanded = m_expanded.contains(index);
    const bool loading = m_examples && m_examples->isLoading(key);
    const std::optional<QString> failure = m_examples ? m_examples->error(key) : std::nullopt;
    // Loading comes before an error and an error before an example, the same order in which
    // cardBody chooses what to show. The two must agree, or a card could be left alone although
    // its body should change.
    QString shown = expanded ? QStringLiteral("open") : QStringLiteral("closed");
    if (loading)
        shown += QStringLiteral("|loading");
    else if (failure)
        shown += QStringLiteral("|error|") + *failure;
    else if (example)
        shown += QStringLiteral("|example|") + *example;
    if (shown == entry.shown && entry.indicator)
        return;
    entry.shown = shown;

    QWidget* head = entry.headRow->parentWidget();
    // Taken before the old widgets are removed. The first time the row holds the icon, the texts
    // and a spacer, so 3 - 1 = 2 puts the indicator in front of the spacer; later its own index,
    // again 2, is used, and the arrow goes to the end.
    const int before = entry.indicator ? entry.headRow->indexOf(entry.indicator) : entry.headRow->count() - 1;
    for (QPointer<QWidget>* old : {&entry.indicator, &entry.arrow}) {
        if (*old) {
            entry.headRow->removeWidget(*old);
            (*old)->hide();
            (*old)->deleteLater();
        }
    }
    QWidget* indicator = nullptr;
    if (example) {
        indicator = glyphLabel(kCheckCircle, m_look.primary(), 16, head);
        indicator->setObjectName(QStringLiteral("exampleKnown"));
    } else {
        QLabel* usage = m_look.label(QStringLiteral("Usage example"), 11, QFont::Normal, m_look.hint(), head);
        usage->setWordWrap(false);
        indicator = usage;
    }
    entry.headRow->insertWidget(before, indicator, 0, Qt::AlignVCenter);
    QWidget* arrow = glyphLabel(expanded ? kExpandLess : kExpandMore, m_look.hintMark(), 20, head);
    entry.headRow->addWidget(arrow, 0, Qt::AlignVCenter);
    entry.indicator = indicator;
    entry.arrow = arrow;
    indicator->show();
    arrow->show();

    auto* column = static_cast<QVBoxLayout*>(entry.card->layout());
    if (entry.body) {
        column->removeWidget(entry.body);
        entry.body->hide();
        // The Retry button sits in this body and its click can lead here, so the body is deleted
        // only once control is back in the event loop.
        entry.body->deleteLater();
    }
    if (!expanded)
        return;
    QWidget* body = cardBody(entry.tool, example, entry.card);
    column->addWidget(body);
    body->show();
    entry.body = body;
}

QWidget* ToolboxView::cardBody(const QString& name, const std::optional<QString>& example, QWidget* parent) {
    const QString key = _key(name);
    auto* body = new QWidget(parent);
    auto* line = new QHBoxLayout(body);
    // The left inset of 30 is the head's 20 px icon plus its spacing of 10, which lines the
    // message up with the tool's name.
    line->setContentsMargins(30, 4, 0, 4);
    if (m_examples && m_examples->isLoading(key)) {
        body->setObjectName(QStringLiteral("exampleLoading"));
        line->addWidget(m_look.spinner(14, body));
        line->addWidget(m_look.label(QStringLiteral("Generating a usage example…"), 12, QFont::Normal,
                                     m_look.hint(), body),
                        1);
    } else if (const std::optional<QString> failure = m_examples ? m_examples->error(key) : std::nullopt) {
        QLabel* text = m_look.label(QStringLiteral("Could not generate an example: ") + *failure, 12,
                                    QFont::Normal, m_look.errorText(), body);
        text->setObjectName(QStringLiteral("exampleError"));
        line->addWidget(text, 1);
        QPushButton* retry = m_look.textButton(QStringLiteral("Retry"), body);
        connect(retry, &QPushButton::clicked, this, [this, name] { _fetch(name); });
        line->addWidget(retry);
    } else if (example) {
        line->setContentsMargins(0, 0, 0, 0);
        auto* view = new LLMResponseWidget(*example, std::nullopt, body);
        view->setObjectName(QStringLiteral("exampleView"));
        line->addWidget(view);
    } else {
        // An open card with nothing to tell yet gets an empty body, as between the tap and the
        // first change the examples report.
        line->setContentsMargins(0, 4, 0, 0);
    }
    return body;
}

} // namespace ks::inline morvik

#include "moc_toolbox_view.cpp"
