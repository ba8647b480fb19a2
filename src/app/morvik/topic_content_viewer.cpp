/*
 * Shows one lesson: a list of its facets, a choice of level, and the text, tools or diagram of the
 * chosen facet at that level. A fetched topic replaces the one held, and rebuild() brings the
 * screen in line with it, switching between a message page and the lesson page. Rows and views
 * remember what they were built from, so a poll that brings nothing new leaves focus, scroll
 * position and divider alone. Methods that wait for the backend go on only if the object they need
 * is still there. Facets and requests can be handed to the chat, and the lesson saved as Markdown.
 */
#include "morvik/topic_content_viewer.h"

#include "chat_state/chat_cubit.h"
#include "chat_state/chat_repository.h"
#include "chat_state/outgoing_drafts.h"
#include "morvik/lesson_download_sheet.h"
#include "morvik/tap_filter.h"
#include "morvik/toolbox_view.h"
#include "morvik_state/lesson_facet_text.h"
#include "morvik_state/lesson_handoff.h"
#include "morvik_state/morvik_api.h"
#include "morvik_state/toolbox_examples.h"
#include "shared/app_services.h"
#include "shared/clock.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/external_url.h"
#include "shared/host_path.h"
#include "shared/icon_glyphs.h"
#include "shared/shown_error.h"
#include "theme/app_theme.h"
#include "theme/fixed_colours.h"
#include "transcript/llm_response_widget.h"
#include "ui/glyph_label.h"
#include "ui/host_pickers.h"
#include "ui/icon_button.h"
#include "ui/snack.h"
#include "widgets/mermaid_renderer.h"
#include "widgets/resizable_split.h"
#include "workspace/tab_poller.h"
#include "workspace/workspace_files.h"

#include <QApplication>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QDrag>
#include <QFontMetrics>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QSaveFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <algorithm>

namespace ks::inline morvik {

namespace {

// A level of the lesson: the chosen one is set in a heavier weight, so each asks for the room
// its label takes in that weight, and choosing it cuts nothing.
class LessonLevelButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    // A label 60 px wide in the normal weight and 64 px in the heavy one makes the hint 4 px
    // wider. DemiBold is weight 600, the same as the font-weight the checked state gets in
    // buildLessonPage, so the two have to change together.
    QSize sizeHint() const override {
        QSize size = QPushButton::sizeHint();
        QFont heavy = font();
        heavy.setWeight(QFont::DemiBold);
        size.rwidth() += std::max(0, QFontMetrics(heavy).horizontalAdvance(text()) -
                                         fontMetrics().horizontalAdvance(text()));
        return size;
    }
    // With the hint as the minimum too, a layout short of room cannot squeeze the button below its
    // label.
    QSize minimumSizeHint() const override { return sizeHint(); }
};

// The lesson's bar: the level choice on the left and the actions on the right, or the actions on
// a line of their own below the choice where the pane is too narrow for both (a side panel
// opened beside the lesson), rather than either of them cut.
class LessonBar : public QWidget {
public:
    LessonBar(QWidget* levels, QWidget* actions, QWidget* parent)
        : QWidget(parent), m_levels(levels), m_actions(actions),
          m_box(new QBoxLayout(QBoxLayout::LeftToRight, this)) {
        m_box->setContentsMargins(12, 6, 12, 6);
        m_box->setSpacing(6);
        // Adding the two boxes to the layout makes them children of the bar. Their alignments also
        // hold when they are stacked: the levels stay left and the actions right.
        m_box->addWidget(levels, 0, Qt::AlignLeft);
        m_box->addStretch(1);
        m_box->addWidget(actions, 0, Qt::AlignRight);
    }
    // Only the wider of the two counts. With levels of 300 px and actions of 180 px the minimum is
    // 300 + 24 = 324 px, so the pane can become narrow enough for the stacked form; the sum of
    // both would stop it before that.
    QSize minimumSizeHint() const override {
        const QMargins m = m_box->contentsMargins();
        return {std::max(m_levels->sizeHint().width(), m_actions->sizeHint().width()) + m.left() + m.right(),
                m_box->minimumSize().height()};
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        const QMargins m = m_box->contentsMargins();
        // With the same 300 and 180 px the bar stays on one line from 300 + 6 + 180 + 24 = 510 px
        // upwards.
        const int oneLine = m_levels->sizeHint().width() + m_box->spacing() + m_actions->sizeHint().width() +
                            m.left() + m.right();
        const auto direction = width() >= oneLine ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        // Setting the direction invalidates the layout, so it is done only when the direction
        // really changes and not on every step of a resize.
        if (m_box->direction() != direction)
            m_box->setDirection(direction);
    }

private:
    QWidget* m_levels;
    QWidget* m_actions;
    QBoxLayout* m_box;
};

constexpr int kPollMs = 4000;
constexpr int kNavWidth = 184;
// The room the lesson area needs, beside the facet list, before text and diagram are put next to
// each other; see wantsSplit.
constexpr int kSplitWidth = 720;
constexpr int kTopicContentViewerStandardSnackMs = 4000;
const QString kDraftMime = QStringLiteral("application/x-ks-attachment-draft");

namespace icon {
constexpr char16_t download = IconGlyph::fileDownload;
constexpr char16_t chat = IconGlyph::chatBubbleOutline;
constexpr char16_t addComment = IconGlyph::addComment;
constexpr char16_t waiting = IconGlyph::hourglassEmpty;
constexpr char16_t info = IconGlyph::info;
constexpr char16_t link = IconGlyph::link;
constexpr char16_t file = IconGlyph::insertDriveFile;
constexpr char16_t openInNew = IconGlyph::openInNew;
constexpr char16_t brokenImage = IconGlyph::brokenImage;
constexpr char16_t autoFix = IconGlyph::autoFixHigh;
} // namespace icon

void dropLater(QWidget* w) {
    // Callers often run inside a click on the very widget they drop, so it is hidden now and
    // deleted from the event loop. They take it out of its layout themselves first.
    if (!w)
        return;
    w->hide();
    w->deleteLater();
}

// A diagram with the banner that offers its repair laid over its top edge.
class DiagramPane : public QWidget {
public:
    DiagramPane(MermaidRenderer* renderer, QWidget* banner, QWidget* parent)
        : QWidget(parent), m_renderer(renderer), m_banner(banner) {
        // Both widgets arrive without a parent and belong to the pane from here on. The banner is
        // raised because it overlaps the renderer.
        renderer->setParent(this);
        banner->setParent(this);
        banner->raise();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        m_renderer->setGeometry(rect());
        // The banner is not in a layout, so it has to be placed again at each new width; its
        // height depends on that width.
        placeBanner(m_banner, width());
    }

public:
    // The banner spans the pane, 8 px in; in a narrow pane its text wraps, so the banner grows
    // taller rather than cutting the message off behind the button.
    static void placeBanner(QWidget* banner, int paneWidth) {
        // A pane of 500 px gives a banner of 484 px; a pane narrower than 16 px gives 0 and not a
        // negative width.
        const int w = std::max(0, paneWidth - 16);
        const int h = banner->hasHeightForWidth() ? banner->heightForWidth(w) : banner->sizeHint().height();
        banner->setGeometry(8, 8, w, std::max(h, banner->minimumSizeHint().height()));
    }

private:
    MermaidRenderer* m_renderer;
    QWidget* m_banner;
};

std::function<Qt::DropAction(QDrag*)>& dragRunner() {
    // One replacement for running a drag, shared by all rows of the process. While it is empty,
    // startDrag runs the real drag.
    static std::function<Qt::DropAction(QDrag*)> run;
    return run;
}

// Drags a facet entry onto the chat composer as an attachment. The attachment is made when
// the drag starts, from the level shown then: the row outlives level changes and refreshes.
class FacetDragFilter : public QObject {
public:
    FacetDragFilter(QWidget* row, std::function<std::optional<AttachmentDraft>()> draft,
                    std::function<QWidget*()> chip)
        : QObject(row), m_row(row), m_draft(std::move(draft)), m_chip(std::move(chip)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) {
            m_pressAt = static_cast<QMouseEvent*>(event)->position().toPoint();
        } else if (event->type() == QEvent::MouseMove && m_pressAt) {
            const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
            // With a drag distance of 10, a press at (5, 5) and a move to (9, 12) gives 4 + 7 = 11
            // and starts the drag; a smaller move still counts as part of a click.
            if ((at - *m_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
                // Forgotten before the drag begins, so that further moves of the same press do not
                // start a second one.
                m_pressAt.reset();
                const std::optional<AttachmentDraft> draft = m_draft();
                if (!draft)
                    return false;
                startDrag(*draft);
                return true;
            }
        } else if (event->type() == QEvent::MouseButtonRelease) {
            m_pressAt.reset();
        }
        // Presses, short moves and releases are only watched here and go on to the row.
        return false;
    }

private:
    void startDrag(const AttachmentDraft& draft) {
        auto* mime = new QMimeData();
        Json body = Json::object();
        body["fileName"] = json::toStd(draft.fileName);
        body["contentType"] = json::toStd(draft.contentType);
        body["content"] = json::toStd(draft.content);
        body["encoding"] = json::toStd(draft.encoding);
        // The JSON under the private type carries the whole attachment with its name and encoding.
        // The plain text beside it serves drop targets that know nothing of that type.
        mime->setData(kDraftMime, json::dump(body));
        mime->setText(draft.content);
        // The row can be deleted while the drag runs, and this filter with it. After the drag only
        // this local pointer is used and no member.
        QPointer<QWidget> row = m_row;
        auto* drag = new QDrag(m_row);
        drag->setMimeData(mime);
        if (QWidget* chip = m_chip()) {
            chip->adjustSize();
            // The pixmap is a copy of what the chip looks like, so the chip itself is no longer
            // needed once it has been grabbed.
            drag->setPixmap(chip->grab());
            drag->setHotSpot(QPoint(0, 0));
            chip->deleteLater();
        }
        auto* faded = new QGraphicsOpacityEffect(m_row);
        faded->setOpacity(0.4);
        m_row->setGraphicsEffect(faded);
        // The drag runs an event loop of its own: refreshes land meanwhile, and leave this row be.
        if (const auto& run = dragRunner())
            run(drag);
        else
            drag->exec(Qt::CopyAction);
        // Taking the effect away also deletes it, as the row owns it, and the row is back at full
        // strength.
        if (row)
            row->setGraphicsEffect(nullptr);
    }

