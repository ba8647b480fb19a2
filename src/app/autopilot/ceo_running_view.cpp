/*
 * Shows a working iteration and rebuilds its whole column whenever something it displays has
 * changed. setInputs() reduces the status and the filtered activity to a signature and returns
 * early when that equals the last one, so a refresh without news leaves widgets and scroll
 * position alone. Otherwise it clears the column, builds strip, progress, activity and topics
 * anew, and on later changes lets scrollToEnd() slide to the bottom. The two buttons act on the
 * project cubit through a guarded pointer, and their effect comes back through setInputs().
 */
#include "autopilot/ceo_running_view.h"

#include "autopilot/autopilot_look.h"
#include "autopilot/ceo_log_tile.h"
#include "autopilot/pulsing_indicator.h"
#include "autopilot/spine_progress_bar.h"
#include "autopilot/topics_covered_row.h"
#include "project_state/project_cubit.h"
#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "ui/glyph_label.h"
#include "ui/icon_button.h"

#include <QEasingCurve>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace ks::inline autopilot {

namespace {
// Decides whether the view is redrawn, so a status field that the view starts to show has to be
// added here too; otherwise its changes stay unseen until something else differs. Log entries take
// part by their logId.
QString signatureOf(const AutopilotState& s, const std::vector<ProgressLog>& activity) {
    QString sig = s.status + QString::number(s.iterationNumber) + s.currentTopic.value_or(QString()) +
                  QString::number(s.progressPercent) + s.topicsCovered.join(QLatin1Char(',')) +
                  (s.spineFrozen ? QStringLiteral("F") : QString()) +
                  s.completedMilestoneIds.join(QLatin1Char(','));
    for (const ProgressLog& log : activity)
        sig += log.logId;
    return sig;
}

// A forced retry reports nothing: the next refresh shows what it did.
QCoro::Task<void> forceRetry(QPointer<ProjectCubit> projects, QString projectId) {
    if (!projects)
        co_return;
    try {
        co_await projects->retryAutopilot(projectId);
    } catch (const std::exception&) {
    }
}
} // namespace

CeoRunningView::CeoRunningView(ProjectCubit* projects, QString projectId, bool dark, QWidget* parent)
    : CeoView(parent), m_projects(projects), m_projectId(std::move(projectId)), m_dark(dark) {
    setObjectName(QStringLiteral("ceoRunningView"));
    // Sets m_scroll as well as m_column; setInputs() and scrollToEnd() rely on both.
    m_column = scrollingColumn(QMargins(0, 0, 0, 16), 4, &m_scroll);
}

// Read back from the label by its object name, so it is empty until setInputs() has built the
// strip. The name there and here must match, as for the two lookups that follow.
QString CeoRunningView::title() const {
    auto* label = findChild<QLabel*>(QStringLiteral("runningTitle"));
    return label ? label->text() : QString();
}

QString CeoRunningView::topicLine() const {
    auto* label = findChild<QLabel*>(QStringLiteral("runningTopic"));
    return label ? label->text() : QString();
}

bool CeoRunningView::hasForceRetry() const {
    return findChild<IconButton*>(QStringLiteral("forceRetry")) != nullptr;
}

