/*
 * Shows the learning tab as two pages of a stack: a list of courses and standalone topics, and a
 * page for one opened topic. The cubit's stateChanged signal calls rebuild, which keeps the open
 * topic's page up or redraws the list from the cubit's state and the panel's own sets of expanded
 * courses, loaded details, running generations and progress texts. List rows are compared by id
 * and signature, so what a row draws has to be part of its signature or be updated in place.
 * Clicks change the panel's state and call rebuild; the coroutines that talk to the backend check
 * that the panel still exists before they touch its members again.
 */
#include "morvik/morvik_panel.h"

#include "morvik/tap_filter.h"
#include "morvik/topic_content_viewer.h"
#include "morvik_state/morvik_api.h"
#include "morvik_state/morvik_cubit.h"
#include "shared/clock.h"
#include "shared/errors.h"
#include "shared/icon_glyphs.h"
#include "shared/shown_error.h"
#include "theme/app_theme.h"
#include "ui/elided_label.h"
#include "ui/glyph_label.h"
#include "ui/icon_button.h"
#include "ui/snack.h"
#include "workspace/tab_poller.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace ks::inline morvik {

namespace {
// With the limit below this allows at most 720000 / 4000 = 180 rounds; the requests made in each
// round lower that number.
constexpr int kJobPollMs = 4000;
// Twelve minutes. Reaching it ends only the waiting in _generate; no cancel request is sent for
// the job.
constexpr qint64 kGenerateLimitMs = 720'000;
constexpr int kStandardSnackMs = 4000;

namespace icon {
constexpr char16_t school = IconGlyph::school;
constexpr char16_t refresh = IconGlyph::refresh;
constexpr char16_t back = IconGlyph::arrowBack;
constexpr char16_t book = IconGlyph::book;
constexpr char16_t play = IconGlyph::playArrow;
constexpr char16_t hourglass = IconGlyph::hourglassEmpty;
constexpr char16_t add = IconGlyph::add;
constexpr char16_t expandMore = IconGlyph::expandMore;
constexpr char16_t expandLess = IconGlyph::expandLess;
} // namespace icon

// The host is a QPointer because coroutines call this after waits in which the window may have
// closed; the message is then dropped.
void snack(const QPointer<QWidget>& host, const QString& text, int ms, bool error = false) {
    if (host)
        Snack::show(host, text, ms, error);
}

// takeAt hands over the layout item but not its widget, so the item is deleted here and the widget
// separately. The widget goes through deleteLater because the call can come from a click on a
// button inside it, such as Retry. Hiding it first keeps it from being seen until then.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}
} // namespace