    QWidget* m_row;
    std::function<std::optional<AttachmentDraft>()> m_draft;
    std::function<QWidget*()> m_chip;
    std::optional<QPoint> m_pressAt;
};

// Puts a scroll area back at `value` once its content is tall enough again: content laid out
// anew grows on a later pass.
void keepScroll(QScrollArea* scroll, int value) {
    if (!scroll || value <= 0)
        return;
    QScrollBar* bar = scroll->verticalScrollBar();
    // The bar limits the value to its current maximum, so reading it back tells whether the
    // content is tall enough already.
    bar->setValue(value);
    if (bar->value() == value)
        return;
    // Both connections below hang on this object, so deleting it ends them together. For a wanted
    // 600 with a maximum of 250 the bar stands at 250 at first; when the range grows to 900 it is
    // set to 600 and the waiting ends. As a child of the bar the object also goes with the scroll
    // area.
    auto* once = new QObject(bar);
    QObject::connect(bar, &QScrollBar::rangeChanged, once, [bar, once, value](int, int max) {
        bar->setValue(value);
        if (max >= value)
            once->deleteLater();
    });
    // The reader scrolling takes over.
    QObject::connect(bar, &QAbstractSlider::actionTriggered, once, [once] { once->deleteLater(); });
}

// Replaces what `slot` holds with `content` (none: empty), the new first so the height the
// scroll area sees never drops in between.
void fillSlot(QWidget* slot, QWidget* content) {
    if (!slot)
        return;
    // The cast relies on the slot coming from newSlot, which gives it a vertical layout.
    auto* column = static_cast<QVBoxLayout*>(slot->layout());
    // The old widgets are collected before the new one is added, so the new one cannot be among
    // those removed.
    QList<QWidget*> old;
    for (int i = 0; i < column->count(); ++i) {
        if (QWidget* w = column->itemAt(i)->widget())
            old << w;
    }
    if (content) {
        content->setParent(slot);
        column->addWidget(content);
        // A widget added to a visible parent would otherwise be shown only on a later pass.
        content->show();
    }
    for (QWidget* w : old) {
        column->removeWidget(w);
        dropLater(w);
    }
}

QWidget* newSlot(const char* name, QWidget* parent) {
    auto* slot = new QWidget(parent);
    slot->setObjectName(QString::fromLatin1(name));
    auto* column = new QVBoxLayout(slot);
    // Without margins or spacing an empty slot takes no height, so a lesson without sources shows
    // no gap.
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return slot;
}
} // namespace

const QStringList& TopicContentViewer::levels() {
    // The order here is the order of the buttons. The same words are used to look up a level's
    // text in a facet's document and to file examples and diagram errors, so they are keys as well
    // as labels.
    static const QStringList names{QStringLiteral("Beginner"), QStringLiteral("Practitioner"),
                                   QStringLiteral("Expert")};
    return names;
}

const QStringList& TopicContentViewer::canonicalFacets() {
    // While a lesson is generating, listedKeys starts with these keys in this order, whether or
    // not they have arrived.
    return MorvikApi::requestedFacets();
}

void TopicContentViewer::setDragRunnerForTests(std::function<Qt::DropAction(QDrag*)> run) {
    dragRunner() = std::move(run);
}

// The examples object is built from the backend and the topic id held in members, so those members
// have to be declared before it: initialisation follows the order of declaration. The backend is
// dereferenced here and must not be null.
TopicContentViewer::TopicContentViewer(QString topicId, QString title, bool dark, LessonDeps deps,
                                       QWidget* parent)
    : QWidget(parent), m_topicId(std::move(topicId)), m_title(std::move(title)),
      m_deps(std::move(deps)), m_look{dark},
      m_toolbox(new ToolboxExamples(*m_deps.backend, m_topicId, this)) {
    setObjectName(QStringLiteral("topicContentViewer"));
    m_pages = new QStackedLayout(this);
    // The coroutine runs up to its first wait within this call, so the spinner page is there when
    // the constructor returns. That page goes into the stacked layout, which therefore has to
    // exist first.
    _load();
}

TopicContentViewer::~TopicContentViewer() {
    // The poller's callback uses this viewer, so the poller is removed while the viewer is still
    // whole. Deleting a null pointer does nothing.
    delete m_poll.data();
}

bool TopicContentViewer::isPolling() const {
    return m_poll && m_poll->isRunning();
}

void TopicContentViewer::snack(const QString& text, int ms, bool error) {
    Snack::show(this, text, ms, error);
}

// ---- loading ------------------------------------------------------------------------------

QCoro::Task<void> TopicContentViewer::_load() {
    // The viewer can be closed while the request runs. Until the check after the wait, results go
    // into locals and no member is touched.
    QPointer<TopicContentViewer> self(this);
    m_loading = true;
    // A retry starts without the earlier error, otherwise the error would be shown again once
    // loading ends.
    m_error.reset();
    rebuild();
    std::optional<MorvikTopic> topic;
    std::optional<QString> failure;
    try {
        topic = co_await MorvikApi::of(*m_deps.backend).getTopic(m_topicId);
    } catch (const std::exception& e) {
        failure = shownErrorText(e);
    }
    if (!self)
        co_return;
    if (topic) {
        m_topic = std::move(topic);
        // The chosen facet is kept if the topic has it; otherwise the first one is taken. With no
        // facets at all the choice stays as it was, and _refreshSilent can fill an empty one
        // later.
        if (!m_topic->facets.empty() && !m_topic->hasFacet(m_selectedFacet))
            m_selectedFacet = m_topic->facets.front().first;
    } else {
        m_error = failure;
    }
    m_loading = false;
    rebuild();
    // After a failure without a topic nothing is polled; the Retry button on the message page is
    // the way on.
    if (m_topic)
        _ensurePoll();
}

bool TopicContentViewer::_stillGenerating() const {
    return m_topic && m_topic->isGenerating();
}

void TopicContentViewer::_ensurePoll() {
    if (!_stillGenerating()) {
        // This can be reached from the poller's own callback by way of _refreshSilent, so the
        // poller is stopped and deleted later, not on the spot. Clearing the pointer lets a later
        // generation start a new one.
        if (m_poll) {
            m_poll->setWanted(false);
            m_poll->deleteLater();
            m_poll.clear();
        }
        return;
    }
    // A running poller is kept, so calling this after each refresh does not start its interval
    // afresh.
    if (m_poll)
        return;
    // The lesson generating is followed while it is seen, and read at once when it comes back.
    m_poll = new TabPoller(this, kPollMs, [this] { _refreshSilent(); });
}

QCoro::Task<void> TopicContentViewer::_refreshSilent() {
    // Unlike _load this never shows the spinner page or an error: a failed request leaves
    // everything on screen as it is.
    QPointer<TopicContentViewer> self(this);
    std::optional<MorvikTopic> topic;
    try {
        topic = co_await MorvikApi::of(*m_deps.backend).getTopic(m_topicId);
    } catch (const std::exception&) {
        // The next tick tries again; the lesson on screen stays.
    }
    if (!self || !topic)
        co_return;
    // Counts only the refreshes that brought a topic.
    ++m_refreshes;
    m_topic = std::move(topic);
    // Only an empty choice is filled in. A facet the reader chose while it was still pending stays
    // chosen, although the topic does not have it yet.
    if (m_selectedFacet.isEmpty() && !m_topic->facets.empty())
        m_selectedFacet = m_topic->facets.front().first;
    rebuild();
    // Called after each refresh because this is where polling ends: once the topic no longer says
    // it is generating, the poller is dropped.
    _ensurePoll();
}