void CeoRunningView::setInputs(const AutopilotState& status, const std::vector<ProgressLog>& logs) {
    const std::vector<ProgressLog> activity = CeoLogTile::activity(logs, true);
    const QString signature = signatureOf(status, activity);
    // Also protects a running slide and the pulsing indicator from being restarted by each
    // refresh.
    if (signature == m_signature)
        return;
    // Has to be read before m_signature is overwritten; it tells the first fill from later ones at
    // the end of this method.
    const bool first = m_signature.isEmpty();
    m_signature = signature;
    m_activity = int(activity.size());
    clearLayout(m_column);
    // The widget inside the scroll area is the parent of what goes into the column.
    QWidget* body = m_scroll->widget();
    const bool executing = status.statusEnum() == AutopilotStatus::executing;
    const QColor accent = executing ? hueColor(Hue::blue) : AppTheme::primary(m_dark);
    QFrame* strip = tintedCard(AppTheme::withAlpha(accent, 0.08), QColor(), body, 0);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(14, 10, 8, 10);
    row->setSpacing(10);
    row->addWidget(new PulsingIndicator(accent, strip));
    auto* titles = new QVBoxLayout();
    titles->setSpacing(1);
    auto* title =
        textLabel(QStringLiteral("Iteration ") + QString::number(status.iterationNumber) +
                      (executing ? QStringLiteral(" — executing plans") : QStringLiteral(" in progress")),
                  strip, 1.0, QFont::Bold,
                  executing ? deepHue(Hue::blue, m_dark)
                            : AppTheme::readableOn(accent, AppTheme::over(AppTheme::withAlpha(accent, 0.08),
                                                                          AppTheme::hardestSurface(m_dark))));
    title->setObjectName(QStringLiteral("runningTitle"));
    titles->addWidget(title);
    if (status.currentTopic) {
        auto* topic = textLabel(QStringLiteral("📋 ") + topicLabel(*status.currentTopic), strip, 0.85,
                                QFont::Normal, AppTheme::muted(m_dark));
        topic->setObjectName(QStringLiteral("runningTopic"));
        titles->addWidget(topic);
    }
    row->addLayout(titles, 1);
    auto* refresh = new IconButton(IconGlyph::refresh, QStringLiteral("Refresh now"), strip);
    refresh->setObjectName(QStringLiteral("refreshNow"));
    refresh->setColors(AppTheme::iconMuted(m_dark), QColor(), 18);
    row->addWidget(refresh);
    // The handlers capture these copies, not members. The guarded pointer turns null if the cubit
    // is destroyed, and a click then does nothing.
    QPointer<ProjectCubit> projects = m_projects;
    const QString projectId = m_projectId;
    connect(refresh, &IconButton::clicked, this, [projects, projectId] {
        if (projects)
            projects->refreshDetailSilent(projectId);
    });
    // While approved plans are being executed there is no retry button, and hasForceRetry()
    // reports false.
    if (!executing) {
        auto* retry = new IconButton(IconGlyph::replay, QStringLiteral("Force retry (use if stuck)"), strip);
        retry->setObjectName(QStringLiteral("forceRetry"));
        retry->setColors(AppTheme::iconMuted(m_dark), QColor(), 18);
        row->addWidget(retry);
        connect(retry, &IconButton::clicked, this,
                [projects, projectId] { forceRetry(projects, projectId); });
    }
    m_column->addWidget(strip);
    if (SpineProgressBar::wanted(status))
        m_column->addWidget(new SpineProgressBar(status, m_dark, body));
    m_column->addWidget(thinDivider(m_dark, body));
    if (activity.empty()) {
        auto* empty = new QWidget(body);
        empty->setObjectName(QStringLiteral("emptyCanvas"));
        auto* e = new QVBoxLayout(empty);
        e->setContentsMargins(16, 48, 16, 48);
        e->setSpacing(6);
        auto* glass = glyphLabel(IconGlyph::hourglassEmpty, AppTheme::iconMuted(m_dark), 32, empty);
        glass->setAlignment(Qt::AlignCenter);
        e->addWidget(glass);
        auto* warm = textLabel(QStringLiteral("Warming up the group chat…"), empty, 1.0, QFont::Medium);
        warm->setAlignment(Qt::AlignCenter);
        e->addWidget(warm);
        auto* note = textLabel(QStringLiteral("Activity will appear here as the Autopilot runs"), empty, 0.9,
                               QFont::Normal, AppTheme::muted(m_dark));
        note->setAlignment(Qt::AlignCenter);
        e->addWidget(note);
        m_column->addWidget(empty);
    } else {
        m_column->addSpacing(8);
        for (size_t i = 0; i < activity.size(); ++i)
            m_column->addWidget(new CeoLogTile(activity[i], m_dark, i + 1 == activity.size(), body));
    }
    m_column->addWidget(thinDivider(m_dark, body));
    m_column->addWidget(new TopicsCoveredRow(status.topicsCovered, m_dark, body));
    // Takes up spare height, so a short column stays at the top instead of spreading out.
    m_column->addStretch(1);
    // The first fill leaves the view at its top. Later ones wait for the event loop, because the
    // scroll bar's maximum does not cover the new widgets until the layout has been worked out.
    if (!first)
        QTimer::singleShot(0, this, &CeoRunningView::scrollToEnd);
}

void CeoRunningView::scrollToEnd() {
    QScrollBar* bar = m_scroll->verticalScrollBar();
    // A maximum of 0 means everything fits and there is nowhere to slide to.
    if (!bar || bar->maximum() <= 0)
        return;
    auto* slide = new QVariantAnimation(this);
    slide->setStartValue(bar->value());
    slide->setEndValue(bar->maximum());
    slide->setDuration(300);
    slide->setEasingCurve(QEasingCurve::OutCubic);
    connect(slide, &QVariantAnimation::valueChanged, bar,
            [bar](const QVariant& v) { bar->setValue(v.toInt()); });
    // The animation deletes itself when it ends, so repeated updates do not pile them up on the
    // view.
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace ks::inline autopilot

#include "moc_ceo_running_view.cpp"