// Builds the frame that stays for the panel's lifetime: the header and an empty column for the
// list. The topic page is made only when a topic is opened.
MorvikPanel::MorvikPanel(MorvikCubit& cubit, LessonDeps deps, bool dark, QWidget* parent)
    : QWidget(parent), m_cubit(&cubit), m_deps(std::move(deps)), m_look{dark} {
    setObjectName(QStringLiteral("morvikPanel"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    outer->addWidget(m_stack);

    m_listPage = new QWidget(m_stack);
    auto* page = new QVBoxLayout(m_listPage);
    page->setContentsMargins(16, 12, 16, 0);
    page->setSpacing(8);
    auto* header = new QHBoxLayout();
    header->addWidget(glyphLabel(icon::school, m_look.primary(), 22, m_listPage));
    header->addWidget(
        m_look.label(QStringLiteral("Learning"), 18, QFont::DemiBold, m_look.text(), m_listPage));
    header->addStretch(1);
    auto* refresh = new IconButton(icon::refresh, QStringLiteral("Refresh"), m_listPage);
    refresh->setObjectName(QStringLiteral("morvikRefresh"));
    refresh->setColors(m_look.hintMark());
    connect(refresh, &QToolButton::clicked, this, [this] { fetch(); });
    header->addWidget(refresh);
    page->addLayout(header);
    m_listColumn = new QVBoxLayout();
    m_listColumn->setContentsMargins(0, 0, 0, 0);
    page->addLayout(m_listColumn, 1);
    m_stack->addWidget(m_listPage);

    // Without a cubit nothing is connected, and rebuildList shows the "Not signed in." error
    // instead.
    if (m_cubit)
        connect(m_cubit, &CubitBase::stateChanged, this, &MorvikPanel::rebuild);
    // Polls only while the tab is on screen; generation loops keep their own rhythm. Coming
    // back on screen it reads in its show event already.
    auto* poller = new TabPoller(this, 5000, [this] { _maybePoll(); });
    poller->setReadOnResume(false);
    // The signal reports only later changes, so the state the cubit already holds is drawn here.
    rebuild();
}

MorvikPanel::~MorvikPanel() = default;

TopicContentViewer* MorvikPanel::viewer() const {
    return m_viewer;
}

void MorvikPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored, and do not mean that the tab was selected.
    if (event->spontaneous())
        return;
    // Selecting the tab again refreshes it; the first show follows the holder's own load.
    if (m_shownOnce)
        fetch();
    // Set after the check, so the first show skips the fetch and each later one does it.
    m_shownOnce = true;
}

// Starts the request without waiting for it. The result comes back through stateChanged and
// rebuild.
void MorvikPanel::fetch() {
    if (m_cubit)
        m_cubit->_fetch();
}

// Refreshes only while something is being generated, so an idle tab causes no traffic. In the
// initial, loading and error states it does nothing.
void MorvikPanel::_maybePoll() {
    if (!m_cubit || !isVisible())
        return;
    const auto* loaded = std::get_if<MorvikLoaded>(&m_cubit->state());
    if (!loaded)
        return;
    const bool running = std::any_of(loaded->topics.begin(), loaded->topics.end(),
                                     [](const MorvikTopic& t) { return t.isGenerating(); });
    // The second test covers a generation started here whose topic the loaded list does not yet
    // show as running.
    if (running || !m_generating.isEmpty())
        fetch();
}

// The one entry point for redrawing. While a topic is open the list is left as it was; closeTopic
// clears the topic first and then calls this, which brings the list up to date.
void MorvikPanel::rebuild() {
    if (m_openTopic)
        showTopicPage();
    else
        rebuildList();
}

// Keeps a copy of the topic, so the open page does not depend on the cubit's list, which each
// fetch can replace. The callback runs before the page is built.
void MorvikPanel::_openTopic(const MorvikTopic& topic) {
    m_openTopic = topic;
    if (onOpenTopicChanged)
        onOpenTopicChanged(m_openTopic);
    rebuild();
}

// The topic has to be cleared before rebuild, which would otherwise go back to the topic page. The
// callback gets the empty optional as the sign that nothing is open.
void MorvikPanel::closeTopic() {
    m_openTopic.reset();
    if (onOpenTopicChanged)
        onOpenTopicChanged(m_openTopic);
    if (m_topicPage) {
        m_stack->removeWidget(m_topicPage);
        m_topicPage->hide();
        // The back button is a child of this page and its click handler is what runs here, so the
        // page must outlive the call.
        m_topicPage->deleteLater();
    }
    m_stack->setCurrentWidget(m_listPage);
    rebuild();
}

// Needs an open topic, since it dereferences m_openTopic unchecked. The answer is the course's
// title, or "Lessons" when the topic has no course id, the id is empty, the courses are not loaded
// or none of them matches.
QString MorvikPanel::backLabel() const {
    const MorvikTopic& topic = *m_openTopic;
    QString label = QStringLiteral("Lessons");
    if (m_cubit && topic.courseId && !topic.courseId->isEmpty()) {
        if (const auto* loaded = std::get_if<MorvikLoaded>(&m_cubit->state())) {
            for (const MorvikCourse& course : loaded->courses) {
                if (course.courseId == *topic.courseId)
                    label = course.title;
            }
        }
    }
    return label;
}

void MorvikPanel::showBackLabel() {
    if (!m_back)
        return;
    const QString label = backLabel();
    m_back->setToolTip(label);
    // The limit fits the button: 320 px of text, the 18 px icon and two paddings of 8 px make 354,
    // under the maximum width of 360. The tooltip carries the full title.
    m_back->setText(m_back->fontMetrics().elidedText(label, Qt::ElideRight, 320));
}

// Builds the page on the first call after a topic is opened. Later calls, one for each state
// change, only refresh the back label, so the viewer is not made anew while someone is reading.
void MorvikPanel::showTopicPage() {
    if (m_topicPage) {
        // A panel made while the courses still load (a new panel after a theme change) opens its
        // topic before the course's title is known: the label follows the holder once it is.
        showBackLabel();
        m_stack->setCurrentWidget(m_topicPage);
        return;
    }
    const MorvikTopic& topic = *m_openTopic;
    m_topicPage = new QWidget(m_stack);
    auto* column = new QVBoxLayout(m_topicPage);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* backRow = new QHBoxLayout();
    backRow->setContentsMargins(8, 4, 8, 4);
    auto* back = new QPushButton(m_topicPage);
    back->setObjectName(QStringLiteral("morvikBack"));
    back->setIcon(iconFromGlyph(icon::back, m_look.primary(), 18));
    back->setCursor(Qt::PointingHandCursor);
    back->setMaximumWidth(360);
    // Stored before showBackLabel, which returns at once when m_back is not set.
    m_back = back;
    showBackLabel();
    back->setStyleSheet(
        QStringLiteral("QPushButton{background:transparent;border:none;color:%1;padding:4px 8px;"
                       "font-weight:600;text-align:left;}QPushButton:hover,QPushButton:focus{"
                       "background:%2;border-radius:14px;}")
            .arg(AppTheme::css(m_look.primaryText()), AppTheme::css(m_look.primary(), 0.12)));
    connect(back, &QPushButton::clicked, this, [this] { closeTopic(); });
    backRow->addWidget(back);
    backRow->addStretch(1);
    column->addLayout(backRow);
    column->addWidget(m_look.divider(m_topicPage));
    m_viewer = new TopicContentViewer(topic.topicId, topic.title, m_look.dark, m_deps, m_topicPage);
    column->addWidget(m_viewer, 1);
    m_stack->addWidget(m_topicPage);
    m_stack->setCurrentWidget(m_topicPage);
}

// Works in two stages. It first names the kind of content the state calls for and replaces the
// content only when that kind changes; then, for a list, it brings the rows and cards up to date
// in place.
void MorvikPanel::rebuildList() {
    m_stack->setCurrentWidget(m_listPage);
    // A copy rather than a reference: a missing cubit is expressed as an error state made on the
    // spot, and the courses and topics read below stay put even if the cubit moves on.
    const MorvikState state =
        m_cubit ? m_cubit->state() : MorvikState(MorvikError{QStringLiteral("Not signed in.")});
    // The error text is part of the kind, so a new message replaces the page while the same
    // message again leaves it alone, with the focus on Retry if it was there.
    QString kind;
    if (std::holds_alternative<MorvikInitial>(state) || std::holds_alternative<MorvikLoading>(state))
        kind = QStringLiteral("loading");
    else if (const auto* error = std::get_if<MorvikError>(&state))
        kind = QStringLiteral("error:") + error->message;
    else if (const auto& loaded = std::get<MorvikLoaded>(state);
             loaded.courses.empty() && loaded.topics.empty())
        kind = QStringLiteral("empty");
    else
        kind = QStringLiteral("list");

    if (kind != m_listKind || !m_listContent) {
        clearLayout(m_listColumn);
        // These point into the content that was just cleared. Left filled, they would make
        // reconcile keep rows that are about to be deleted.
        m_rows.clear();
        m_cards.clear();
        m_rowsColumn.clear();
        m_listKind = kind;
        QWidget* content = nullptr;
        if (kind == QLatin1String("loading")) {
            content = new QWidget(m_listPage);
            auto* centre = new QVBoxLayout(content);
            centre->addStretch(1);
            centre->addWidget(m_look.spinner(36, content), 0, Qt::AlignHCenter);
            centre->addStretch(1);
        } else if (const auto* error = std::get_if<MorvikError>(&state)) {
            content = _error(error->message, m_listPage);
        } else if (kind == QLatin1String("empty")) {
            content = _empty(m_listPage);
        } else {
            auto* scroll = new QScrollArea(m_listPage);
            scroll->setObjectName(QStringLiteral("morvikList"));
            scroll->setWidgetResizable(true);
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
            scroll->viewport()->setAutoFillBackground(false);
            auto* inner = new QWidget(scroll);
            inner->setAutoFillBackground(false);
            auto* column = new QVBoxLayout(inner);
            column->setContentsMargins(0, 4, 4, 16);
            column->setSpacing(8);
            // Rows are inserted from index 0, which pushes this stretch down. It stays last and
            // holds a short list at the top.
            column->addStretch(1);
            scroll->setWidget(inner);
            m_scroll = scroll;
            m_rowsColumn = column;
            content = scroll;
        }
        m_listContent = content;
        m_listColumn->addWidget(content);
    }
    // The other kinds are complete as built; only the list has rows to compare.
    if (kind != QLatin1String("list") || !m_rowsColumn)
        return;

    // The list changes in place: rows by id, unchanged rows (and the focus and scroll position
    // with them) stay as they are.
    const auto& loaded = std::get<MorvikLoaded>(state);
    QWidget* inner = m_rowsColumn->parentWidget();
    std::vector<Row> rows;
    if (!loaded.courses.empty()) {
        // Section labels have an empty signature because their text is fixed: once made they stay
        // as long as their id is wanted.
        rows.push_back({QStringLiteral("label:courses"), QString(),
                        [this, inner] { return _sectionLabel(QStringLiteral("Courses"), inner); }});
        for (const MorvikCourse& course : loaded.courses) {
            // The signature is empty on purpose. Title, summary and inner rows are changed in
            // place by updateCard, so a new summary does not throw away the card and the rows
            // inside it.
            rows.push_back({QStringLiteral("course:") + course.courseId, QString(),
                            [this, course, inner] { return _courseCard(course, inner); }});
        }
        rows.push_back({QStringLiteral("gap"), QString(), [inner] {
                            auto* gap = new QWidget(inner);
                            gap->setFixedHeight(12);
                            return gap;
                        }});
    }
    const std::vector<MorvikTopic> standalone = loaded.standaloneTopics();
    if (!standalone.empty()) {
        rows.push_back({QStringLiteral("label:topics"), QString(),
                        [this, inner] { return _sectionLabel(QStringLiteral("Topics"), inner); }});
        for (const MorvikTopic& topic : standalone) {
            // Topics do carry a signature, since a tile has no update path: any visible change
            // means a new tile.
            rows.push_back({QStringLiteral("topic:") + topic.topicId, topicSignature(topic),
                            [this, topic, inner] { return _topicTile(topic, false, inner); }});
        }
    }
    reconcile(m_rowsColumn, 0, m_rows, rows);
    QSet<QString> courses;
    for (const MorvikCourse& course : loaded.courses)
        courses.insert(course.courseId);
    // Runs after reconcile, which may have dropped or made cards. A dropped card is only scheduled
    // for deletion, so its pointer can still be set; the test on the course id catches that case.
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (it->card && courses.contains(it.key()))
            ++it;
        else
            it = m_cards.erase(it);
    }
    // Cards made a moment ago by reconcile hold only their head, so they get their summary and
    // rows here too.
    for (const MorvikCourse& course : loaded.courses)
        updateCard(course, loaded.topics);
}

