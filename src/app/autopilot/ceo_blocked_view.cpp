/*
 * Shows a paused autopilot and runs the two commands that can get it going again. A refresh enters
 * through setInputs, which compares a signature of what is shown with the last one and, only on a
 * difference, empties the column and builds it again from the status. Approving sends the list
 * kept from the card together with the iteration of the latest status; retrying goes through the
 * common retry helper. Both are coroutines that set the busy flag, wait, and clear it if the view
 * still exists; buttons built in the meantime take the flag over.
 */
#include "autopilot/ceo_blocked_view.h"

#include "autopilot/autopilot_look.h"
#include "autopilot/busy_button.h"
#include "autopilot/ceo_retry.h"
#include "autopilot_state/ceo_commands.h"
#include "project_state/project_cubit.h"
#include "shared/errors.h"
#include "shared/icon_glyphs.h"
#include "shared/shown_error.h"
#include "theme/app_theme.h"
#include "ui/flow_layout.h"
#include "ui/glyph_label.h"
#include "ui/snack.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ks::inline autopilot {

CeoBlockedView::CeoBlockedView(ProjectCubit* projects, QString projectId, bool dark, QWidget* parent)
    : CeoView(parent), m_projects(projects), m_projectId(std::move(projectId)), m_dark(dark) {
    setObjectName(QStringLiteral("ceoBlockedView"));
    m_column = scrollingColumn(QMargins(24, 24, 24, 24), 12);
}

void CeoBlockedView::setInputs(const AutopilotState& status, const std::vector<ProgressLog>&) {
    // Stored before the early return below: the iteration can move on while the shown texts stay
    // the same, and approveSetup takes its number from here.
    m_status = status;
    const bool envSetup = status.isEnvSetup();
    const QStringList installables =
        status.pendingEnvSetup ? status.pendingEnvSetup->installables : QStringList();
    // A missing reason becomes the character \1 so that it differs from an empty one: the first
    // shows the default sentence, the second an empty box. Likewise -1 stands for a proposal
    // without a time and -2 for no proposal. A set-up with the reason "Need tools", no items and 5
    // minutes gives "1Need tools5". The leading 0 or 1 keeps the signature from being empty, so
    // the first call always builds the column.
    const QString signature =
        QString::number(envSetup) + status.blockReason.value_or(QStringLiteral("\1")) +
        installables.join(QLatin1Char('\n')) +
        QString::number(status.pendingEnvSetup ? status.pendingEnvSetup->etaMinutes.value_or(-1) : -2);
    if (signature == m_signature)
        return;
    m_signature = signature;
    clearLayout(m_column);
    // These belong to the column just cleared. m_approve stays null unless the block is a set-up,
    // and setBusy skips a null button.
    m_approve = nullptr;
    m_retry = nullptr;
    m_busyButton = nullptr;
    // Emptied along with the card, so a refresh that builds no card leaves no items for an
    // approval to name.
    m_listed.clear();
    QWidget* body = m_column->parentWidget();
    const QColor orange = hueColor(Hue::orange);
    // Shares the spare height one to two with the stretch at the end: of 300 spare pixels, 100 go
    // above the content.
    m_column->addStretch(1);
    auto* icon = glyphLabel(envSetup ? IconGlyph::handyman : IconGlyph::pauseCircleOutline, orange, 44, body);
    icon->setAlignment(Qt::AlignCenter);
    m_column->addWidget(icon);
    m_title = envSetup ? QStringLiteral("Autopilot paused — host setup needed")
                       : QStringLiteral("Autopilot paused — needs your input");
    auto* title = textLabel(m_title, body, 1.1, QFont::Bold);
    title->setAlignment(Qt::AlignCenter);
    m_column->addWidget(title);
    QFrame* box = tintedCard(AppTheme::withAlpha(orange, 0.08), orange, body, 8);
    box->setMaximumWidth(480);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(12, 10, 12, 10);
    auto* reason = textLabel(
        status.blockReason.value_or(QStringLiteral("Autopilot is blocked and needs your input.")), box, 0.95);
    reason->setObjectName(QStringLiteral("blockReason"));
    reason->setWordWrap(true);
    boxLayout->addWidget(reason);
    addCentred(m_column, box);
    if (envSetup && !installables.isEmpty()) {
        QFrame* card = tintedCard(AppTheme::cardBg(m_dark),
                                  m_dark ? AppTheme::darkDivider() : AppTheme::lightDivider(), body, 10);
        card->setObjectName(QStringLiteral("installCard"));
        card->setMaximumWidth(480);
        auto* c = new QVBoxLayout(card);
        c->setContentsMargins(14, 12, 14, 12);
        c->setSpacing(6);
        auto* head = new QHBoxLayout();
        head->addWidget(textLabel(QStringLiteral("Install on this host"), card, 1.0, QFont::Bold), 1);
        // The proposal can be dereferenced here because a non-empty list can only have come from
        // one. Its time is optional; 5 shows as "~5 min".
        if (status.pendingEnvSetup->etaMinutes)
            head->addWidget(textLabel(QStringLiteral("~") +
                                          QString::number(*status.pendingEnvSetup->etaMinutes) +
                                          QStringLiteral(" min"),
                                      card, 0.9, QFont::Normal, AppTheme::muted(m_dark)));
        c->addLayout(head);
        for (const QString& item : installables) {
            auto* row = new QHBoxLayout();
            row->setSpacing(8);
            row->addWidget(glyphLabel(IconGlyph::download, AppTheme::primary(m_dark), 16, card));
            auto* name = textLabel(item, card, 0.95);
            name->setObjectName(QStringLiteral("installable"));
            name->setWordWrap(true);
            row->addWidget(name, 1);
            c->addLayout(row);
            m_listed << item;
        }
        auto* note =
            textLabel(QStringLiteral("Approving runs the install on your machine via Desktop Access, then "
                                     "autopilot resumes automatically. Requires Desktop Access enabled."),
                      card, 0.85, QFont::Normal, AppTheme::muted(m_dark));
        note->setWordWrap(true);
        c->addWidget(note);
        addCentred(m_column, card);
    }
    auto* buttons = new QWidget(body);
    auto* flow = new FlowLayout(buttons, 10, 10);
    // A set-up block is approved with or without a proposal: what the card lists, if anything,
    // is what the approval names.
    if (envSetup) {
        // The doubled ampersand shows as one; a single one would mark a shortcut key.
        auto* approve = glyphButton(QStringLiteral("Approve setup && resume"), IconGlyph::playArrow,
                                    AppTheme::build(m_dark, 1000).scheme.onPrimary, AppTheme::primary(m_dark),
                                    m_dark, buttons);
        approve->setObjectName(QStringLiteral("approveSetup"));
        m_approve = new BusyButton(approve, QStringLiteral("Starting setup…"));
        flow->addWidget(approve);
        connect(approve, &QPushButton::clicked, this, [this] {
            if (!m_busy)
                approveSetup();
        });
    }
    auto* retry =
        glyphButton(envSetup ? QStringLiteral("I'll install it — Retry") : QStringLiteral("Retry Autopilot"),
                    IconGlyph::restartAlt, AppTheme::primary(m_dark), QColor(), m_dark, buttons);
    retry->setObjectName(QStringLiteral("blockedRetry"));
    m_retry = new BusyButton(retry, QString());
    // Both buttons have to be in the flow before its one-line width is read below, or the row
    // would be capped too narrow.
    flow->addWidget(retry);
    connect(retry, &QPushButton::clicked, this, [this] {
        if (!m_busy)
            this->retry();
    });
    // Centred at the width of one line of buttons; narrower, they wrap onto more lines, and
    // the row is as high as its lines.
    buttons->setMaximumWidth(flow->oneLineWidth());
    addCentred(m_column, buttons);
    m_column->addStretch(2);
    // A rebuild can happen while a command runs. The new buttons are then blocked at once, but the
    // approve button does not show its busy text, since m_busyButton was reset above.
    setBusy(m_busy, nullptr);
}

