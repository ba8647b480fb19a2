/*
 * Shows why the autopilot stopped and offers a retry. The widgets are built once in the
 * constructor; setInputs only fills in the reason and shows either its box or the hint, never
 * both. The retry button's own busy state serves as the guard against a second click, and retry()
 * clears it after the wait if the view still exists.
 */
#include "autopilot/ceo_failed_view.h"

#include "autopilot/autopilot_look.h"
#include "autopilot/busy_button.h"
#include "autopilot/ceo_retry.h"
#include "project_state/project_cubit.h"
#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "ui/glyph_label.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ks::inline autopilot {

CeoFailedView::CeoFailedView(ProjectCubit* projects, QString projectId, bool dark, QWidget* parent)
    : CeoView(parent), m_projects(projects), m_projectId(std::move(projectId)), m_dark(dark) {
    setObjectName(QStringLiteral("ceoFailedView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    column->addStretch(1);
    const QColor red = hueColor(Hue::red);
    auto* icon = glyphLabel(IconGlyph::error, red, 44, this);
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    auto* title = textLabel(QStringLiteral("Autopilot paused — it hit a problem"), this, 1.1, QFont::Bold);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    QFrame* box = tintedCard(AppTheme::withAlpha(red, 0.08), red, this, 8);
    box->setMaximumWidth(460);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(12, 10, 12, 10);
    m_reason = textLabel(QString(), box, 0.95);
    m_reason->setWordWrap(true);
    m_reason->setAlignment(Qt::AlignCenter);
    // Lets the user select and copy the reason, for instance to search for it.
    m_reason->setTextInteractionFlags(Qt::TextSelectableByMouse);
    boxLayout->addWidget(m_reason);
    m_box = box;
    addCentred(column, box);
    // The workspace has no activity tab: its timeline holds the autopilot's entries.
    m_hint = textLabel(QStringLiteral("Check the Timeline tab for details. You can retry the loop below."),
                       this, 0.95, QFont::Normal, AppTheme::muted(dark));
    m_hint->setWordWrap(true);
    m_hint->setAlignment(Qt::AlignCenter);
    column->addWidget(m_hint);
    auto* button =
        glyphButton(QStringLiteral("Retry Autopilot"), IconGlyph::restartAlt,
                    AppTheme::build(dark, 1000).scheme.onPrimary, AppTheme::primary(dark), dark, this);
    button->setObjectName(QStringLiteral("retryAutopilot"));
    m_retry = new BusyButton(button, QStringLiteral("Retrying…"));
    column->addWidget(button, 0, Qt::AlignHCenter);
    column->addStretch(2);
    connect(button, &QPushButton::clicked, this, [this] {
        // The only check against a second run: retry() itself starts without asking.
        if (!m_retry->isBusy())
            retry();
    });
}

void CeoFailedView::setInputs(const AutopilotState& status, const std::vector<ProgressLog>&) {
    // A reason of nothing but white space counts as none, so "  " brings up the hint instead of an
    // empty box. A real reason is shown untrimmed.
    const bool reason = status.failureReason && !status.failureReason->trimmed().isEmpty();
    m_reason->setText(reason ? *status.failureReason : QString());
    m_box->setVisible(reason);
    m_hint->setVisible(!reason);
}

QString CeoFailedView::reasonText() const {
    // Asks whether the box would show within this view, not whether it is on screen, so the answer
    // is also right while the view itself is hidden.
    return m_box->isVisibleTo(this) ? m_reason->text() : m_hint->text();
}

bool CeoFailedView::showsReasonBox() const {
    return m_box->isVisibleTo(this);
}

QCoro::Task<void> CeoFailedView::retry() {
    QPointer<CeoFailedView> self(this);
    QPointer<ProjectCubit> projects = m_projects;
    const QString projectId = m_projectId;
    // Taken before the wait: the message area is the window, which can outlast this view, and the
    // pointer turns null if it does not.
    QPointer<QWidget> messageArea(window());
    m_retry->setBusy(true);
    co_await retryWithMessage(projects, projectId, messageArea);
    if (self)
        m_retry->setBusy(false);
}

} // namespace ks::inline autopilot

#include "moc_ceo_failed_view.cpp"