// Makes the layout from index `from` on match `rows`, reusing kept widgets. With a, b, c kept and
// a, c, d wanted, b is dropped, a stays, c has already moved up to index 1, and d is made and
// inserted at index 2. Ids must be unique within one call, because `kept` holds one widget for
// each id. Items before `from` are left alone, and items after the rows stay after them.
void MorvikPanel::reconcile(QVBoxLayout* layout, int from, QMap<QString, KeptRow>& kept,
                            const std::vector<Row>& rows) {
    QSet<QString> wanted;
    for (const Row& row : rows)
        wanted.insert(row.id);
    // Leaves the layout at once, so the index checks below count only living rows, while the
    // deletion waits for the event loop.
    auto drop = [layout](QWidget* w) {
        layout->removeWidget(w);
        w->hide();
        w->deleteLater();
    };
    for (auto it = kept.begin(); it != kept.end();) {
        // An entry whose widget is already gone is erased as well, so the loop below makes the row
        // again.
        if (it->widget && wanted.contains(it.key())) {
            ++it;
            continue;
        }
        if (it->widget)
            drop(it->widget);
        it = kept.erase(it);
    }
    // Goes from top to bottom, so at step i the places before from + i are final and one insertion
    // puts the row right.
    for (int i = 0; i < int(rows.size()); ++i) {
        const Row& row = rows[size_t(i)];
        auto found = kept.find(row.id);
        bool hadFocus = false;
        if (found != kept.end() && found->signature != row.signature) {
            // A row that shows something else is made anew; the focus it held goes to the new one.
            QWidget* focused = QApplication::focusWidget();
            // Has to be read before the drop, because hiding a widget takes the focus away from
            // it.
            hadFocus = focused && (focused == found->widget || found->widget->isAncestorOf(focused));
            drop(found->widget);
            kept.erase(found);
            found = kept.end();
        }
        if (found == kept.end()) {
            // Called only for rows that are new or changed; for the others the closure is thrown
            // away unused.
            QWidget* widget = row.make();
            found = kept.insert(row.id, KeptRow{widget, row.signature});
            layout->insertWidget(from + i, widget);
            // Focus that sat on a button inside the old row goes to the new row itself, and is not
            // restored if that row accepts none.
            if (hadFocus && widget->focusPolicy() != Qt::NoFocus)
                widget->setFocus();
        } else if (layout->indexOf(found->widget) != from + i) {
            layout->removeWidget(found->widget);
            layout->insertWidget(from + i, found->widget);
        }
    }
}