// ---- what it shows ------------------------------------------------------------------------

QStringList TopicContentViewer::listedKeys() const {
    QStringList present;
    if (m_topic) {
        for (const auto& facet : m_topic->facets)
            present << facet.first;
    }
    if (!_stillGenerating())
        return present;
    // Suppose the requested facets are content, code and glossary, and the topic has code and one
    // more called extra. While generating, the list is content, code, glossary, extra; once
    // finished it is just code and extra, so facets that never arrived disappear.
    QStringList listed = canonicalFacets();
    for (const QString& key : present) {
        if (!listed.contains(key))
            listed << key;
    }
    return listed;
}

QStringList TopicContentViewer::pendingKeys() const {
    QStringList pending;
    // For a finished lesson the list holds only facets the topic has, so nothing is pending then.
    for (const QString& key : listedKeys()) {
        if (!m_topic || !m_topic->hasFacet(key))
            pending << key;
    }
    return pending;
}

QString TopicContentViewer::shownFacet() const {
    // The choice itself is not changed here. If the chosen facet drops off the list, for instance
    // because generation ended without it, the first one present is shown in its stead; with none
    // present the key is empty.
    if (listedKeys().contains(m_selectedFacet))
        return m_selectedFacet;
    return m_topic && !m_topic->facets.empty() ? m_topic->facets.front().first : QString();
}

void TopicContentViewer::selectFacet(const QString& key) {
    if (key != m_selectedFacet && m_selectedFacet == QLatin1String("toolbox")) {
        // The examples are kept while the toolbox stays selected; leaving it forgets them.
        m_toolbox->deleteLater();
        // The new object must be in place before rebuild(), as a toolbox view built there is given
        // a reference to it. The old view may live a little longer and copes with its examples
        // being gone.
        m_toolbox = new ToolboxExamples(*m_deps.backend, m_topicId, this);
    }
    m_selectedFacet = key;
    rebuild();
}

void TopicContentViewer::setLevel(const QString& level) {
    // An unknown name is ignored, which keeps the level to one that has a button.
    if (!levels().contains(level))
        return;
    m_level = level;
    rebuild();
}

void TopicContentViewer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Width matters to the lesson only through the split, which a resize can bring or take away.
    // In the other cases updateFacetArea finds the same view and keeps it.
    if (m_lessonPage)
        updateFacetArea();
}

void TopicContentViewer::rebuild() {
    // The lesson page needs a topic with at least one facet and neither a request of _load nor an
    // error standing; everything else gets a message page.
    const bool lesson = !m_loading && !m_error && m_topic && !m_topic->facets.empty();
    if (!lesson) {
        if (m_lessonPage) {
            m_pages->removeWidget(m_lessonPage);
            dropLater(m_lessonPage);
            // All of this refers to the page just dropped, which is deleted only later. If it were
            // kept, a lesson page built in the meantime would take the old view for its own and
            // stay empty.
            m_banners.clear();
            m_navRows.clear();
            m_area = Area();
        }
        if (m_statePage) {
            // The message page is made anew each time, as spinner, error and hint share none of
            // their widgets.
            m_pages->removeWidget(m_statePage);
            dropLater(m_statePage);
        }
        auto* page = new QWidget(this);
        page->setObjectName(QStringLiteral("viewerState"));
        auto* column = new QVBoxLayout(page);
        column->addStretch(1);
        if (m_loading) {
            column->addWidget(m_look.spinner(36, page), 0, Qt::AlignHCenter);
        } else if (m_error) {
            QLabel* text = m_look.label(QStringLiteral("Could not load topic:\n") + *m_error, 13,
                                        QFont::Normal, m_look.text(), page);
            text->setObjectName(QStringLiteral("viewerMessage"));
            text->setAlignment(Qt::AlignCenter);
            column->addWidget(text);
            QPushButton* retry = m_look.filledButton(QStringLiteral("Retry"), page);
            retry->setObjectName(QStringLiteral("viewerRetry"));
            // The click ends in rebuild(), which drops the page this button is on; that works
            // because the page is deleted later.
            connect(retry, &QPushButton::clicked, this, [this] { _load(); });
            column->addWidget(retry, 0, Qt::AlignHCenter);
        } else {
            // Both messages stand for a topic without facets. In the first case the poller goes
            // on, and the page gives way to the lesson when the first facet arrives.
            const QString message =
                _stillGenerating() ? QStringLiteral("This topic is still generating — check back shortly.")
                                   : QStringLiteral("No content was generated for this topic yet.");
            QLabel* text = m_look.label(message, 13, QFont::Normal, m_look.hint(), page);
            text->setObjectName(QStringLiteral("viewerMessage"));
            text->setAlignment(Qt::AlignCenter);
            column->addWidget(text);
        }
        column->addStretch(1);
        m_statePage = page;
        m_pages->addWidget(page);
        m_pages->setCurrentWidget(page);
        return;
    }
    if (m_statePage) {
        m_pages->removeWidget(m_statePage);
        dropLater(m_statePage);
    }
    if (!m_lessonPage)
        buildLessonPage();
    for (auto it = m_levelButtons.begin(); it != m_levelButtons.end(); ++it) {
        // Setting the checked state does not emit clicked, so this does not lead back into
        // setLevel.
        if (auto* button = qobject_cast<QPushButton*>(it.value().data()))
            button->setChecked(it.key() == m_level);
    }
    updateFacetList();
    updateFacetArea();
    // The banners come last because updateFacetArea may just have made a new diagram, whose banner
    // is still blank.
    updateBanners();
}

void TopicContentViewer::buildLessonPage() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("lessonPage"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QLabel* heading = m_look.label(m_title, 18, QFont::DemiBold, m_look.text(), page);
    heading->setObjectName(QStringLiteral("lessonTitle"));
    heading->setContentsMargins(16, 10, 16, 10);
    column->addWidget(heading);
    column->addWidget(m_look.divider(page));

    auto* row = new QHBoxLayout();
    row->setSpacing(0);
    auto* nav = new QWidget(page);
    nav->setFixedWidth(kNavWidth);
    auto* navColumn = new QVBoxLayout(nav);
    navColumn->setContentsMargins(6, 8, 6, 8);
    navColumn->setSpacing(2);
    // The stretch stays the last item of the column. Rows are inserted by index in front of it,
    // which keeps them at the top.
    navColumn->addStretch(1);
    m_navColumn = navColumn;
    row->addWidget(nav);
    row->addWidget(m_look.divider(page, true));

    auto* right = new QWidget(page);
    auto* rightColumn = new QVBoxLayout(right);
    rightColumn->setContentsMargins(0, 0, 0, 0);
    rightColumn->setSpacing(0);
    auto* levelsBox = new QWidget(right);
    auto* levelsRow = new QHBoxLayout(levelsBox);
    levelsRow->setContentsMargins(0, 0, 0, 0);
    levelsRow->setSpacing(0);
    auto* group = new QButtonGroup(right);
    group->setExclusive(true);
    // Buttons of an earlier lesson page may still be listed here.
    m_levelButtons.clear();
    // The places are text colour, border colour, corner rules, fill when checked, and the text
    // colour when checked, which is also the border colour with focus.
    const QString segment =
        QStringLiteral("QPushButton{background:transparent;color:%1;border:1px solid %2;padding:4px 14px;%3}"
                       "QPushButton:checked{background:%4;color:%5;font-weight:600;}"
                       "QPushButton:focus{border-color:%5;}");
    for (int i = 0; i < levels().size(); ++i) {
        const QString name = levels()[i];
        auto* button = new LessonLevelButton(name, levelsBox);
        button->setObjectName(QStringLiteral("level:") + name);
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        // One control: the outer corners round, the inner ones square (a radius above half the
        // segment's height would be dropped by the style sheet).
        const int left = i == 0 ? 10 : 0;
        // With three levels the left and right radii come out as 10 and 0, 0 and 0, 0 and 10.
        const int right = i == levels().size() - 1 ? 10 : 0;
        const QString corners = QStringLiteral("border-radius:0px;border-top-left-radius:%1px;"
                                               "border-bottom-left-radius:%1px;border-top-right-radius:%2px;"
                                               "border-bottom-right-radius:%2px;")
                                    .arg(left)
                                    .arg(right);
        button->setStyleSheet(segment.arg(
            AppTheme::css(m_look.text()), AppTheme::css(AppTheme::withAlpha(m_look.hintMark(), 0.45)),
            corners, AppTheme::css(m_look.primaryContainer()), AppTheme::css(m_look.onPrimaryContainer())));
        group->addButton(button);
        connect(button, &QPushButton::clicked, this, [this, name] { setLevel(name); });
        levelsRow->addWidget(button);
        m_levelButtons.insert(name, button);
    }
    auto* actionsBox = new QWidget(right);
    auto* actionsRow = new QHBoxLayout(actionsBox);
    actionsRow->setContentsMargins(0, 0, 0, 0);
    actionsRow->setSpacing(6);
    auto* download = new IconButton(icon::download, QStringLiteral("Download / export"), actionsBox);
    download->setObjectName(QStringLiteral("lessonDownload"));
    download->setColors(m_look.hintMark());
    connect(download, &QToolButton::clicked, this, [this] { _showDownloadSheet(); });
    actionsRow->addWidget(download);
    QPushButton* ask = m_look.textButton(QStringLiteral("Ask Morvik"), actionsBox);
    ask->setObjectName(QStringLiteral("askMorvik"));
    ask->setIcon(iconFromGlyph(icon::chat, m_look.primary(), 18));
    connect(ask, &QPushButton::clicked, this, [this] { _askMorvik(); });
    actionsRow->addWidget(ask);
    auto* bar = new LessonBar(levelsBox, actionsBox, right);
    bar->setObjectName(QStringLiteral("lessonBar"));
    rightColumn->addWidget(bar);
    rightColumn->addWidget(m_look.divider(right));
    auto* area = new QWidget(right);
    area->setObjectName(QStringLiteral("facetArea"));
    auto* areaColumn = new QVBoxLayout(area);
    areaColumn->setContentsMargins(0, 0, 0, 0);
    // This column holds one facet view at a time. Its parent widget is also what the diagrams take
    // their height from.
    m_areaColumn = areaColumn;
    rightColumn->addWidget(area, 1);
    row->addWidget(right, 1);
    column->addLayout(row, 1);

    m_lessonPage = page;
    m_pages->addWidget(page);
    m_pages->setCurrentWidget(page);
}

