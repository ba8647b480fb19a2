/*
 * Shows an iteration that waits for a decision in one scrolling column: progress, architecture
 * approval, summary, the two decision buttons, activity and topics. The constructor lays out
 * hidden, empty sections once, and setInputs fills them on each refresh. A section remembers a key
 * string built from what it shows, and refill rebuilds its content only when that key changes. The
 * architecture card stays outside this scheme and comes and goes with the state alone. Decisions
 * leave through CeoDecisions, whose busyChanged signal returns to lock both buttons.
 */
#include "autopilot/ceo_awaiting_view.h"

#include "autopilot/architecture_approve_button.h"
#include "autopilot/autopilot_look.h"
#include "autopilot/busy_button.h"
#include "autopilot/ceo_decisions.h"
#include "autopilot/ceo_log_tile.h"
#include "autopilot/ceo_reject_sheet.h"
#include "autopilot/spine_progress_bar.h"
#include "autopilot/topics_covered_row.h"
#include "project_state/project_cubit.h"
#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "theme/fixed_colours.h"
#include "ui/glyph_label.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace ks::inline autopilot {

namespace {
// What each part of the view shows, to tell whether a refresh changed it.
QString awaitingSpineShows(const AutopilotState& status) {
    // An empty key tells refill to hide the section, so no bar is built when none is wanted.
    if (!SpineProgressBar::wanted(status))
        return QString();
    // The \1 stands for having no current milestone, which keeps that case apart from a milestone
    // whose id is empty.
    return QStringLiteral("%1|%2|%3|%4")
        .arg(status.progressPercent)
        .arg(status.spineFrozen)
        .arg(status.currentMilestoneId.value_or(QStringLiteral("\1")))
        .arg(status.completedMilestoneIds.size());
}

QString awaitingSummaryShows(const AutopilotState& status) {
    if (!status.iterationSummary || status.iterationSummary->isEmpty())
        return QString();
    // Iteration 3 with 2 parked items gives "3|2|" followed by the summary. The summary is
    // appended rather than passed to arg, so a percent sign in it cannot be taken for a
    // placeholder.
    return QStringLiteral("%1|%2|").arg(status.iterationNumber).arg(status.parkingLotCount) +
           *status.iterationSummary;
}

// The key starts with a fixed word, so it is not empty even without logs. The section therefore
// stays visible and shows its "No Autopilot activity yet" line. Content and type are part of the
// key, so a log that changes under the same id is drawn again.
QString awaitingActivityShows(const std::vector<ProgressLog>& activity) {
    QString shows = QStringLiteral("activity");
    for (const ProgressLog& log : activity) {
        shows += QLatin1Char('\n') + log.logId + QLatin1Char('|') + QString::number(int(log.type)) +
                 QLatin1Char('|') + log.createdAt.toString(Qt::ISODateWithMs) + QLatin1Char('|') +
                 log.content;
    }
    return shows;
}
} // namespace

CeoAwaitingView::CeoAwaitingView(ProjectCubit* projects, QString projectId, CeoDecisions* decisions,
                                 bool dark, QWidget* parent)
    : CeoView(parent), m_projects(projects), m_projectId(std::move(projectId)), m_decisions(decisions),
      m_dark(dark) {
    setObjectName(QStringLiteral("ceoAwaitingView"));
    // This call also sets m_scroll, which the next line and every section need.
    m_column = scrollingColumn(QMargins(0, 8, 0, 16), 6, &m_scroll);
    QWidget* body = m_scroll->widget();
    m_spine = section(body);
    // The architecture card goes between the progress bar and the summary.
    m_summary = section(body);

    auto* buttons = new QWidget(body);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(16, 6, 16, 6);
    row->setSpacing(10);
    // The doubled ampersand is Qt's escape: a button shows it as a single one instead of making a
    // keyboard shortcut of it.
    auto* approve = glyphButton(QStringLiteral("Approve && Execute"), IconGlyph::check, onAccent(),
                                hueColor(Hue::green), m_dark, buttons);
    approve->setObjectName(QStringLiteral("approveIteration"));
    m_approve = new BusyButton(approve, QStringLiteral("Approving…"));
    m_reject = glyphButton(QStringLiteral("Reject"), IconGlyph::close, hueColor(Hue::red), QColor(), m_dark,
                           buttons);
    m_reject->setObjectName(QStringLiteral("rejectIteration"));
    row->addWidget(approve, 1);
    row->addWidget(m_reject, 1);
    m_column->addWidget(buttons);
    connect(approve, &QPushButton::clicked, this, [this] {
        if (m_decisions)
            m_decisions->approve();
    });
    connect(m_reject, &QPushButton::clicked, this, &CeoAwaitingView::showRejectSheet);
    m_column->addWidget(thinDivider(m_dark, body));
    m_activity = section(body);
    m_column->addWidget(thinDivider(m_dark, body));
    m_topics = section(body);
    m_column->addStretch(1);
    if (decisions)
        connect(decisions, &CeoDecisions::busyChanged, this, &CeoAwaitingView::onBusy);
    // Takes over a request that was already running before this view connected. Without a
    // decisions object the buttons start as not busy.
    onBusy(m_decisions && m_decisions->isBusy());
}