// Joins what _topicTile shows, so a change in any of these parts yields a new tile. Anything added
// to the tile must be added here, or the old tile stays on screen. Of the parts only the count is
// used, because the tile shows only their number.
QString MorvikPanel::topicSignature(const MorvikTopic& topic) const {
    const QString key = MorvikOutline::keyOf(topic);
    // The separator keeps neighbouring fields apart: without it the title "ab" with description
    // "c" would equal "a" with "bc". The "-" stands for no progress and differs from an empty
    // progress text.
    return QStringList{topic.title,
                       topic.description.value_or(QString()),
                       topic.status.value_or(QString()),
                       QString::number(topic.isGenerating()),
                       QString::number(topic.facetKeys.size()),
                       m_progress.value(key, QStringLiteral("-"))}
        .join(QLatin1Char('\x1f'));
}

// Repeats the matching done in _plannedTopicTile and records its outcome, so the two must be
// changed together. The id and title of the match are included because the View button opens that
// very topic.
QString MorvikPanel::plannedSignature(const QString& plannedTitle,
                                      const std::vector<MorvikTopic>& courseTopics) const {
    const QString key = MorvikOutline::_slug(plannedTitle);
    std::vector<const MorvikTopic*> candidates;
    for (const MorvikTopic& topic : courseTopics) {
        if (MorvikOutline::keyOf(topic) == key)
            candidates.push_back(&topic);
    }
    const MorvikTopic* match = MorvikOutline::bestMatch(candidates);
    const bool generating = m_generating.contains(key) || (match && match->isGenerating());
    const bool hasParts = match && !match->facetKeys.isEmpty();
    return QStringList{plannedTitle,
                       match ? match->topicId : QString(),
                       match ? match->title : QString(),
                       QString::number(generating),
                       QString::number(hasParts),
                       m_progress.value(key, QStringLiteral("-"))}
        .join(QLatin1Char('\x1f'));
}

QWidget* MorvikPanel::_sectionLabel(const QString& text, QWidget* parent) {
    QLabel* label = m_look.label(text.toUpper(), 11, QFont::DemiBold, m_look.hint(), parent);
    // Starts from the font that label() has set; a fresh QFont would lose its size and weight.
    QFont font = label->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    label->setFont(font);
    return label;
}

QWidget* MorvikPanel::_empty(QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("morvikEmpty"));
    auto* column = new QVBoxLayout(box);
    column->addStretch(1);
    column->addWidget(glyphLabel(icon::school, m_look.hintMark(), 64, box), 0, Qt::AlignHCenter);
    QLabel* title = m_look.label(QStringLiteral("No lessons yet"), 16, QFont::DemiBold, m_look.text(), box);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    QLabel* hint =
        m_look.label(QStringLiteral("Chat with the Morvik agent to plan a course or generate a topic, or "
                                    "select code files and ask it to explain them."),
                     13, QFont::Normal, m_look.hint(), box);
    hint->setAlignment(Qt::AlignCenter);
    // Limits the wrapped text to a readable column on a wide panel; the alignment below then
    // centres that column.
    hint->setMaximumWidth(420);
    column->addWidget(hint, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return box;
}

QWidget* MorvikPanel::_error(const QString& message, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("morvikError"));
    auto* column = new QVBoxLayout(box);
    column->addStretch(1);
    QLabel* text = m_look.label(QStringLiteral("Could not load learning content:\n") + message, 13,
                                QFont::Normal, m_look.text(), box);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    QPushButton* retry = m_look.filledButton(QStringLiteral("Retry"), box);
    retry->setObjectName(QStringLiteral("morvikRetry"));
    // Changes nothing on the page by itself. rebuildList replaces it once the cubit reports a
    // state of another kind.
    connect(retry, &QPushButton::clicked, this, [this] { fetch(); });
    column->addWidget(retry, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return box;
}