void TopicContentViewer::updateFacetList() {
    if (!m_navColumn)
        return;
    const QStringList listed = listedKeys();
    const QStringList pending = pendingKeys();
    const QString shown = shownFacet();
    // First the rows whose facet is no longer listed go, so that the second pass deals only with
    // rows that stay, change or are new.
    for (auto it = m_navRows.begin(); it != m_navRows.end();) {
        if (listed.contains(it.key()) && it->row) {
            ++it;
            continue;
        }
        if (it->row) {
            m_navColumn->removeWidget(it->row);
            dropLater(it->row);
        }
        it = m_navRows.erase(it);
    }
    QWidget* host = m_navColumn->parentWidget();
    // After step i the first i + 1 places of the column hold the first i + 1 listed facets. With
    // rows A, C and the list A, B, C, step 1 inserts B at 1, which moves C to 2, where step 2
    // finds it in place.
    for (int i = 0; i < listed.size(); ++i) {
        const QString& key = listed[i];
        const bool isPending = pending.contains(key);
        auto found = m_navRows.find(key);
        bool hadFocus = false;
        if (found != m_navRows.end() && found->pending != isPending) {
            // A facet that arrived: its waiting row gives way to the facet's own, which takes
            // the focus if the waiting one had it.
            QWidget* focused = QApplication::focusWidget();
            // Read before the row is dropped, because hiding a widget that has the focus moves the
            // focus elsewhere.
            hadFocus = focused && (focused == found->row || found->row->isAncestorOf(focused));
            m_navColumn->removeWidget(found->row);
            dropLater(found->row);
            m_navRows.erase(found);
            // Marking the row as not found sends it through the branch below, which builds its
            // successor at the same place.
            found = m_navRows.end();
        }
        if (found == m_navRows.end()) {
            NavRow entry;
            entry.pending = isPending;
            entry.row = isPending ? _pendingFacetNavItem(key, host) : _facetNavItem(key, host);
            if (!isPending) {
                // These are found by the object names given in _facetNavItem, so a name changed
                // there has to be changed here as well. A pending row has neither part.
                entry.label = entry.row->findChild<QLabel*>(QStringLiteral("navLabel"));
                entry.add = entry.row->findChild<QWidget*>(QStringLiteral("addToChat:") + key);
            }
            found = m_navRows.insert(key, entry);
            m_navColumn->insertWidget(i, found->row);
            found->row->show();
            if (hadFocus)
                found->row->setFocus();
        } else if (m_navColumn->indexOf(found->row) != i) {
            // The row is only moved within the layout, not made again, so its focus and event
            // filters stay with it.
            m_navColumn->removeWidget(found->row);
            m_navColumn->insertWidget(i, found->row);
        }
        styleNavRow(key, shown);
    }
}

// The row's look follows whether its facet is the one shown and whether it can go to the chat;
// the row itself stays, with its focus and any drag it runs.
void TopicContentViewer::styleNavRow(const QString& key, const QString& shown) {
    const auto found = m_navRows.find(key);
    if (found == m_navRows.end() || !found->row)
        return;
    NavRow& entry = *found;
    const bool isShown = key == shown;
    // Whether a facet can be attached depends on the level too, so it is worked out again on each
    // update by trying to make the attachment.
    const bool attachable = !entry.pending && _facetAttachment(key).has_value();
    // Two digits hold the look: "10" is a shown facet that cannot be attached, "01" one that can
    // be but is not shown. A new row has no look yet and is therefore styled the first time.
    const QString look = QString::number(int(isShown)) + QString::number(int(attachable));
    if (look == entry.look)
        return;
    entry.look = look;
    // A pending row has no facet icon, label entry or chat button to restyle; it gets a fainter
    // tint of 0.06 where an arrived one gets 0.12.
    if (entry.pending) {
        entry.row->setStyleSheet(
            QStringLiteral("QFrame[navRow=\"true\"]{background:%1;border-radius:8px;}")
                .arg(isShown ? AppTheme::css(m_look.primary(), 0.06) : QStringLiteral("transparent")));
        return;
    }
    // The rule asks for the navRow property because QLabel is a QFrame as well; a plain QFrame
    // rule would also give the labels in the row the background and the round corners.
    entry.row->setStyleSheet(
        QStringLiteral("QFrame[navRow=\"true\"]{background:%1;border-radius:8px;}")
            .arg(isShown ? AppTheme::css(m_look.primary(), 0.12) : QStringLiteral("transparent")));
    auto* line = static_cast<QHBoxLayout*>(entry.row->layout());
    if (entry.icon) {
        line->removeWidget(entry.icon);
        dropLater(entry.icon);
    }
    // The icon gets its colour when it is made, so a change of colour means a new icon at the
    // front of the row.
    QWidget* icon = glyphLabel(LessonHandoff::_facetIcon(key), isShown ? m_look.primary() : m_look.hintMark(),
                               18, entry.row);
    line->insertWidget(0, icon);
    icon->show();
    entry.icon = icon;
    if (entry.label) {
        QFont font = entry.label->font();
        font.setWeight(isShown ? QFont::DemiBold : QFont::Normal);
        entry.label->setFont(font);
        entry.label->setStyleSheet(QStringLiteral("color:%1;background:transparent;")
                                       .arg(AppTheme::css(isShown ? m_look.primaryText() : m_look.text())));
    }
    if (entry.add)
        entry.add->setVisible(attachable);
}

QString TopicContentViewer::bodySignature(const QString& shown) const {
    // The topic must be set, which updateFacetArea has checked before it asks.
    const QString document = m_topic->facet(shown).value_or(QString());
    // Other facets are compared by their whole document, so a change at another level also
    // rebuilds them. The lesson text is compared at its own level only, because it may be long and
    // the reader far down in it.
    if (shown != QLatin1String("content"))
        return document;
    QString signature =
        LessonFacetText::_levelField(document, m_level, QStringLiteral("content")).value_or(QString());
    // The glossary counts because its terms are handed to the view together with the text; a new
    // explanation alone has to redraw it.
    for (const auto& [term, explanation] : LessonFacetText::_glossaryFor(*m_topic, m_level))
        signature += QLatin1Char('\x1f') + term + QLatin1Char('=') + explanation;
    return signature;
}

QString TopicContentViewer::sourcesSignature(const QString& shown) const {
    // The same three facets as in _sourcesSection. The lists have to agree: a facet that shows
    // sources but is missing here would not notice new ones.
    if (shown != QLatin1String("content") && shown != QLatin1String("analogies") &&
        shown != QLatin1String("toolbox"))
        return QString();
    QString signature;
    for (const MorvikSource& source : m_topic->sources)
        signature += QLatin1Char('\x1f') + source.title + QLatin1Char('\x1e') + source.url;
    return signature;
}