// Appends an empty holder to the end of the column, so the order of the calls in the constructor
// is the order on screen. The holder stays hidden until refill gets a non-empty key, and it keeps
// its place in the column while its content is replaced.
CeoAwaitingView::Section CeoAwaitingView::section(QWidget* body) {
    Section part;
    part.holder = new QWidget(body);
    auto* layout = new QVBoxLayout(part.holder);
    layout->setContentsMargins(0, 0, 0, 0);
    part.holder->hide();
    m_column->addWidget(part.holder);
    return part;
}

// Rebuilds a section only if its key differs from the last one. An unchanged key leaves the
// existing widget alone, and with it any text selection. An empty key clears and hides the section
// without calling make, so make may rely on whatever made the key non-empty.
void CeoAwaitingView::refill(Section& part, const QString& shows,
                             const std::function<QWidget*(QWidget*)>& make) {
    if (part.shows == shows)
        return;
    part.shows = shows;
    clearLayout(part.holder->layout());
    if (shows.isEmpty()) {
        part.holder->hide();
        return;
    }
    part.holder->layout()->addWidget(make(part.holder));
    part.holder->show();
}

QPushButton* CeoAwaitingView::approveButton() const {
    return m_approve ? m_approve->button() : nullptr;
}

// Only Approve gets the spinner and the busy text; Reject is just disabled, so a second decision
// cannot be started from here meanwhile.
void CeoAwaitingView::onBusy(bool busy) {
    if (m_approve)
        m_approve->setBusy(busy);
    if (m_reject)
        m_reject->setEnabled(!busy);
}

void CeoAwaitingView::setInputs(const AutopilotState& status, const std::vector<ProgressLog>& logs) {
    // showRejectSheet reads this copy when the user clicks, which may be long after this call.
    m_status = status;
    // Changed in place: the scroll position stays where the user left it.
    const int scrolled = m_scroll->verticalScrollBar() ? m_scroll->verticalScrollBar()->value() : 0;
    // The lambdas here capture by reference, which holds because refill calls make before it
    // returns and does not keep it.
    refill(m_spine, awaitingSpineShows(status),
           [&](QWidget* parent) { return new SpineProgressBar(status, m_dark, parent); });
    // The card lives as long as the architecture waits for approval, and with it the approval
    // under way: a refresh meanwhile neither offers a second one nor loses the answer.
    const bool architectureWaits = status.spineFrozen && !status.architectureDone;
    if (architectureWaits && !m_architecture) {
        m_architecture = new ArchitectureApproveButton(m_projects, m_projectId, m_dark, m_scroll->widget());
        // Placed by the current index of the summary holder, which is in the column even while
        // hidden, so the card lands between progress and summary.
        m_column->insertWidget(m_column->indexOf(m_summary.holder), m_architecture);
    } else if (!architectureWaits && m_architecture) {
        // The member is cleared first so that a later refresh can make a new card. deleteLater
        // waits for the event loop, so the card is hidden now, and a handler of its own that may
        // still be running can finish.
        QWidget* gone = m_architecture;
        m_architecture = nullptr;
        gone->hide();
        gone->deleteLater();
    }
    refill(m_summary, awaitingSummaryShows(status),
           [&](QWidget* parent) { return summaryCard(status, parent); });
    // The key and the tiles are made from this same filtered list, so logs left out of it do not
    // cause a rebuild.
    const std::vector<ProgressLog> activity = CeoLogTile::activity(logs, false);
    refill(m_activity, awaitingActivityShows(activity),
           [&](QWidget* parent) { return activityList(activity, parent); });
    refill(m_topics,
           status.topicsCovered.isEmpty() ? QString() : status.topicsCovered.join(QLatin1Char('\n')),
           [&](QWidget* parent) { return new TopicsCoveredRow(status.topicsCovered, m_dark, parent); });
    // Replaced content can move the bar. The scroll bar limits the value to its range, so a
    // shorter column ends up at its new bottom.
    if (QScrollBar* bar = m_scroll->verticalScrollBar())
        bar->setValue(scrolled);
}

