/*
 * Shows an amber card that asks for approval of a project's architecture, and sends that approval
 * when its button is clicked. The constructor builds the card and wires the click to approve(), a
 * coroutine that marks the button busy, awaits the ProjectCubit and reports a failure in a snack.
 */
#include "autopilot/architecture_approve_button.h"

#include "autopilot/autopilot_look.h"
#include "autopilot/busy_button.h"
#include "project_state/project_cubit.h"
#include "shared/errors.h"
#include "shared/icon_glyphs.h"
#include "shared/shown_error.h"
#include "theme/app_theme.h"
#include "theme/fixed_colours.h"
#include "ui/glyph_label.h"
#include "ui/snack.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ks::inline autopilot {

ArchitectureApproveButton::ArchitectureApproveButton(ProjectCubit* projects, QString projectId, bool dark,
                                                     QWidget* parent)
    : QWidget(parent), m_projects(projects), m_projectId(std::move(projectId)) {
    setObjectName(QStringLiteral("architectureApprove"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 8, 16, 8);
    const QColor amber = hueColor(Hue::amber);
    QFrame* card = tintedCard(AppTheme::withAlpha(amber, 0.12), amber, this);
    outer->addWidget(card);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    row->addWidget(glyphLabel(IconGlyph::architecture, amber, 22, card), 0, Qt::AlignTop);
    auto* column = new QVBoxLayout();
    column->setSpacing(2);
    column->addWidget(textLabel(QStringLiteral("Architecture ready for review"), card, 1.0, QFont::Bold,
                                deepHue(Hue::amber, dark)));
    // The repository browser is the workspace's Folder tab.
    auto* line = textLabel(QStringLiteral("Open the Folder tab → ARCHITECTURE.md, then approve below."), card,
                           0.9, QFont::Normal, amber);
    line->setWordWrap(true);
    column->addWidget(line);
    row->addLayout(column, 1);
    auto* button =
        glyphButton(QStringLiteral("Approve"), 0, onAccent(), deepHue(Hue::amber, false), dark, card);
    button->setObjectName(QStringLiteral("architectureApproveButton"));
    button->setMinimumHeight(30);
    button->setMinimumWidth(84);
    m_button = new BusyButton(button, QString(), true);
    row->addWidget(button, 0, Qt::AlignVCenter);
    // The busy test keeps a second click from sending another approval while the first is under
    // way.
    connect(button, &QPushButton::clicked, this, [this] {
        if (!m_button->isBusy())
            approve();
    });
}

// The widget can be destroyed while the request runs, so what is needed across the await is held
// in locals: guarded pointers and a copy of the project id.
QCoro::Task<void> ArchitectureApproveButton::approve() {
    QPointer<ArchitectureApproveButton> self(this);
    QPointer<ProjectCubit> projects = m_projects;
    if (!projects)
        co_return;
    const QString projectId = m_projectId;
    m_button->setBusy(true);
    // The error text is only stored in the handler, because showing it needs the widget, whose
    // existence is checked afterwards.
    std::optional<QString> failure;
    try {
        co_await projects->approveArchitecture(projectId);
    } catch (const std::exception& e) {
        failure = shownErrorText(e);
    }
    // From here on members are used again, so a destroyed widget has to end the coroutine first.
    if (!self)
        co_return;
    if (failure)
        Snack::show(this, QStringLiteral("Failed to approve architecture: ") + *failure, 4000, true);
    // Reached after success and failure alike, so the button can be clicked again.
    m_button->setBusy(false);
}

} // namespace ks::inline autopilot

#include "moc_architecture_approve_button.cpp"