QString TopicContentViewer::diagramSignature() const {
    // This is the diagram's source itself, so it both tells whether the diagram changed and serves
    // _contentDiagram as the text to draw. It is empty if the facet has not arrived or has nothing
    // for this level.
    if (const std::optional<QString> diagrams = m_topic->facet(QStringLiteral("diagrams")))
        return LessonFacetText::_levelField(*diagrams, m_level, QStringLiteral("mermaid_diagram"))
            .value_or(QString());
    return QString();
}

bool TopicContentViewer::wantsSplit() const {
    // The viewer has to be at least 184 + 1 + 720 = 905 px wide: the facet list, one pixel and the
    // two halves. A level without a diagram is never split.
    return !LessonFacetText::isBlank(diagramSignature()) && width() - kNavWidth - 1 >= kSplitWidth;
}

void TopicContentViewer::updateFacetArea() {
    // There are three outcomes: the same view has its changed parts replaced, the same waiting
    // view is left alone, and any other combination of facet, level, waiting and split is built
    // anew.
    if (!m_areaColumn || !m_topic)
        return;
    const QString shown = shownFacet();
    const bool pending = pendingKeys().contains(shown);
    const bool content = shown == QLatin1String("content");
    const bool split = content && !pending && wantsSplit();
    const QString body = pending ? QString() : bodySignature(shown);
    const QString sources = pending ? QString() : sourcesSignature(shown);
    const QString diagram = content ? diagramSignature() : QString();
    // Everything that decides which widgets exist is compared here; the texts are compared one by
    // one below.
    const bool sameView = m_area.root && m_area.key == shown && m_area.level == m_level &&
                          m_area.pending == pending && m_area.split == split;
    if (sameView && !pending) {
        // The same facet at the same level: only what changed in it changes, in place. The
        // lesson's text keeps its reading position; the divider and the diagram stay.
        if (body != m_area.body) {
            // Only the lesson text has a slot of its own for its body; the view of any other facet
            // has to be replaced as a whole.
            if (!content)
                return updateFacetAreaAnew(shown, pending, split, body, sources, diagram);
            // The position is read before the slot changes, as shorter content would pull the
            // scroll bar up.
            const int at = m_area.scroll ? m_area.scroll->verticalScrollBar()->value() : 0;
            fillSlot(m_area.bodySlot, _contentBody(m_area.bodySlot));
            keepScroll(m_area.scroll, at);
            m_area.body = body;
        }
        if (sources != m_area.sources) {
            const int at = m_area.scroll ? m_area.scroll->verticalScrollBar()->value() : 0;
            fillSlot(m_area.sourcesSlot, _sourcesSection(shown, m_area.sourcesSlot));
            keepScroll(m_area.scroll, at);
            m_area.sources = sources;
        }
        if (split && diagram != m_area.diagram) {
            // The old banner goes with its diagram. The list has to be cleared before
            // _contentDiagram, which adds the new banner to it.
            m_banners.clear();
            fillSlot(m_area.diagramSlot, _contentDiagram(m_area.diagramSlot));
            m_area.diagram = diagram;
        }
        // Examples sent with the topic are in none of the signatures, so they are handed over each
        // time; the toolbox view ignores a set equal to the one it has.
        if (m_area.toolbox)
            m_area.toolbox->setSentExamples(m_topic->toolExamples);
        return;
    }
    // A facet still waited for keeps its view, so the spinner does not start over with each poll.
    if (sameView)
        return;
    updateFacetAreaAnew(shown, pending, split, body, sources, diagram);
}

void TopicContentViewer::updateFacetAreaAnew(const QString& shown, bool pending, bool split,
                                             const QString& body, const QString& sources,
                                             const QString& diagram) {
    // The same facet and level built anew (its own text changed, or the split came or went)
    // opens where the reader was.
    const bool again = m_area.root && m_area.key == shown && m_area.level == m_level;
    const int at = again && m_area.scroll ? m_area.scroll->verticalScrollBar()->value() : 0;
    // The divider's place is saved from the old view, which is about to go. It outlasts views
    // without a split, so it is there when one comes back.
    if (m_area.splitter)
        m_splitRatio = m_area.splitter->ratio();
    if (m_area.root) {
        m_areaColumn->removeWidget(m_area.root);
        dropLater(m_area.root);
    }
    m_banners.clear();
    m_area = Area();
    // These are filled in before the view is built, because _facetView reads the split flag from
    // here and stores its slots, scroll area and toolbox here. Resetting the record after that
    // call would lose them.
    m_area.key = shown;
    m_area.level = m_level;
    m_area.pending = pending;
    m_area.split = split;
    m_area.body = body;
    m_area.sources = sources;
    m_area.diagram = diagram;
    QWidget* host = m_areaColumn->parentWidget();
    QWidget* view = pending ? _facetLoading(shown, host) : _facetView(shown, host);
    m_area.root = view;
    m_areaColumn->addWidget(view, 1);
    // A position of 0, as for another facet or level, leaves the new view at its top.
    keepScroll(m_area.scroll, at);
}

QScrollArea* TopicContentViewer::scrolling(QWidget* content, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the scroll area, so text wraps and only height is left to
    // scroll.
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    scroll->viewport()->setAutoFillBackground(false);
    content->setParent(scroll);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    return scroll;
}

QWidget* TopicContentViewer::markdown(const QString& text, bool withGlossary, QWidget* parent) {
    std::optional<QMap<QString, QString>> glossary;
    if (withGlossary) {
        QMap<QString, QString> terms;
        // If a term occurs twice, the later explanation wins. When no terms are left the view is
        // given no glossary at all, not an empty one.
        for (const auto& [term, explanation] : LessonFacetText::_glossaryFor(*m_topic, m_level))
            terms.insert(term, explanation);
        if (!terms.isEmpty())
            glossary = terms;
    }
    auto* view = new LLMResponseWidget(text, glossary, parent);
    view->setObjectName(QStringLiteral("facetText"));
    return view;
}

QWidget* TopicContentViewer::_missing(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(20, 20, 20, 20);
    QLabel* text = m_look.label(QStringLiteral("No \"%1\" content for this facet.").arg(m_level), 13,
                                QFont::Normal, m_look.hint(), box);
    text->setObjectName(QStringLiteral("facetMissing"));
    column->addWidget(text);
    column->addStretch(1);
    return box;
}

QWidget* TopicContentViewer::_facetLoading(const QString& key, QWidget* parent) {
    auto* box = new QWidget(parent);
    // Stands in for a listed facet that has not arrived. It needs no update of its own: when the
    // facet comes, the pending flag changes and updateFacetArea builds the real view.
    box->setObjectName(QStringLiteral("facetLoading"));
    auto* column = new QVBoxLayout(box);
    column->addStretch(1);
    column->addWidget(m_look.spinner(28, box), 0, Qt::AlignHCenter);
    QLabel* title = m_look.label(QStringLiteral("Generating \"%1\"…").arg(LessonHandoff::_facetLabel(key)),
                                 14, QFont::DemiBold, m_look.hint(), box);
    title->setObjectName(QStringLiteral("facetLoadingTitle"));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    QLabel* hint =
        m_look.label(QStringLiteral("This part is still being written — it will appear here automatically."),
                     12, QFont::Normal, m_look.hint(), box);
    hint->setAlignment(Qt::AlignCenter);
    column->addWidget(hint);
    column->addStretch(1);
    return box;
}

