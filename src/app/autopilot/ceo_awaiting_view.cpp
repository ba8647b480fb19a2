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
#include "ui/glyph_label.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace ks::inline autopilot {

CeoAwaitingView::CeoAwaitingView(ProjectCubit* projects, QString projectId, CeoDecisions* decisions,
                                 bool dark, QWidget* parent)
    : CeoView(parent), m_projects(projects), m_projectId(std::move(projectId)), m_decisions(decisions),
      m_dark(dark) {
    setObjectName(QStringLiteral("ceoAwaitingView"));
    m_column = scrollingColumn(QMargins(0, 8, 0, 16), 6, &m_scroll);
    if (decisions)
        connect(decisions, &CeoDecisions::busyChanged, this, &CeoAwaitingView::onBusy);
}

QPushButton* CeoAwaitingView::approveButton() const {
    return m_approve ? m_approve->button() : nullptr;
}

void CeoAwaitingView::onBusy(bool busy) {
    if (m_approve)
        m_approve->setBusy(busy);
    if (m_reject)
        m_reject->setEnabled(!busy);
}

void CeoAwaitingView::setInputs(const AutopilotState& status, const std::vector<ProgressLog>& logs) {
    m_status = status;
    // Rebuilt in place: the scroll position stays where the user left it.
    const int scrolled = m_scroll->verticalScrollBar() ? m_scroll->verticalScrollBar()->value() : 0;
    clearLayout(m_column);
    m_approve = nullptr;
    m_reject = nullptr;
    QWidget* body = m_scroll->widget();
    if (SpineProgressBar::wanted(status))
        m_column->addWidget(new SpineProgressBar(status, m_dark, body));
    if (status.spineFrozen && !status.architectureDone)
        m_column->addWidget(new ArchitectureApproveButton(m_projects, m_projectId, m_dark, body));
    const QColor amber = hueColor(Hue::amber);
    if (status.iterationSummary && !status.iterationSummary->isEmpty()) {
        auto* wrap = new QWidget(body);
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
            badge->setObjectName(QStringLiteral("parkingBadge"));
            badge->setToolTip(QString::number(status.parkingLotCount) +
                              QStringLiteral(" item(s) in parking lot"));
            badge->setStyleSheet(QStringLiteral("QWidget#parkingBadge{background:%1;border-radius:8px;}")
                                     .arg(AppTheme::css(grey, 0.15)));
            auto* b = new QHBoxLayout(badge);
            b->setContentsMargins(6, 1, 8, 1);
            b->setSpacing(3);
            b->addWidget(glyphLabel(IconGlyph::localParking, grey, 13, badge));
            b->addWidget(
                textLabel(QString::number(status.parkingLotCount), badge, 0.8, QFont::DemiBold, grey));
            head->addWidget(badge);
        }
        column->addLayout(head);
        auto* summary = textLabel(*status.iterationSummary, card, 0.95);
        summary->setWordWrap(true);
        summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(summary);
        m_column->addWidget(wrap);
    }
    auto* buttons = new QWidget(body);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(16, 6, 16, 6);
    row->setSpacing(10);
    auto* approve = glyphButton(QStringLiteral("Approve && Execute"), IconGlyph::check, QColor(Qt::white),
                                hueColor(Hue::green), buttons);
    approve->setObjectName(QStringLiteral("approveIteration"));
    m_approve = new BusyButton(approve, QStringLiteral("Approving…"));
    m_reject = glyphButton(QStringLiteral("Reject"), IconGlyph::close, hueColor(Hue::red), QColor(), buttons);
    m_reject->setObjectName(QStringLiteral("rejectIteration"));
    row->addWidget(approve, 1);
    row->addWidget(m_reject, 1);
    m_column->addWidget(buttons);
    connect(approve, &QPushButton::clicked, this, [this] {
        if (m_decisions)
            m_decisions->approve();
    });
    connect(m_reject, &QPushButton::clicked, this, &CeoAwaitingView::showRejectSheet);
    onBusy(m_decisions && m_decisions->isBusy());
    m_column->addWidget(thinDivider(m_dark, body));
    const std::vector<ProgressLog> activity = CeoLogTile::activity(logs, false);
    if (activity.empty()) {
        auto* none = textLabel(QStringLiteral("No Autopilot activity yet"), body, 0.95, QFont::Normal,
                               AppTheme::muted(m_dark));
        none->setAlignment(Qt::AlignCenter);
        none->setMinimumHeight(60);
        m_column->addWidget(none);
    } else {
        m_column->addSpacing(8);
        for (size_t i = 0; i < activity.size(); ++i)
            m_column->addWidget(new CeoLogTile(activity[i], m_dark, i + 1 == activity.size(), body));
    }
    m_column->addWidget(thinDivider(m_dark, body));
    m_column->addWidget(new TopicsCoveredRow(status.topicsCovered, m_dark, body));
    m_column->addStretch(1);
    if (QScrollBar* bar = m_scroll->verticalScrollBar())
        bar->setValue(scrolled);
}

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