// For a lesson that can be opened already although more of it is still being made; _generatingChip
// serves those with nothing to open yet.
QWidget* MorvikPanel::_miniSpinner(QWidget* parent) {
    QWidget* ring = m_look.spinner(14, parent);
    ring->setToolTip(QStringLiteral("still generating the rest"));
    return ring;
}

// `key` is the slug under which _generate stores progress. The text is fixed once the chip is
// made: new progress alters the row's signature, and reconcile then builds a new tile with a new
// chip.
QWidget* MorvikPanel::_generatingChip(const QString& key, QWidget* parent) {
    auto* chip = new QWidget(parent);
    chip->setObjectName(QStringLiteral("generatingChip:") + key);
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(m_look.spinner(14, chip));
    const auto progress = m_progress.constFind(key);
    const QString text = progress == m_progress.constEnd() ? QStringLiteral("generating…")
                                                           : QStringLiteral("generating… ") + *progress;
    QLabel* label = m_look.label(text, 11, QFont::Normal, m_look.hint(), chip);
    label->setObjectName(QStringLiteral("generatingText"));
    // label() turns wrapping on; a chip has to stay on one line beside the title.
    label->setWordWrap(false);
    row->addWidget(label);
    return chip;
}

// The common row for planned titles and topics. `trailing` may be null, and an empty subtitle adds
// no second label.
QWidget* MorvikPanel::tile(char16_t glyph, const QColor& iconColor, const QString& title,
                           const QString& subtitle, QWidget* trailing, bool dense, QWidget* parent) {
    auto* row = new QFrame(parent);
    row->setObjectName(QStringLiteral("morvikTile"));
    row->setStyleSheet(QStringLiteral("QFrame#morvikTile{border-radius:8px;background:transparent;}"
                                      "QFrame#morvikTile:focus{background:%1;}")
                           .arg(AppTheme::css(m_look.primary(), 0.08)));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(8, dense ? 2 : 6, 8, dense ? 2 : 6);
    line->setSpacing(10);
    line->addWidget(glyphLabel(glyph, iconColor, dense ? 18 : 22, row), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(1);
    QLabel* titleLabel = m_look.label(title, dense ? 13 : 14, QFont::Normal, m_look.text(), row);
    titleLabel->setObjectName(QStringLiteral("tileTitle"));
    // Room for two lines of the wrapped title and 2 px to spare: a line spacing of 17 gives 36 px.
    // Longer titles are cut off there.
    titleLabel->setMaximumHeight(titleLabel->fontMetrics().lineSpacing() * 2 + 2);
    texts->addWidget(titleLabel);
    if (!subtitle.isEmpty()) {
        QLabel* sub = m_look.label(subtitle, 12, QFont::Normal, m_look.hint(), row);
        sub->setMaximumHeight(sub->fontMetrics().lineSpacing() * 2 + 2);
        texts->addWidget(sub);
    }
    line->addLayout(texts, 1);
    // Adding it to the layout also makes the row its parent, so a trailing widget made under
    // another parent is deleted together with the row.
    if (trailing)
        line->addWidget(trailing, 0, Qt::AlignVCenter);
    return row;
}

// Makes the card with its head only and registers it in m_cards under the course id. Summary,
// arrow direction and inner rows are left to updateCard, which rebuildList calls right after.
QWidget* MorvikPanel::_courseCard(const MorvikCourse& course, QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("courseCard"));
    card->setProperty("courseId", course.courseId);
    card->setStyleSheet(
        QStringLiteral("QFrame#courseCard{background:%1;border:1px solid %2;border-radius:10px;}")
            .arg(AppTheme::css(m_look.card()), AppTheme::css(m_look.divider())));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(8, 6, 8, 8);
    column->setSpacing(4);

    auto* head = new QWidget(card);
    head->setObjectName(QStringLiteral("courseHead"));
    auto* headRow = new QHBoxLayout(head);
    headRow->setContentsMargins(4, 4, 4, 4);
    headRow->setSpacing(10);
    headRow->addWidget(glyphLabel(icon::book, m_look.primary(), 22, head), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    QLabel* title = m_look.label(course.title, 14, QFont::DemiBold, m_look.text(), head);
    texts->addWidget(title);
    QLabel* summary = m_look.label(QString(), 12, QFont::Normal, m_look.hint(), head);
    summary->setMaximumHeight(summary->fontMetrics().lineSpacing() * 2 + 2);
    // Stays hidden until updateCard finds a text. For a course with no summary the comparison
    // there is empty against empty, so the label remains hidden and takes no space.
    summary->hide();
    texts->addWidget(summary);
    headRow->addLayout(texts, 1);
    QLabel* arrow = glyphLabel(icon::expandMore, m_look.hintMark(), 20, head);
    headRow->addWidget(arrow);
    const QString courseId = course.courseId;
    // Captures the id by value, since `course` is a reference that does not outlive this call. The
    // first expansion asks for the detail, and the rebuild shows a spinner until it arrives; a
    // detail already stored is used again without a request.
    TapFilter::install(head, [this, courseId] {
        if (m_expanded.contains(courseId)) {
            m_expanded.remove(courseId);
        } else {
            m_expanded.insert(courseId);
            if (!m_courseDetails.contains(courseId))
                _loadCourseDetail(courseId);
        }
        rebuild();
    });
    column->addWidget(head);
    Card entry;
    entry.card = card;
    entry.head = head;
    entry.arrow = arrow;
    entry.title = title;
    entry.summary = summary;
    // Replaces any older entry for this id, along with its record of rows that belonged to the
    // previous card.
    m_cards.insert(courseId, entry);
    return card;
}

// Brings an existing card in line with the course and the topics. Each part is compared before it
// is set, so a poll that brings no news leaves the widgets untouched.
void MorvikPanel::updateCard(const MorvikCourse& course, const std::vector<MorvikTopic>& topics) {
    const auto found = m_cards.find(course.courseId);
    if (found == m_cards.end() || !found->card)
        return;
    Card& entry = *found;
    QWidget* card = entry.card;
    if (entry.title && entry.title->text() != course.title)
        entry.title->setText(course.title);
    const QString summary = course.summary.value_or(QString());
    if (entry.summary && entry.summary->text() != summary) {
        entry.summary->setText(summary);
        entry.summary->setVisible(!summary.isEmpty());
    }
    const bool expanded = m_expanded.contains(course.courseId);
    // The arrow is replaced only when the card really opened or closed. The new label takes the
    // old one's place in the head's layout.
    if (expanded != entry.expanded && entry.arrow && entry.head) {
        // The cast relies on _courseCard giving the head a QHBoxLayout.
        auto* headRow = static_cast<QHBoxLayout*>(entry.head->layout());
        QLabel* arrow =
            glyphLabel(expanded ? icon::expandLess : icon::expandMore, m_look.hintMark(), 20, entry.head);
        headRow->replaceWidget(entry.arrow, arrow);
        entry.arrow->hide();
        entry.arrow->deleteLater();
        entry.arrow = arrow;
        // A child made after its parent became visible starts out hidden.
        arrow->show();
    }
    entry.expanded = expanded;

    // Left empty for a collapsed card, so reconcile removes everything below the head.
    std::vector<Row> rows;
    if (expanded) {
        std::vector<MorvikTopic> courseTopics;
        for (const MorvikTopic& topic : topics) {
            if (topic.courseId && *topic.courseId == course.courseId)
                courseTopics.push_back(topic);
        }
        const auto detail = m_courseDetails.constFind(course.courseId);
        const std::vector<MorvikModule> modules = detail == m_courseDetails.constEnd()
                                                      ? std::vector<MorvikModule>()
                                                      : MorvikOutline::_parseOutline(detail->outlineYaml);
        // No stored detail means it is still on its way, so the spinner is shown even if topics of
        // this course are known. An empty outline is a different case: then the course's topics
        // are listed, or the notice if there are none.
        if (detail == m_courseDetails.constEnd()) {
            rows.push_back({QStringLiteral("spinner"), QString(), [this, card] {
                                auto* box = new QWidget(card);
                                auto* line = new QHBoxLayout(box);
                                line->setContentsMargins(0, 0, 0, 0);
                                line->addStretch(1);
                                line->addWidget(m_look.spinner(18, box));
                                line->addStretch(1);
                                return box;
                            }});
        } else if (modules.empty() && courseTopics.empty()) {
            rows.push_back({QStringLiteral("none"), QString(), [this, card] {
                                QLabel* none = m_look.label(QStringLiteral("No topics in this course yet."),
                                                            12, QFont::Normal, m_look.hint(), card);
                                none->setContentsMargins(36, 4, 4, 4);
                                return none;
                            }});
        } else {
            // Collects the slugs of the planned titles, so that a topic already represented by its
            // planned tile is not listed a second time below the modules.
            QSet<QString> plannedKeys;
            for (int m = 0; m < int(modules.size()); ++m) {
                const MorvikModule& module = modules[size_t(m)];
                const QString title = module.title;
                // The id is the module's position and the title is its signature: two modules with
                // the same title stay separate rows, and a renamed module gets a new label in the
                // same place.
                rows.push_back({QStringLiteral("module:%1").arg(m), title, [this, title, card] {
                                    QLabel* label =
                                        m_look.label(title, 12, QFont::DemiBold, m_look.hint(), card);
                                    label->setContentsMargins(8, 6, 4, 0);
                                    return label;
                                }});
                for (int p = 0; p < module.plannedTitles.size(); ++p) {
                    const QString planned = module.plannedTitles[p];
                    plannedKeys.insert(MorvikOutline::_slug(planned));
                    // Also named by position: "planned:0:2" is the third title of the first
                    // module. If the outline puts another title there, the signature differs and
                    // the tile is remade.
                    rows.push_back({QStringLiteral("planned:%1:%2").arg(m).arg(p),
                                    plannedSignature(planned, courseTopics),
                                    [this, course, planned, courseTopics, card] {
                                        return _plannedTopicTile(course, planned, courseTopics, card);
                                    }});
                }
            }
            // Topics that match no planned title follow after all the modules, in the order of the
            // loaded list.
            for (const MorvikTopic& topic : courseTopics) {
                if (plannedKeys.contains(MorvikOutline::keyOf(topic)))
                    continue;
                rows.push_back({QStringLiteral("topic:") + topic.topicId, topicSignature(topic),
                                [this, topic, card] { return _topicTile(topic, true, card); }});
            }
        }
    }
    // Starts at 1 because index 0 is the card's head. The cast relies on the QVBoxLayout set in
    // _courseCard.
    reconcile(static_cast<QVBoxLayout*>(card->layout()), 1, entry.rows, rows);
}

// Finds the topic that belongs to a planned title by comparing slugs and chooses the controls from
// two facts, whether it is being generated and whether it has parts. Both give a spinner with
// View, generating alone the chip, parts alone View, and neither gives Generate.
QWidget* MorvikPanel::_plannedTopicTile(const MorvikCourse& course, const QString& plannedTitle,
                                        const std::vector<MorvikTopic>& courseTopics, QWidget* parent) {
    const QString key = MorvikOutline::_slug(plannedTitle);
    std::vector<const MorvikTopic*> candidates;
    for (const MorvikTopic& topic : courseTopics) {
        if (MorvikOutline::keyOf(topic) == key)
            candidates.push_back(&topic);
    }
    const MorvikTopic* match = MorvikOutline::bestMatch(candidates);
    // m_generating bridges the time between the click on Generate and the moment the loaded topic
    // itself reports that it is running.
    const bool generating = m_generating.contains(key) || (match && match->isGenerating());
    const bool hasParts = match && !match->facetKeys.isEmpty();
    // `match` points into the caller's vector, which is gone by the time someone clicks, so the
    // handlers get a copy.
    const std::optional<MorvikTopic> opened = match ? std::optional<MorvikTopic>(*match) : std::nullopt;

    auto* trailing = new QWidget(parent);
    auto* row = new QHBoxLayout(trailing);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto viewButton = [&] {
        QPushButton* view = m_look.textButton(QStringLiteral("View"), trailing);
        view->setObjectName(QStringLiteral("view:") + key);
        // Dereferenced without a check: this button is made only when hasParts is true, and that
        // requires a match.
        connect(view, &QPushButton::clicked, this, [this, opened] { _openTopic(*opened); });
        return view;
    };
    if (generating && hasParts) {
        row->addWidget(_miniSpinner(trailing));
        row->addWidget(viewButton());
    } else if (generating) {
        row->addWidget(_generatingChip(key, trailing));
    } else if (hasParts) {
        row->addWidget(viewButton());
    } else {
        QPushButton* generate = m_look.textButton(QStringLiteral("Generate"), trailing);
        generate->setObjectName(QStringLiteral("generate:") + key);
        // Copied for the click handler, which runs long after the reference parameter has ended.
        const MorvikCourse target = course;
        connect(generate, &QPushButton::clicked, this,
                [this, target, plannedTitle] { _generate(target, plannedTitle); });
        row->addWidget(generate);
    }
    // Parts come before generating, so a lesson that is half done but can be opened shows the play
    // mark instead of the hourglass.
    const char16_t glyph = hasParts ? icon::play : generating ? icon::hourglass : icon::add;
    QWidget* tileWidget = tile(glyph, hasParts ? m_look.primary() : m_look.hintMark(), plannedTitle,
                               QString(), trailing, true, parent);
    tileWidget->setObjectName(QStringLiteral("planned:") + key);
    if (hasParts)
        TapFilter::install(tileWidget, [this, opened] { _openTopic(*opened); });
    return tileWidget;
}

// Draws an existing topic. With parts it shows their number, next to a small spinner while more
// are being made; without parts it shows the chip or "failed". A failed topic that has parts shows
// their count, because the status is read only when there are none.
QWidget* MorvikPanel::_topicTile(const MorvikTopic& topic, bool dense, QWidget* parent) {
    const bool running = topic.isGenerating();
    const bool hasParts = !topic.facetKeys.isEmpty();
    QWidget* trailing = nullptr;
    auto partsLabel = [&](QWidget* into) {
        QLabel* parts = m_look.label(QStringLiteral("%1 parts").arg(topic.facetKeys.size()), 11,
                                     QFont::Normal, m_look.hint(), into);
        parts->setWordWrap(false);
        return parts;
    };
    if (running && hasParts) {
        trailing = new QWidget(parent);
        auto* row = new QHBoxLayout(trailing);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(_miniSpinner(trailing));
        row->addWidget(partsLabel(trailing));
    } else if (running) {
        trailing = _generatingChip(MorvikOutline::keyOf(topic), parent);
    } else if (!hasParts) {
        if (topic.status && *topic.status == QLatin1String("failed")) {
            QLabel* failed =
                m_look.label(QStringLiteral("failed"), 11, QFont::DemiBold, m_look.errorText(), parent);
            failed->setWordWrap(false);
            trailing = failed;
        } else {
            // Without parts, any status other than "failed" is shown as still generating.
            trailing = _generatingChip(MorvikOutline::keyOf(topic), parent);
        }
    } else {
        trailing = partsLabel(parent);
    }
    QWidget* row =
        tile(hasParts ? icon::play : icon::hourglass, hasParts ? m_look.primary() : m_look.hintMark(),
             topic.title, topic.description.value_or(QString()), trailing, dense, parent);
    row->setObjectName(QStringLiteral("topicTile:") + topic.topicId);
    // A topic without parts gets no tap handler, so its tile cannot open an empty viewer.
    if (hasParts) {
        const MorvikTopic opened = topic;
        TapFilter::install(row, [this, opened] { _openTopic(opened); });
    }
    return row;
}

// The id is taken by value because the coroutine goes on after the caller's arguments are gone.
// Needs a backend, which is dereferenced at once.
QCoro::Task<void> MorvikPanel::_loadCourseDetail(QString courseId) {
    QPointer<MorvikPanel> self(this);
    MorvikApi& api = MorvikApi::of(*m_deps.backend);
    std::optional<MorvikCourse> course;
    try {
        course = co_await api.getCourse(courseId);
    } catch (const std::exception&) {
        // The card keeps its spinner; collapsing and expanding it again asks again.
    }
    // The panel may have been deleted while the request was out; from here on its members are used
    // again.
    if (!self)
        co_return;
    // An empty answer stores nothing, so the course still counts as not loaded and the next
    // expansion asks again.
    if (course)
        m_courseDetails.insert(courseId, *course);
    rebuild();
}

// An empty result means "nothing new", whether there was no status or the request failed;
// _generate treats both alike. No member is used after the wait, so the coroutine can still finish
// and report when the panel has gone in the meantime.
QCoro::Task<std::optional<MorvikJobReport>> MorvikPanel::_pollJob(QString jobId) {
    MorvikApi& api = MorvikApi::of(*m_deps.backend);
    try {
        const std::optional<Json> status = co_await api.jobStatus(jobId);
        if (!status)
            co_return std::nullopt;
        co_return MorvikOutline::jobReport(*status);
    } catch (const std::exception&) {
        // One failed poll changes nothing: the loop asks again.
        co_return std::nullopt;
    }
}

// Starts the generation of one planned topic and follows it until its lesson is complete, the job
// fails, the time limit passes, or the panel or cubit goes away. The arguments are copies because
// the tile that supplied them is replaced as soon as the first rebuild runs.
QCoro::Task<void> MorvikPanel::_generate(MorvikCourse course, QString plannedTitle) {
    QPointer<MorvikPanel> self(this);
    // Taken now because a deleted panel can no longer name its window, and failures are still
    // reported there afterwards.
    QPointer<QWidget> host = window();
    QPointer<MorvikCubit> cubit = m_cubit;
    MorvikApi& api = MorvikApi::of(*m_deps.backend);
    const QString key = MorvikOutline::_slug(plannedTitle);
    // Set before the first wait, so the tile trades its Generate button for the chip at once and a
    // second click is not offered.
    m_generating.insert(key);
    rebuild();

    std::optional<QString> jobId;
    std::optional<QString> failure;
    const QString projectId = course.projectId.value_or(QStringLiteral("__default__"));
    try {
        const Json reply = co_await api.generateTopic(projectId, course.courseId, plannedTitle, plannedTitle,
                                                      course.summary);
        const auto id = reply.find("jobId");
        // A missing or null id is accepted: the job is then not polled, and only the topic list
        // tells when the lesson is done. An id of another type is refused rather than converted.
        if (id != reply.end() && !id->is_null()) {
            if (!id->is_string())
                throw FormatException(QStringLiteral("jobId is not a text"));
            jobId = json::toQString(id->get<std::string>());
        }
    } catch (const std::exception& e) {
        failure = shownErrorText(e);
    }
    if (failure) {
        // The mark is taken off only if the panel is still there, which brings the Generate button
        // back. The message goes to the window in either case.
        if (self) {
            m_generating.remove(key);
            rebuild();
        }
        snack(host, QStringLiteral("Generation failed: ") + *failure, kStandardSnackMs, true);
        co_return;
    }
    snack(host, QStringLiteral("Generating lesson…"), 2000);

    const qint64 deadline = Clock::instance().nowMs() + kGenerateLimitMs;
    bool done = false;
    // Each round waits, refreshes the list, looks for the finished lesson, and only then asks
    // about the job. A complete lesson therefore ends the loop even if the job would report a
    // failure.
    while (Clock::instance().nowMs() < deadline) {
        co_await Clock::instance().delay(kJobPollMs);
        // Checked after each wait, because the panel or the cubit can be deleted during any of
        // them.
        if (!self || !cubit)
            co_return;
        co_await cubit->_fetch();
        if (!self || !cubit)
            co_return;
        if (const auto* loaded = std::get_if<MorvikLoaded>(&cubit->state())) {
            // The topic is recognised by its slug, the same key the planned tile uses. If the
            // cubit is in another state, such as an error, `done` stays false and the loop goes
            // on.
            done = std::any_of(loaded->topics.begin(), loaded->topics.end(), [&](const MorvikTopic& t) {
                return MorvikOutline::keyOf(t) == key && t.isComplete();
            });
        }
        if (done)
            break;
        if (!jobId)
            continue;
        const std::optional<MorvikJobReport> report = co_await _pollJob(*jobId);
        // The panel went away during the poll. A failure that has just arrived is still shown, as
        // nothing else here would report it; the members are not touched.
        if (!self) {
            if (report && report->failure)
                snack(host, *report->failure, 10000, true);
            co_return;
        }
        if (report && report->progress) {
            // The progress text is part of the row signatures, so this rebuild remakes the tile
            // with the new text.
            m_progress.insert(key, *report->progress);
            rebuild();
        }
        // No answer, or one without a failure, leads to another round. The job's report cannot end
        // the loop as a success; only a complete topic does that.
        if (!report || !report->failure)
            continue;
        // Both marks go before the rebuild, so the tile is drawn from the topic's own state again.
        m_generating.remove(key);
        m_progress.remove(key);
        rebuild();
        snack(host, *report->failure, 10000, true);
        co_return;
    }
    if (!self)
        co_return;
    // Reached when the lesson is complete and also when time runs out. After a timeout the tile
    // follows the loaded topic alone, and _maybePoll keeps refreshing as long as that topic says
    // it is generating.
    m_generating.remove(key);
    m_progress.remove(key);
    rebuild();
    // False here means that the deadline passed, which is not reported as an error because the job
    // may still finish.
    if (!done)
        snack(host,
              QStringLiteral("Still generating — this is taking longer than usual. Refresh in a moment to "
                             "see the lesson."),
              8000);
}

} // namespace ks::inline morvik

#include "moc_morvik_panel.cpp"