QWidget* TopicContentViewer::_facetView(const QString& key, QWidget* parent) {
    // Besides returning the view, this records the parts that can change later in m_area. It is
    // therefore meant to run only from updateFacetAreaAnew, after the record has been reset.
    const QString document = m_topic->facet(key).value_or(QString());
    const int availableHeight = m_areaColumn ? m_areaColumn->parentWidget()->height() : 0;
    if (key == QLatin1String("diagrams")) {
        const std::optional<QString> source =
            LessonFacetText::_levelField(document, m_level, QStringLiteral("mermaid_diagram"));
        const std::optional<QString> description =
            LessonFacetText::_levelField(document, m_level, QStringLiteral("description"));
        if (!source || LessonFacetText::isBlank(*source))
            return _missing(parent);
        auto* box = new QWidget(parent);
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(8, 8, 8, 8);
        const bool hasDescription = description && !LessonFacetText::isBlank(*description);
        // In an area 600 px high the diagram gets 430 px with a caption and 584 px without. In one
        // of 300 px the caption would leave 130 px, so the lower limit of 200 applies. Without a
        // known height it is 400.
        const int height =
            availableHeight > 0 ? std::max(200, availableHeight - (hasDescription ? 170 : 16)) : 400;
        column->addWidget(_diagramPane(*source, height, box), 1);
        if (hasDescription) {
            // Inset like the lesson text, so the caption does not touch the pane's edge.
            auto* caption = new QWidget();
            auto* captionColumn = new QVBoxLayout(caption);
            captionColumn->setContentsMargins(8, 8, 8, 8);
            captionColumn->addWidget(markdown(*description, false, caption));
            QWidget* text = scrolling(caption, box);
            // The caption scrolls within 150 px; the 170 taken off above are for this and the
            // margins.
            text->setMaximumHeight(150);
            column->addWidget(text);
        }
        return box;
    }
    if (key == QLatin1String("content")) {
        // The lesson body (its text and its sources in slots of their own, so that either can
        // change alone) and, when there is room, the level's diagram beside it.
        auto* inner = new QWidget();
        auto* column = new QVBoxLayout(inner);
        column->setContentsMargins(16, 12, 16, 16);
        // The slot is stored first and then filled, so that later updates can replace the text
        // without touching the scroll area around it.
        m_area.bodySlot = newSlot("lessonBody", inner);
        fillSlot(m_area.bodySlot, _contentBody(m_area.bodySlot));
        column->addWidget(m_area.bodySlot);
        m_area.sourcesSlot = sourcesSlot(key, inner);
        column->addWidget(m_area.sourcesSlot);
        column->addStretch(1);
        QScrollArea* body = scrolling(inner, parent);
        m_area.scroll = body;
        // Whether to split was settled in updateFacetArea and is only read here. Without a split
        // the scroll area itself is the whole view, and there is no diagram slot.
        if (!m_area.split)
            return body;
        auto* right = new QWidget();
        auto* centre = new QVBoxLayout(right);
        centre->setContentsMargins(8, 8, 8, 8);
        centre->addStretch(1);
        m_area.diagramSlot = newSlot("lessonDiagramSlot", right);
        fillSlot(m_area.diagramSlot, _contentDiagram(m_area.diagramSlot));
        centre->addWidget(m_area.diagramSlot);
        centre->addStretch(1);
        // A split made again (the lesson's own text changed) keeps the divider where it was.
        const double ratio = m_splitRatio > 0 ? m_splitRatio : 0.6;
        auto* split = new ResizableSplit(body, right, ratio, 0.3, 0.8, parent);
        split->setObjectName(QStringLiteral("lessonSplit"));
        m_area.splitter = split;
        return split;
    }
    // The remaining facets share one form: a single scrolling column whose inside comes from
    // _facetBody.
    auto* inner = new QWidget();
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(16, 12, 16, 16);
    column->addWidget(_facetBody(document, key, inner));
    column->addStretch(1);
    QScrollArea* scroll = scrolling(inner, parent);
    m_area.scroll = scroll;
    return scroll;
}

QWidget* TopicContentViewer::_contentBody(QWidget* parent) {
    const std::optional<QString> text = LessonFacetText::_levelField(
        m_topic->facet(QStringLiteral("content")).value_or(QString()), m_level, QStringLiteral("content"));
    // Text made of white space alone counts as missing, so the reader gets a message and not an
    // empty page.
    if (!text || LessonFacetText::isBlank(*text))
        return _missing(parent);
    return markdown(*text, true, parent);
}

QWidget* TopicContentViewer::_contentDiagram(QWidget* parent) {
    const int availableHeight = m_areaColumn ? m_areaColumn->parentWidget()->height() : 0;
    // Nine tenths of the area: 540 px of 600. The fallback of 360 is the same share of the 400
    // used for the diagram facet.
    const int height = availableHeight > 0 ? int(availableHeight * 0.9) : 360;
    // The source cannot be blank here, because this is called only for a split and wantsSplit
    // requires a diagram.
    return _diagramPane(diagramSignature(), height, parent);
}

QWidget* TopicContentViewer::sourcesSlot(const QString& facet, QWidget* parent) {
    QWidget* slot = newSlot("sourcesSlot", parent);
    // The slot is made even when there are no sources yet, so that those arriving with a later
    // refresh have a place to go.
    fillSlot(slot, _sourcesSection(facet, slot));
    return slot;
}

QWidget* TopicContentViewer::_facetBody(const QString& document, const QString& key, QWidget* parent) {
    if (key == QLatin1String("code")) {
        const std::optional<QString> text =
            LessonFacetText::_levelField(document, m_level, QStringLiteral("code_output"));
        if (!text || LessonFacetText::isBlank(*text))
            return _missing(parent);
        return markdown(*text, false, parent);
    }
    const std::optional<QString> text =
        LessonFacetText::_levelField(document, m_level, QStringLiteral("content"));
    if (!text || LessonFacetText::isBlank(*text))
        return _missing(parent);
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    if (key == QLatin1String("toolbox")) {
        // The view is given the viewer's own examples object, so a new toolbox view, as after a
        // change of level, still finds what was fetched while the facet stayed selected.
        auto* toolbox = new ToolboxView(*text, m_level, m_topic->toolExamples, *m_toolbox, m_look.dark, box);
        m_area.toolbox = toolbox;
        column->addWidget(toolbox);
        m_area.sourcesSlot = sourcesSlot(key, box);
        column->addWidget(m_area.sourcesSlot);
        return box;
    }
    column->addWidget(
        markdown(LessonFacetText::_readable(*text, key), key != QLatin1String("glossary"), box));
    // These two facets end with the notice and not with sources, and no sources slot is recorded
    // for them.
    if (key == QLatin1String("super-learner") || key == QLatin1String("hands-on")) {
        column->addSpacing(16);
        column->addWidget(_aiDisclaimer(box));
    } else {
        m_area.sourcesSlot = sourcesSlot(key, box);
        column->addWidget(m_area.sourcesSlot);
    }
    return box;
}

QWidget* TopicContentViewer::_aiDisclaimer(QWidget* parent) {
    auto* box = new QFrame(parent);
    box->setObjectName(QStringLiteral("aiDisclaimer"));
    box->setStyleSheet(QStringLiteral("QFrame#aiDisclaimer{background:%1;border-radius:6px;}")
                           .arg(AppTheme::css(m_look.card(), 0.5)));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(10, 8, 10, 8);
    row->addWidget(glyphLabel(icon::info, m_look.hint(), 16, box), 0, Qt::AlignTop);
    QLabel* text =
        m_look.label(QStringLiteral("These experiences and tips are AI-simulated for teaching — not real, "
                                    "first-hand accounts. The world trusts models these days, but verify "
                                    "before you rely on them."),
                     12, QFont::Normal, m_look.hint(), box);
    QFont font = text->font();
    font.setItalic(true);
    text->setFont(font);
    row->addWidget(text, 1);
    return box;
}

QWidget* TopicContentViewer::_sourcesSection(const QString& facet, QWidget* parent) {
    if (facet != QLatin1String("content") && facet != QLatin1String("analogies") &&
        facet != QLatin1String("toolbox"))
        return nullptr;
    // With nullptr the caller's slot stays empty, or is emptied if it held sources before.
    if (m_topic->sources.empty())
        return nullptr;
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("sources"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 18, 0, 0);
    column->setSpacing(4);
    auto* header = new QHBoxLayout();
    header->addWidget(glyphLabel(icon::link, m_look.hint(), 14, box));
    header->addWidget(m_look.label(QStringLiteral("Sources"), 12, QFont::Bold, m_look.hint(), box), 1);
    column->addLayout(header);
    for (const MorvikSource& source : m_topic->sources) {
        auto* row = new QWidget(box);
        row->setObjectName(QStringLiteral("source"));
        row->setProperty("url", source.url);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 2, 0, 2);
        const bool code = source.url.startsWith(QLatin1String("code://"));
        line->addWidget(glyphLabel(code ? icon::file : icon::openInNew, m_look.primary(), 14, row), 0,
                        Qt::AlignTop);
        // A source without a title is listed by its address, and the text is limited to two lines
        // so that a long one does not take over the list.
        QLabel* title = m_look.label(source.title.isEmpty() ? source.url : source.title, 12, QFont::Normal,
                                     m_look.primaryText(), row);
        title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 2);
        line->addWidget(title, 1);
        // A source without an address stays plain text: no hand cursor, no keyboard focus, no tap.
        if (!source.url.isEmpty()) {
            // The copy is needed because the loop's source belongs to the topic, which a refresh
            // replaces while the row may stay.
            const QString url = source.url;
            TapFilter::install(row, [this, url] { _openSource(url); });
        }
        column->addWidget(row);
    }
    return box;
}

std::optional<QString> TopicContentViewer::_hostRoot() const {
    return m_deps.hostFolder ? m_deps.hostFolder() : std::nullopt;
}