// Needs a status with a summary, as it is dereferenced below without a check. awaitingSummaryShows
// ensures this by returning an empty key when there is none.
QWidget* CeoAwaitingView::summaryCard(const AutopilotState& status, QWidget* parent) const {
    const QColor amber = hueColor(Hue::amber);
    auto* wrap = new QWidget(parent);
    auto* wrapLayout = new QVBoxLayout(wrap);
    wrapLayout->setContentsMargins(16, 4, 16, 4);
    QFrame* card = tintedCard(AppTheme::cardBg(m_dark), amber, wrap);
    card->setProperty("summaryCard", true);
    wrapLayout->addWidget(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 12, 14, 12);
    auto* head = new QHBoxLayout();
    head->addWidget(glyphLabel(IconGlyph::summarize, amber, 18, card));
    head->addWidget(textLabel(QStringLiteral("Iteration ") + QString::number(status.iterationNumber) +
                                  QStringLiteral(" Summary"),
                              card, 1.0, QFont::Bold),
                    1);
    if (status.parkingLotCount > 0) {
        const QColor grey = hueColor(Hue::grey);
        auto* badge = new QWidget(card);
        // The style sheet below selects by this name, so the grey background applies to the badge
        // and not to the labels inside it. The two must change together.
        badge->setObjectName(QStringLiteral("parkingBadge"));
        badge->setToolTip(QString::number(status.parkingLotCount) +
                          QStringLiteral(" item(s) in parking lot"));
        badge->setStyleSheet(QStringLiteral("QWidget#parkingBadge{background:%1;border-radius:8px;}")
                                 .arg(AppTheme::css(grey, 0.15)));
        auto* b = new QHBoxLayout(badge);
        b->setContentsMargins(6, 1, 8, 1);
        b->setSpacing(3);
        b->addWidget(glyphLabel(IconGlyph::localParking, grey, 13, badge));
        b->addWidget(textLabel(QString::number(status.parkingLotCount), badge, 0.8, QFont::DemiBold, grey));
        head->addWidget(badge);
    }
    column->addLayout(head);
    auto* summary = textLabel(*status.iterationSummary, card, 0.95);
    summary->setWordWrap(true);
    summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(summary);
    return wrap;
}

QWidget* CeoAwaitingView::activityList(const std::vector<ProgressLog>& activity, QWidget* parent) const {
    auto* list = new QWidget(parent);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    if (activity.empty()) {
        auto* none = textLabel(QStringLiteral("No Autopilot activity yet"), list, 0.95, QFont::Normal,
                               AppTheme::muted(m_dark));
        none->setAlignment(Qt::AlignCenter);
        none->setMinimumHeight(60);
        column->addWidget(none);
        return list;
    }
    column->addSpacing(8);
    // The third argument marks the last tile: with 3 logs it is true only for index 2.
    for (size_t i = 0; i < activity.size(); ++i)
        column->addWidget(new CeoLogTile(activity[i], m_dark, i + 1 == activity.size(), list));
    return list;
}

// Iteration and decisions are copied when the sheet opens, so a refresh behind it cannot redirect
// the notes to another iteration. If the decisions object is gone by the time the user answers,
// the notes are dropped.
void CeoAwaitingView::showRejectSheet() {
    QPointer<CeoDecisions> decisions = m_decisions;
    const qint64 iteration = m_status.iterationNumber;
    CeoRejectSheet::open(this, iteration, m_status.lastRejectionNotes.value_or(QString()),
                         {true, QStringLiteral("Notes / feedback (optional)"),
                          QStringLiteral("e.g. Focus more on scalability…")},
                         m_dark, [decisions, iteration](QString notes) {
                             if (decisions)
                                 decisions->reject(notes, iteration);
                         });
}

} // namespace ks::inline autopilot

#include "moc_ceo_awaiting_view.cpp"
