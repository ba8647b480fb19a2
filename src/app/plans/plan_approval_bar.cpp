#include "plans/plan_approval_bar.h"

#include "plans/plan_commands.h"
#include "plans/plan_dialogs.h"
#include "plans/plan_look.h"
#include "project_state/project_cubit.h"
#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "theme/fixed_colours.h"
#include "theme/named_hue.h"
#include "ui/elided_label.h"
#include "ui/glyph_label.h"
#include "ui/progress_ring.h"
#include "ui/snack.h"
#include "ui/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace ks::inline plans {

namespace {

constexpr char16_t kSparkle = IconGlyph::autoAwesome;
constexpr char16_t kClose = IconGlyph::close;
constexpr char16_t kCheck = IconGlyph::check;

} // namespace

PlanApprovalBar::PlanApprovalBar(ProjectCubit* projects, QString projectId, QString planId, QString title,
                                 bool ask, QWidget* parent)
    : QWidget(parent), m_projects(projects), m_projectId(std::move(projectId)), m_planId(std::move(planId)),
      m_title(std::move(title)), m_ask(ask) {
    setObjectName(QStringLiteral("planApprovalBar"));
    auto* stack = new QHBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    m_row = new QWidget(this);
    auto* row = new QHBoxLayout(m_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    const QColor proposal = PlanLook::proposalColor();
    row->addWidget(glyphLabel(kSparkle, proposal, 14, m_row));
    // On a narrow card the buttons keep their room and the label gives way.
    auto* label = new ElidedLabel(QStringLiteral("AI Proposal"), m_row);
    label->setFont(PlanLook::sized(label->font(), 9, QFont::DemiBold));
    // Through the palette: a style sheet per label costs more than the card around it.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, proposal);
    label->setPalette(palette);
    row->addWidget(label, 1);
    const QColor red = hueColor(Hue::red);
    const QColor green = hueColor(Hue::green);
    m_reject = new QPushButton(iconFromGlyph(kClose, red, 14), QStringLiteral("Reject"), m_row);
    m_reject->setObjectName(QStringLiteral("rejectPlan"));
    m_reject->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:transparent;border:1px solid %2;"
                                           "border-radius:6px;padding:3px 10px;}")
                                .arg(AppTheme::css(red), AppTheme::css(red, 0.6)));
    m_approve = new QPushButton(iconFromGlyph(kCheck, onAccent(), 14), QStringLiteral("Approve"), m_row);
    m_approve->setObjectName(QStringLiteral("approvePlan"));
    m_approve->setStyleSheet(
        QStringLiteral("QPushButton{color:%2;background:%1;border:none;border-radius:6px;"
                       "padding:4px 12px;font-weight:600;}")
            .arg(AppTheme::css(green), AppTheme::css(onAccent())));
    for (QPushButton* b : {m_reject, m_approve})
        b->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_reject);
    row->addWidget(m_approve);
    stack->addWidget(m_row);
    m_stack = stack;
    connect(m_approve, &QPushButton::clicked, this, [this] { approve(); });
    connect(m_reject, &QPushButton::clicked, this, [this] { reject(); });
}

void PlanApprovalBar::setBusy(bool busy) {
    m_busy = busy;
    m_row->setVisible(!busy);
    // Made when first needed: most bars never show it.
    if (busy && !m_spinner) {
        m_spinner = new ProgressRing(18, 2.5, this);
        m_stack->addWidget(m_spinner, 1, Qt::AlignCenter);
    }
    if (m_spinner)
        m_spinner->setVisible(busy);
}

QCoro::Task<void> PlanApprovalBar::approve() {
    return decide(true);
}

QCoro::Task<void> PlanApprovalBar::reject() {
    return decide(false);
}

QCoro::Task<void> PlanApprovalBar::decide(bool approve) {
    if (m_busy)
        co_return;
    QPointer<PlanApprovalBar> self(this);
    if (m_ask) {
        const QString quoted = QLatin1Char('"') + m_title + QLatin1Char('"');
        QString title = approve ? QStringLiteral("Approve Plan?") : QStringLiteral("Reject Proposal?");
        QString text = approve ? QStringLiteral("Approve ") + quoted +
                                     QStringLiteral("?\n\nStatus will change to Draft — ready for execution.")
                               : QStringLiteral("Reject and archive ") + quoted + QLatin1Char('?');
        QString yes = approve ? QStringLiteral("Approve") : QStringLiteral("Reject");
        const QColor color = hueColor(approve ? Hue::green : Hue::red);
        const bool yesAnswer =
            co_await PlanDialogs::confirm(this, std::move(title), std::move(text), std::move(yes), color);
        if (!yesAnswer || !self)
            co_return;
    }
    if (!m_projects)
        co_return;
    setBusy(true);
    // The decided plan leaves the proposals (and this bar with it): the message is anchored to
    // the window, which outlives both.
    QPointer<QWidget> window = this->window();
    QCoro::Task<void> command = approve ? m_projects->approvePlan(m_projectId, m_planId)
                                        : m_projects->rejectPlan(m_projectId, m_planId);
    QString failure = approve ? QStringLiteral("Approve failed") : QStringLiteral("Reject failed");
    const bool done = co_await runPlanCommand(this, std::move(failure), std::move(command));
    // After a decision the refreshed plan has left the proposals and this bar goes with it.
    if (done && window)
        Snack::show(window,
                    approve ? QStringLiteral("Plan approved. It is now a draft among the plans on the board.")
                            : QStringLiteral("Proposal rejected. It is in the folded list at the foot of the "
                                             "board."),
                    4000);
    if (self && !done)
        self->setBusy(false);
}

} // namespace ks::inline plans

#include "moc_plan_approval_bar.cpp"