void TopicContentViewer::_openSource(const QString& url) {
    if (url.startsWith(QLatin1String("http://")) || url.startsWith(QLatin1String("https://"))) {
        openExternalUrl(QUrl(url));
        return;
    }
    if (url.startsWith(QLatin1String("code://"))) {
        // An address from which no relative path can be taken is dropped without a message.
        const std::optional<QString> relative = LessonHandoff::_codeRelPath(url);
        if (!relative)
            return;
        const std::optional<QString> root = _hostRoot();
        // Without a folder for the project there is nothing to resolve the path against, so the
        // reader is told to open the project.
        if (!root || root->isEmpty()) {
            snack(QStringLiteral("Open this project to view its code files."), 4000);
            return;
        }
        const std::optional<QString> path =
            LessonHandoff::codeSourcePath(*root, *relative, HostPath::nativeStyle());
        if (!path) {
            // A path that leaves the project's folder is never opened.
            snack(QStringLiteral("Cannot open source: ") + url, kTopicContentViewerStandardSnackMs, true);
            return;
        }
        WorkspaceFiles::show(*path);
        return;
    }
    snack(QStringLiteral("Cannot open source: ") + url, kTopicContentViewerStandardSnackMs);
}

// ---- facet list ---------------------------------------------------------------------------

// A facet's row; its look (shown or not, attachable or not) comes from styleNavRow.
QFrame* TopicContentViewer::_facetNavItem(const QString& key, QWidget* parent) {
    auto* row = new QFrame(parent);
    row->setObjectName(QStringLiteral("facet:") + key);
    row->setProperty("facetKey", key);
    row->setProperty("navRow", true);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(8, 4, 4, 4);
    line->setSpacing(8);
    QLabel* label = m_look.label(LessonHandoff::_facetLabel(key), 13, QFont::Normal, m_look.text(), row);
    label->setObjectName(QStringLiteral("navLabel"));
    label->setWordWrap(false);
    line->addWidget(label, 1);
    auto* add = new IconButton(icon::addComment, QStringLiteral("Add to Morvik chat"), row);
    add->setObjectName(QStringLiteral("addToChat:") + key);
    add->setColors(m_look.hint(), QColor(), 16);
    add->setMinimumSize(30, 30);
    // Hidden at first; styleNavRow shows it once the facet turns out to be attachable at the
    // chosen level.
    add->hide();
    // The button handles its own clicks, so adding a facet to the chat does not select it as well.
    connect(add, &QToolButton::clicked, this, [this, key] { _addFacetToChat(key); });
    line->addWidget(add);
    // Qt asks the filter installed last first, so the tap filter below sees events before this
    // one. It takes left releases inside the row and the activating keys, and lets presses and
    // moves through, from which this filter makes a drag.
    row->installEventFilter(new FacetDragFilter(
        row, [this, key] { return _facetAttachment(key); }, [this, key] { return _dragChip(key); }));
    TapFilter::install(row, [this, key] { selectFacet(key); });
    return row;
}

QFrame* TopicContentViewer::_pendingFacetNavItem(const QString& key, QWidget* parent) {
    auto* row = new QFrame(parent);
    row->setObjectName(QStringLiteral("pending:") + key);
    row->setProperty("facetKey", key);
    row->setProperty("navRow", true);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(8, 4, 8, 4);
    line->setSpacing(8);
    line->addWidget(m_look.spinner(18, row));
    QLabel* label = m_look.label(LessonHandoff::_facetLabel(key), 13, QFont::Normal, m_look.hint(), row);
    label->setWordWrap(false);
    line->addWidget(label, 1);
    line->addWidget(glyphLabel(icon::waiting, m_look.hint(), 14, row));
    // A pending facet can be chosen too and then shows its loading view. The row has no drag
    // filter and no chat button, as there is no content to hand over.
    TapFilter::install(row, [this, key] { selectFacet(key); });
    return row;
}

QWidget* TopicContentViewer::_dragChip(const QString& key) {
    // The chip has no parent and is never shown: startDrag takes a picture of it and deletes it.
    auto* chip = new QFrame();
    chip->setAttribute(Qt::WA_TranslucentBackground);
    chip->setObjectName(QStringLiteral("dragChip"));
    chip->setStyleSheet(QStringLiteral("QFrame#dragChip{background:%1;border-radius:16px;}")
                            .arg(AppTheme::css(m_look.primaryContainer())));
    auto* shadow = new QGraphicsDropShadowEffect(chip);
    shadow->setColor(shade(66));
    shadow->setBlurRadius(6);
    shadow->setOffset(0, 1);
    chip->setGraphicsEffect(shadow);
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(10, 6, 12, 6);
    row->addWidget(glyphLabel(LessonHandoff::_facetIcon(key), m_look.onPrimaryContainer(), 14, chip));
    QLabel* text =
        m_look.label(LessonHandoff::_facetLabel(key) + QStringLiteral(" (") + m_level + QLatin1Char(')'), 12,
                     QFont::Normal, m_look.onPrimaryContainer(), chip);
    text->setWordWrap(false);
    row->addWidget(text);
    return chip;
}

// ---- diagrams -----------------------------------------------------------------------------

QWidget* TopicContentViewer::_diagramPane(const QString& source, int height, QWidget* parent) {
    // The renderer reports back at a time of its own, when the viewer may be gone, so its
    // callbacks hold a guarded pointer and not this.
    QPointer<TopicContentViewer> self(this);
    MermaidRenderer::Config config;
    config.source = source;
    config.isDark = m_look.dark;
    config.height = height;
    config.expand = false;
    config.backgroundColor = m_look.surface();
    config.onRenderError = [self](const QString& message) {
        if (!self)
            return;
        // One line, as every event of the log: the engine's message spans several.
        DebugLog::line(QStringLiteral("[TopicContentViewer] diagram of ") + self->m_level +
                       QStringLiteral(" did not render: ") + message.simplified());
        // Errors are filed by level, so the banner of one level does not appear at another. An
        // entry stays until the diagram renders or a repair brings a new topic.
        self->m_renderErrors.insert(self->m_level, message);
        self->updateBanners();
    };
    config.onRenderSuccess = [self] {
        // Nothing needs redrawing when no error was on record, which is the usual case.
        if (!self || !self->m_renderErrors.contains(self->m_level))
            return;
        self->m_renderErrors.remove(self->m_level);
        self->updateBanners();
    };
    auto* renderer = new MermaidRenderer(std::move(config));
    renderer->setObjectName(QStringLiteral("lessonDiagram"));
    // The engine's words about the source mean nothing to a learner: the log keeps them, and the
    // repair is sent them.
    renderer->setFailureText(
        QStringLiteral("Something in this diagram’s source could not be read, so it can’t be drawn. "
                       "“Fix diagram” asks Morvik to repair it."));
    auto* banner = new QFrame();
    banner->setObjectName(QStringLiteral("fixDiagramBanner"));
    // The banner starts hidden and empty; updateBanners fills it once there is an error to show.
    banner->hide();
    auto* pane = new DiagramPane(renderer, banner, parent);
    pane->setMinimumHeight(height);
    pane->setFixedHeight(height);
    // The list only refers to the banner, which belongs to its pane. It is how updateBanners
    // reaches the banner.
    m_banners << banner;
    return pane;
}