// Blocks both buttons while a command runs but shows the busy state on the approve button only if
// that one started it. A null `which` keeps the button noted before, as when the flag is cleared
// or applied again.
void CeoBlockedView::setBusy(bool busy, BusyButton* which) {
    m_busy = busy;
    if (which)
        m_busyButton = which;
    if (m_approve) {
        m_approve->setBusy(busy && m_busyButton == m_approve);
        m_approve->setBlocked(busy);
    }
    if (m_retry)
        m_retry->setBlocked(busy);
}

QCoro::Task<void> CeoBlockedView::approveSetup() {
    QPointer<CeoBlockedView> self(this);
    QPointer<ProjectCubit> projects = m_projects;
    if (!projects || m_busy)
        co_return;
    // All that is needed after the wait is copied into locals or guarded by a QPointer, because
    // the view can be destroyed while the command is under way.
    const QString projectId = m_projectId;
    const qint64 iteration = m_status.iterationNumber;
    // Exactly what the card shows is what is approved.
    const QStringList installables = m_listed;
    QPointer<QWidget> messageArea(window());
    setBusy(true, m_approve);
    std::optional<QString> failure;
    try {
        co_await CeoCommands::approveEnvSetup(*projects, projectId, iteration, installables);
    } catch (const std::exception& e) {
        failure = shownErrorText(e);
    }
    // The message appears on the window, so the user learns the outcome even if this view has been
    // replaced by then.
    if (messageArea) {
        if (failure)
            Snack::show(messageArea, QStringLiteral("Could not start setup: ") + *failure, 4000, true);
        else
            Snack::show(messageArea,
                        QStringLiteral("Installing toolchain — autopilot will resume when it's done."), 4000);
    }
    if (self)
        setBusy(false, nullptr);
}

// Does not test the busy flag itself; the click handler does so before calling. The helper is
// handed the guarded pointers and the message area, so only the flag is left to clear here.
QCoro::Task<void> CeoBlockedView::retry() {
    QPointer<CeoBlockedView> self(this);
    QPointer<ProjectCubit> projects = m_projects;
    const QString projectId = m_projectId;
    QPointer<QWidget> messageArea(window());
    setBusy(true, m_retry);
    co_await retryWithMessage(projects, projectId, messageArea);
    if (self)
        setBusy(false, nullptr);
}

} // namespace ks::inline autopilot

#include "moc_ceo_blocked_view.cpp"