void TopicContentViewer::updateBanners() {
    const bool failed = m_renderErrors.contains(m_level);
    const bool repairing = m_repairs.contains(m_level);
    // Each banner is in one of three states: "fine" is hidden, "failed" offers the repair button
    // and "repairing" shows a spinner in its place. A level without an error is fine even while a
    // repair is noted for it.
    for (const QPointer<QWidget>& banner : m_banners) {
        if (!banner)
            continue;
        // Drawn again only when its message changes.
        const QString state = !failed     ? QStringLiteral("fine")
                              : repairing ? QStringLiteral("repairing")
                                          : QStringLiteral("failed");
        // The state is kept on the banner itself. A new banner has none, so it never equals one of
        // the three and is always drawn.
        if (banner->property("bannerState").toString() == state)
            continue;
        banner->setProperty("bannerState", state);
        if (QLayout* old = banner->layout()) {
            while (QLayoutItem* item = old->takeAt(0)) {
                // The repair button may be the one whose click led here, so it must not be deleted
                // at once. The layout item is not a widget and can go now.
                dropLater(item->widget());
                delete item;
            }
            // A widget takes a new layout only after its old one has been deleted.
            delete old;
        }
        banner->setVisible(failed);
        if (!failed)
            continue;
        const QColor fill = AppTheme::withAlpha(m_look.error(), 0.95);
        banner->setStyleSheet(QStringLiteral("QFrame#fixDiagramBanner{background:%1;border-radius:8px;}")
                                  .arg(AppTheme::css(fill)));
        const QColor onFill = m_look.surface();
        auto* row = new QHBoxLayout(banner);
        row->setContentsMargins(10, 6, 8, 6);
        row->addWidget(glyphLabel(icon::brokenImage, onFill, 18, banner));
        QLabel* text =
            m_look.label(QStringLiteral("This diagram didn’t render"), 13, QFont::Normal, onFill, banner);
        text->setObjectName(QStringLiteral("fixDiagramText"));
        text->setWordWrap(true);
        row->addWidget(text, 1);
        if (repairing) {
            QWidget* ring = m_look.spinner(14, banner);
            ring->setObjectName(QStringLiteral("repairSpinner"));
            row->addWidget(ring);
        } else {
            auto* fix = new QPushButton(QStringLiteral("Fix diagram"), banner);
            fix->setObjectName(QStringLiteral("fixDiagram"));
            fix->setIcon(iconFromGlyph(icon::autoFix, m_look.error(), 16));
            fix->setCursor(Qt::PointingHandCursor);
            fix->setStyleSheet(
                QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:12px;"
                               "padding:3px 10px;font-weight:600;}")
                    .arg(AppTheme::css(onFill), AppTheme::css(AppTheme::readableOn(m_look.error(), onFill))));
            connect(fix, &QPushButton::clicked, this, [this] { _repairDiagram(); });
            row->addWidget(fix);
        }
        // Widgets added to a shown banner would appear only on a later pass, and until then the
        // layout leaves them out of the banner's height, which would stay a thin strip.
        for (int i = 0; i < row->count(); ++i) {
            if (QWidget* w = row->itemAt(i)->widget())
                w->show();
        }
        // The height depends on the text and button just added, and the pane places the banner
        // only when it is resized itself, so it is placed here too.
        if (QWidget* pane = banner->parentWidget())
            DiagramPane::placeBanner(banner, pane->width());
        banner->raise();
    }
}

QCoro::Task<void> TopicContentViewer::_repairDiagram() {
    QPointer<TopicContentViewer> self(this);
    // The reader may change the level while the repair runs. Everything below uses this copy, so
    // the result is filed under the level it was asked for.
    const QString level = m_level;
    // One repair at a time for each level; another level can be repaired meanwhile.
    if (m_repairs.contains(level))
        co_return;
    m_repairs.insert(level);
    updateBanners();
    MorvikApi& api = MorvikApi::of(*m_deps.backend);
    // The message recorded when the diagram failed goes along with the request; if there is none,
    // the repair is asked for without it.
    const std::optional<QString> renderError =
        m_renderErrors.contains(level) ? std::optional<QString>(m_renderErrors.value(level)) : std::nullopt;
    const QString topicId = m_topicId;
    std::optional<QString> failure;
    bool repaired = false;
    std::optional<MorvikTopic> reloaded;
    try {
        const QString diagram = co_await api.repairDiagram(topicId, level, renderError);
        // The viewer is checked after this wait too, so that the second request is not made for a
        // lesson that has been closed.
        if (!self)
            co_return;
        // A blank answer means that no repair was found. Otherwise the whole topic is fetched
        // again, so that the diagram shown is the stored one.
        repaired = !LessonFacetText::isBlank(diagram);
        if (repaired)
            reloaded = co_await api.getTopic(topicId);
    } catch (const std::exception& e) {
        failure = shownErrorText(e);
    }
    if (!self)
        co_return;
    // A new topic clears the error and thereby the banner. If fetching it failed after a
    // successful repair, this ends in the failure message and the old topic stays.
    if (reloaded) {
        m_topic = std::move(reloaded);
        m_renderErrors.remove(level);
    } else if (failure) {
        snack(QStringLiteral("Repair failed: ") + *failure, kTopicContentViewerStandardSnackMs, true);
    } else if (!repaired) {
        snack(QStringLiteral("Could not auto-repair this diagram. Try \"Ask Morvik\" to regenerate it."),
              4000);
    }
    // Done whatever the outcome, or the banner would keep its spinner and the level could not be
    // repaired again. After a failure the error is still on record, so the rebuild brings the
    // repair button back.
    m_repairs.remove(level);
    rebuild();
}

// ---- hand-off -----------------------------------------------------------------------------

std::optional<AttachmentDraft> TopicContentViewer::_facetAttachment(const QString& key) const {
    // The chat button, the drag and the row's look all ask here, so they agree on what can be
    // attached at the current level.
    if (!m_topic)
        return std::nullopt;
    return LessonHandoff::_facetAttachment(m_title, *m_topic, key, m_level);
}

void TopicContentViewer::_askMorvik() {
    if (!m_deps.chat) {
        snack(QStringLiteral("Open the chat panel to ask Morvik."), 4000);
        return;
    }
    m_deps.chat->askMorvik(QStringLiteral("About the lesson \"%1\" (%2 level): ").arg(m_title, m_level));
    snack(QStringLiteral("Opened Morvik in chat — add your question and send."), 2000);
}

void TopicContentViewer::_addFacetToChat(const QString& key) {
    // Made at the moment of the click, so it holds the text of the level and topic shown now and
    // not those of when the row was built.
    const std::optional<AttachmentDraft> draft = _facetAttachment(key);
    if (!draft)
        return;
    if (!m_deps.chat) {
        snack(QStringLiteral("Open the chat panel to add this to Morvik."), 4000);
        return;
    }
    const QString label = LessonHandoff::_facetLabel(key);
    // The chat takes only so many attachments and drops the rest without a word; saying that
    // this one was added would then be untrue. The limit is the one of the chat after the switch
    // to the learning agent, which may be a new one.
    if (!m_deps.chat->addMorvikContext(*draft)) {
        snack(
            QStringLiteral("\"%1\" was not added: the chat already holds as many attachments as it can send. "
                           "Remove one and try again.")
                .arg(label),
            4000, true);
        return;
    }
    snack(QStringLiteral("Added \"%1\" to Morvik chat — add your question and send.").arg(label), 2000);
}

void TopicContentViewer::_delegateExport(const QString& kind) {
    if (!m_deps.chat) {
        snack(QStringLiteral("Open the chat panel to generate this."), 4000);
        return;
    }
    // Nothing is saved here: the request is put to the chat, and the reader sends it from there.
    m_deps.chat->askMorvik(LessonHandoff::delegateRequest(kind, m_title, m_level));
    snack(QStringLiteral("Asked Morvik to create the %1 — review and press send in the chat.").arg(kind),
          3000);
}

void TopicContentViewer::_showDownloadSheet() {
    // The sheet is opened on the window and can be answered after the lesson was closed, hence the
    // guarded pointer.
    QPointer<TopicContentViewer> self(this);
    LessonDownloadSheet::open(window(), m_title, m_level, m_look.dark,
                              [self](const QString& action, bool allLevels) {
                                  if (!self)
                                      return;
                                  // Markdown is the one format saved from here; any other action
                                  // is passed on as the kind of file to ask for in the chat.
                                  if (action == QLatin1String("markdown"))
                                      self->_downloadMarkdown(allLevels);
                                  else
                                      self->_delegateExport(action);
                              });
}

QCoro::Task<void> TopicContentViewer::_downloadMarkdown(bool allLevels) {
    // The export outlives the viewer on purpose of its design: what it needs is copied into locals
    // before the first wait, and messages go to the window, so a lesson closed meanwhile still
    // gets saved.
    QPointer<QWidget> host = window();
    const QString topicId = m_topicId;
    const QString level = m_level;
    const QString name = LessonHandoff::exportFileName(m_title);
    BackendSession* backend = m_deps.backend;
    std::optional<QString> failure;
    std::optional<QString> savedTo;
    try {
        // The content is fetched before the file dialog opens, so a failed download does not first
        // ask for a place to save.
        const QByteArray bytes = co_await MorvikApi::of(*backend).exportMarkdown(topicId, level, allLevels);
        const QString dialogTitle = QStringLiteral("Save lesson as Markdown");
        const std::optional<QString> path = co_await HostPickers::pickSaveFile(host, dialogTitle, name);
        // A cancelled dialog ends the export without a message.
        if (!path)
            co_return;
        QSaveFile file(*path);
        // QSaveFile writes to a temporary file and puts it in place only on commit. If opening,
        // writing all the bytes or committing fails, a file already there keeps its content.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            throw PlainException(file.errorString());
        savedTo = path;
    } catch (const std::exception& e) {
        failure = shownErrorText(e);
    }
    // With the window gone there is nowhere left to show a message.
    if (!host)
        co_return;
    if (failure)
        Snack::show(host, QStringLiteral("Download failed: ") + *failure, kTopicContentViewerStandardSnackMs,
                    true);
    else if (savedTo)
        Snack::show(host, QStringLiteral("Saved to ") + *savedTo, kTopicContentViewerStandardSnackMs);
}

} // namespace ks::inline morvik

#include "moc_topic_content_viewer.cpp"
