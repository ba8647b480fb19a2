/*
 * Shows one plan as a document with a header, a scrolling body and an action bar, and runs the
 * commands its buttons start. The constructor builds the fixed frame once and lets setPlan fill
 * it; a later setPlan with the same plan id updates what changed, while another id rebuilds body
 * and actions. The builders read the plan and logs from m_in, so it is assigned before they run.
 * While editing, a form takes the body's place in a stack. The commands are coroutines that check
 * a QPointer before touching the pane again, as it may be destroyed during a wait.
 */
#include "plans/plan_viewer_pane.h"

#include "plans/plan_approval_bar.h"
#include "plans/plan_badges.h"
#include "plans/plan_commands.h"
#include "plans/plan_dialogs.h"
#include "plans/plan_edit_form.h"
#include "plans/plan_look.h"
#include "plans/update_status_dialog.h"
#include "plans_state/plan_markdown.h"
#include "project_state/project_cubit.h"
#include "shared/errors.h"
#include "shared/icon_glyphs.h"
#include "shared/shown_error.h"
#include "theme/app_theme.h"
#include "theme/named_hue.h"
#include "ui/flow_layout.h"
#include "ui/glyph_label.h"
#include "ui/icon_button.h"
#include "ui/snack.h"
#include "ui/text_label.h"
#include "widgets/markdown_body.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace ks::inline plans {

namespace {

constexpr char16_t kBack = IconGlyph::arrowBack;
constexpr char16_t kCalendar = IconGlyph::dateRange;
constexpr char16_t kUpdate = IconGlyph::update;
constexpr char16_t kPlanViewerPaneReceipt = IconGlyph::receipt;
constexpr char16_t kTree = IconGlyph::offlineBolt;
constexpr char16_t kLabel = IconGlyph::label;
constexpr char16_t kPlanViewerPanePencil = IconGlyph::edit;
constexpr char16_t kSwap = IconGlyph::swapHoriz;
constexpr char16_t kRenew = IconGlyph::autorenew;
constexpr char16_t kPlanViewerPaneDelete = IconGlyph::deleteIcon;

QString css(const QColor& c, double a = -1) {
    return AppTheme::css(c, a);
}

QWidget* metaChip(char16_t glyph, const QString& label, const QColor& color, bool dark, QWidget* parent) {
    auto* chip = new QWidget(parent);
    chip->setObjectName(QStringLiteral("planMetaChip"));
    // Lets a plain widget paint the background and border its style sheet gives it. The rule
    // selects by object name, so the icon and text inside do not get the border too.
    chip->setAttribute(Qt::WA_StyledBackground, true);
    chip->setStyleSheet(QStringLiteral("#planMetaChip{background:%1;border:1px solid %2;border-radius:6px;}")
                            .arg(css(color, 0.10), css(color, 0.25)));
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(6, 2, 8, 2);
    row->setSpacing(4);
    row->addWidget(glyphLabel(glyph, color, 11, chip));
    auto* text = new TextLabel(label, chip);
    text->setObjectName(QStringLiteral("planMetaChipText"));
    text->setFont(PlanLook::sized(text->font(), 7.5, QFont::Medium));
    // The ink is worked out for a tint of 0.10, the same alpha as the chip's background above.
    // Change both together, or the text is matched to a tint that is not there.
    text->setStyleSheet(QStringLiteral("color:%1;background:transparent;border:none;")
                            .arg(css(AppTheme::chipInk(color, 0.10, AppTheme::hardestSurface(dark)))));
    row->addWidget(text);
    return chip;
}

// A button outlined in the primary colour, its label in the primary's text colour.
QPushButton* outlined(char16_t glyph, const QString& label, bool dark, QWidget* parent) {
    const QColor color = AppTheme::primary(dark);
    auto* button = new QPushButton(iconFromGlyph(glyph, color, 15), label, parent);
    button->setCursor(Qt::PointingHandCursor);
    // The border and the disabled label share the primary colour at half strength; the enabled
    // label uses the separate text variant of that colour.
    button->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:transparent;border:1px solid %2;"
                                         "border-radius:6px;padding:4px 10px;}"
                                         "QPushButton:disabled{color:%3;}")
                              .arg(css(AppTheme::primaryText(dark)), css(color, 0.5), css(color, 0.5)));
    return button;
}

} // namespace

int PlanViewerPane::_logCount(const QString& planId, const std::vector<ProgressLog>& logs) {
    int count = 0;
    for (const ProgressLog& log : logs) {
        // Logs without a plan id belong to no plan and are skipped. With logs for plans A, none, B
        // and A, the count for A is 2.
        if (log.planId && *log.planId == planId)
            ++count;
    }
    return count;
}

PlanViewerPane::~PlanViewerPane() = default;

PlanViewerPane::PlanViewerPane(Inputs inputs, QWidget* parent) : QWidget(parent), m_in(std::move(inputs)) {
    setObjectName(QStringLiteral("planViewer"));
    // The pane itself must be able to hold the focus, since keyPressEvent handles Escape and the
    // code below often hands the focus back to the pane.
    setFocusPolicy(Qt::StrongFocus);
    build();
}

void PlanViewerPane::build() {
    const bool dark = m_in.dark;
    const QColor bg = KsPalette::color(AppTheme::palette(dark).bg);
    const QColor divider = KsPalette::color(AppTheme::palette(dark).divider);
    const QColor text = AppTheme::onBg(dark);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("planViewerHeader"));
    header->setAttribute(Qt::WA_StyledBackground, true);
    header->setFixedHeight(42);
    header->setStyleSheet(QStringLiteral("#planViewerHeader{background:%1;border-bottom:1px solid %2;}")
                              .arg(css(bg), css(divider)));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(6, 0, 12, 0);
    headerRow->setSpacing(8);
    auto* back = new IconButton(kBack, QStringLiteral("Back to plans"), header);
    back->setObjectName(QStringLiteral("planViewerBack"));
    back->setColors(text, QColor(), 18);
    connect(back, &IconButton::clicked, this, &PlanViewerPane::close);
    headerRow->addWidget(back);
    m_title = new TextLabel(header);
    m_title->setObjectName(QStringLiteral("planViewerTitle"));
    m_title->setFont(PlanLook::sized(m_title->font(), 10, QFont::Bold));
    m_title->setStyleSheet(QStringLiteral("color:%1;").arg(css(text)));
    // The title's own width is ignored, so a long title cannot force the pane wider; the label
    // takes what the badges and the back button leave. The full text is in the tooltip that
    // setPlan sets.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    headerRow->addWidget(m_title, 1);
    m_badges = new QHBoxLayout();
    m_badges->setSpacing(6);
    headerRow->addLayout(m_badges);
    column->addWidget(header);

    m_bodyStack = new QStackedWidget(this);
    m_scroll = new QScrollArea(m_bodyStack);
    m_scroll->setObjectName(QStringLiteral("planViewerScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The reading view goes in first and so has index 0. setEditing relies on this when it removes
    // everything from index 1 on.
    m_bodyStack->addWidget(m_scroll);
    column->addWidget(m_bodyStack, 1);

    m_actions = new QWidget(this);
    m_actions->setObjectName(QStringLiteral("planViewerActions"));
    m_actions->setAttribute(Qt::WA_StyledBackground, true);
    m_actions->setStyleSheet(QStringLiteral("#planViewerActions{background:%1;border-top:1px solid %2;}")
                                 .arg(css(bg), css(divider)));
    m_actionRow = new QHBoxLayout(m_actions);
    m_actionRow->setContentsMargins(12, 8, 12, 8);
    m_actionRow->setSpacing(8);
    column->addWidget(m_actions);

    // Comes last because setPlan uses the title, badge row, scroll area and action row made above.
    // m_bodyPage is still null here, so this first call counts as a new plan and builds
    // everything, even though the id equals the one already in m_in.
    setPlan(m_in.plan, m_in.logs);
}

void PlanViewerPane::setPlan(const ProjectPlan& plan, const std::vector<ProgressLog>& logs) {
    // The same plan refreshed changes in place: what stays keeps its widgets, and the reader
    // keeps their place. Another plan is shown anew.
    const bool samePlan = m_bodyPage && m_in.plan.projectPlanId == plan.projectPlanId;
    // A copy of the old plan, taken before m_in is overwritten, is what the comparisons below need
    // to tell which parts changed.
    const ProjectPlan was = m_in.plan;
    m_in.plan = plan;
    m_in.logs = logs;
    m_title->setText(plan.title);
    m_title->setToolTip(plan.title);
    // The badges depend on priority and status alone, so a refresh that changes other fields
    // leaves them in place.
    if (!samePlan || was.priority != plan.priority || was.status != plan.status) {
        while (QLayoutItem* item = m_badges->takeAt(0)) {
            if (item->widget())
                item->widget()->deleteLater();
            delete item;
        }
        auto* priority = new PriorityBadge(plan.priority, this);
        // The badge decides for itself whether this priority is worth showing. One that is not
        // shown never enters the row and is discarded at once.
        if (priority->isShown())
            m_badges->addWidget(priority);
        else
            priority->deleteLater();
        m_badges->addWidget(new PlanStatusBadge(plan.status, this));
    }
    if (!samePlan) {
        buildBody();
        buildActions();
        return;
    }
    m_markdown->setText(PlanMarkdown::composePlanMarkdown(m_in.plan));
    // The section takes its plan at construction and has no way to receive a new one, so it is
    // replaced when its state, its message or its linked task plan differs. Otherwise it is kept,
    // because a new section would start with its busy flag cleared.
    if (PlanExecutionSection::showsFor(was) != PlanExecutionSection::showsFor(plan) ||
        PlanExecutionSection::executeMessage(was) != PlanExecutionSection::executeMessage(plan) ||
        was.linkedTaskPlanId != plan.linkedTaskPlanId)
        placeExecution();
    fillChips();
    // The buttons follow from the status, and the approval bar is given the title when it is made,
    // so only these two call for a rebuild. The buttons' handlers read m_in when clicked and need
    // no rebuild for other changes.
    if (was.status != plan.status || was.title != plan.title)
        buildActions();
}

void PlanViewerPane::buildBody() {
    const bool dark = m_in.dark;
    if (m_bodyPage)
        m_bodyPage->deleteLater();
    const int scrolled = m_scroll->verticalScrollBar() ? m_scroll->verticalScrollBar()->value() : 0;
    m_bodyPage = new QWidget;
    m_bodyPage->setObjectName(QStringLiteral("planViewerPage"));
    auto* column = new QVBoxLayout(m_bodyPage);
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(14);
    m_bodyColumn = column;
    m_markdown = new MarkdownBody(dark, m_bodyPage);
    m_markdown->setObjectName(QStringLiteral("planMarkdown"));
    // A plan reads as a compact brief.
    m_markdown->setTypography(MarkdownBody::Typography::Brief);
    // The plan is the backend's text: links are shown, never followed, and nothing is fetched
    // (the reply renderer would turn picture links and bare picture addresses into images).
    m_markdown->setOffline(true);
    m_markdown->setLinkHandler([](const QString&) {});
    m_markdown->setText(PlanMarkdown::composePlanMarkdown(m_in.plan));
    column->addWidget(m_markdown);
    // The old section is a child of the old page and goes away with it. Clearing the pointer keeps
    // placeExecution from trying to take it out of the new column, where it never was.
    m_execution = nullptr;
    placeExecution();

    m_chips = new QWidget(m_bodyPage);
    m_chips->setObjectName(QStringLiteral("planMetaChips"));
    // The new chip container is empty, so the remembered labels must go too; they describe the
    // chips of the old page.
    m_chipLabels.clear();
    auto* flow = new FlowLayout(m_chips, 8, 6);
    flow->setContentsMargins(0, 0, 0, 0);
    fillChips();
    column->addWidget(m_chips);
    column->addStretch(1);
    // The scroll area takes ownership of the page and deletes the one it held before.
    m_scroll->setWidget(m_bodyPage);
    m_scroll->verticalScrollBar()->setValue(scrolled);
    const QString bg = css(KsPalette::color(AppTheme::palette(dark).bg));
    m_scroll->setStyleSheet(QStringLiteral("#planViewerScroll,#planViewerPage{background:%1;}").arg(bg));
}

void PlanViewerPane::placeExecution() {
    if (m_execution) {
        m_bodyColumn->removeWidget(m_execution);
        // deleteLater acts only when control returns to the event loop; hiding the old section at
        // once keeps it from showing beside its replacement until then.
        m_execution->hide();
        m_execution->deleteLater();
    }
    m_execution = new PlanExecutionSection(m_in.plan, m_in.chat, m_in.dark, m_in.openTaskMonitor, m_bodyPage);
    // Under the plan's text, above the chips.
    if (m_execution->shows() != PlanExecutionSection::Shows::Nothing)
        m_bodyColumn->insertWidget(m_bodyColumn->indexOf(m_markdown) + 1, m_execution);
}

void PlanViewerPane::fillChips() {
    struct Chip {
        char16_t glyph;
        QString label;
        QColor color;
    };
    // The chips colour their own text to read on their tint.
    const QColor muted = AppTheme::mutedMark(m_in.dark);
    // A fixed locale keeps the month names in English whatever the system's language, to match the
    // English words before them. The time is first turned into local time, so the day shown is the
    // user's day.
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QString pattern = QStringLiteral("MMM d, yyyy");
    std::vector<Chip> chips;
    if (m_in.plan.createdAt)
        chips.push_back(
            {kCalendar, QStringLiteral("Created ") + us.toString(m_in.plan.createdAt->toLocalTime(), pattern),
             muted});
    if (m_in.plan.updatedAt)
        chips.push_back(
            {kUpdate, QStringLiteral("Updated ") + us.toString(m_in.plan.updatedAt->toLocalTime(), pattern),
             muted});
    const int logs = _logCount(m_in.plan.projectPlanId, m_in.logs);
    // A plan without logs gets no chip rather than "0 logs".
    if (logs > 0)
        chips.push_back({kPlanViewerPaneReceipt, PlanLook::logCountText(logs), hueColor(Hue::teal)});
    if (m_in.plan.linkedTaskPlanId)
        chips.push_back({kTree, QStringLiteral("Task Plan linked"), hueColor(Hue::blue)});
    for (const QString& tag : m_in.plan.tags)
        chips.push_back({kLabel, tag, muted});
    QStringList labels;
    // The labels double as the record of what is on screen: metaChips returns them, and the next
    // call compares against them. The order is dates, logs, task plan, then tags as the plan lists
    // them.
    for (const Chip& chip : chips)
        labels << chip.label;
    // Chips that read the same stay as they are.
    if (labels == m_chipLabels && m_chips->layout()->count() == labels.size())
        return;
    m_chipLabels = labels;
    QLayout* flow = m_chips->layout();
    // takeAt hands the layout item over to the caller, so the item is deleted here, while its
    // widget is a child of the container and has to be disposed of separately.
    while (QLayoutItem* item = flow->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    for (const Chip& chip : chips)
        flow->addWidget(metaChip(chip.glyph, chip.label, chip.color, m_in.dark, m_chips));
}

void PlanViewerPane::buildActions() {
    const bool dark = m_in.dark;
    // Focus on a button about to go (or nowhere, as a dialog over the viewer left it) comes back
    // to the viewer, so that its keys (Escape) still reach it.
    QWidget* focused = QApplication::focusWidget();
    // The name has to be looked up before m_buttons is cleared. If the focus is elsewhere the cast
    // gives null, no button matches, and the name is empty.
    const QString focusedAction = m_buttons.key(qobject_cast<QPushButton*>(focused));
    // Focus that sits in some other part of the window is left alone, and a hidden pane does not
    // reach for it.
    const bool refocus = isVisible() && (!focused || m_actions->isAncestorOf(focused));
    while (QLayoutItem* item = m_actionRow->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    // The hash and m_approval hold plain pointers to widgets that are about to go, so both are
    // reset before the new ones are made.
    m_buttons.clear();
    m_approval = nullptr;
    const QString& status = m_in.plan.status;
    QPushButton* redo = nullptr;
    if (PlanLook::canRedo(status)) {
        // Label and enabled state come from the flag, so a rebuild in the middle of a
        // regeneration, say after a refresh, still gives a disabled "Redoing…" button.
        redo = outlined(kRenew, m_regenerating ? QStringLiteral("Redoing…") : QStringLiteral("Redo"), dark,
                        m_actions);
        redo->setObjectName(QStringLiteral("planRedo"));
        redo->setEnabled(!m_regenerating);
        connect(redo, &QPushButton::clicked, this, [this] { _regenerate(); });
        m_buttons.insert(QStringLiteral("redo"), redo);
    }
    if (status == QLatin1String(PlanLook::kProposed)) {
        // A proposal offers approval and redo only. For it, action() returns null for "edit",
        // "status" and "delete".
        m_approval = new PlanApprovalBar(m_in.projects, m_in.projectId, m_in.plan.projectPlanId,
                                         m_in.plan.title, true, m_actions);
        m_actionRow->addWidget(m_approval, 1);
        if (redo)
            m_actionRow->addWidget(redo);
    } else {
        auto* edit = outlined(kPlanViewerPanePencil, QStringLiteral("Edit"), dark, m_actions);
        edit->setObjectName(QStringLiteral("planEdit"));
        connect(edit, &QPushButton::clicked, this, [this] { setEditing(true); });
        auto* change = outlined(kSwap, QStringLiteral("Status"), dark, m_actions);
        change->setObjectName(QStringLiteral("planStatus"));
        connect(change, &QPushButton::clicked, this, [this] { _showUpdateStatusDialog(); });
        m_buttons.insert(QStringLiteral("edit"), edit);
        m_buttons.insert(QStringLiteral("status"), change);
        m_actionRow->addWidget(edit);
        m_actionRow->addWidget(change);
        if (redo)
            m_actionRow->addWidget(redo);
        m_actionRow->addStretch(1);
        auto* remove = new QPushButton(iconFromGlyph(kPlanViewerPaneDelete, hueColor(Hue::red), 18),
                                       QString(), m_actions);
        remove->setObjectName(QStringLiteral("planDelete"));
        remove->setToolTip(QStringLiteral("Delete plan"));
        remove->setFlat(true);
        // Without the text look the app style paints every push button as a filled primary one.
        remove->setProperty("ksVariant", QStringLiteral("text"));
        remove->setCursor(Qt::PointingHandCursor);
        connect(remove, &QPushButton::clicked, this, [this] { _confirmDelete(); });
        m_buttons.insert(QStringLiteral("delete"), remove);
        m_actionRow->addWidget(remove);
    }
    // A refresh can rebuild the bar while the form is open, and it has to stay hidden then.
    m_actions->setVisible(!m_editing);
    if (refocus && !m_editing) {
        // The focus returns to the new button of the same name where there is one. When a draft
        // becomes active, "status" keeps the focus, but "redo" no longer exists and the pane takes
        // it instead.
        if (QPushButton* again = m_buttons.value(focusedAction); again && !focusedAction.isEmpty())
            again->setFocus();
        else
            setFocus();
    }
}

PlanEditForm* PlanViewerPane::editForm() const {
    return m_form;
}

QPushButton* PlanViewerPane::action(const QString& name) const {
    return m_buttons.value(name);
}

QStringList PlanViewerPane::metaChips() const {
    return m_chipLabels;
}

void PlanViewerPane::setEditing(bool editing) {
    // Makes a repeated call harmless, such as the form asking to leave after Escape has already
    // ended the editing.
    if (editing == m_editing)
        return;
    m_editing = editing;
    if (editing) {
        // The form keeps this callback, so it holds a guarded pointer instead of a bare this. The
        // same callback serves both of the form's ways out.
        QPointer<PlanViewerPane> self(this);
        const auto leave = [self] {
            if (self)
                self->setEditing(false);
        };
        // The form is given the plan as it stands now; a later setPlan updates the pane behind it
        // but does not touch the open form.
        m_form = new PlanEditForm(m_in.plan, m_in.projects, m_in.projectId, m_in.dark, leave, leave);
        auto* holder = new QScrollArea(m_bodyStack);
        holder->setFrameShape(QFrame::NoFrame);
        holder->setWidgetResizable(true);
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(16, 16, 16, 16);
        m_form->setParent(page);
        column->addWidget(m_form);
        column->addStretch(1);
        holder->setWidget(page);
        m_bodyStack->addWidget(holder);
        m_bodyStack->setCurrentWidget(holder);
    } else {
        // The reading view is brought forward before the form's page is removed, so the stack does
        // not have to pick a current page itself.
        m_bodyStack->setCurrentWidget(m_scroll);
        while (m_bodyStack->count() > 1) {
            QWidget* old = m_bodyStack->widget(1);
            m_bodyStack->removeWidget(old);
            // The call may come from inside the form, through its leave callback, so the page
            // holding the form must outlive this function.
            old->deleteLater();
        }
        m_form = nullptr;
        setFocus();
    }
    m_actions->setVisible(!editing);
}

void PlanViewerPane::close() {
    if (m_in.onClose)
        m_in.onClose();
}

void PlanViewerPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Gives Escape a receiver as soon as the pane appears. During editing the focus is left to the
    // form.
    if (!m_editing)
        setFocus();
}

void PlanViewerPane::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Escape goes back one step at a time: first out of the form, then out of the viewer.
        if (m_editing)
            setEditing(false);
        else
            close();
        return;
    }
    QWidget::keyPressEvent(event);
}

QCoro::Task<void> PlanViewerPane::_regenerate() {
    if (m_regenerating)
        co_return;
    QPointer<PlanViewerPane> self(this);
    // No note at all means the user backed out, and nothing has changed by then. The pane must be
    // checked before m_in, which is its member.
    const std::optional<QString> note = co_await PlanDialogs::askRedoNote(this);
    if (!note || !self || !m_in.projects)
        co_return;
    // The window is remembered separately, so the outcome can still be reported there if the pane
    // goes away while the request runs.
    QPointer<QWidget> anchor = window();
    m_regenerating = true;
    // Rebuilds the bar so that it shows the disabled "Redoing…" button; the call at the end turns
    // it back.
    buildActions();
    QString failure;
    try {
        co_await m_in.projects->regeneratePlan(m_in.projectId, m_in.plan.projectPlanId, *note);
    } catch (const std::exception& e) {
        failure = shownErrorText(e);
    }
    if (anchor) {
        if (failure.isEmpty())
            Snack::show(anchor, QStringLiteral("Plan regenerated — review it below."), 4000);
        else
            Snack::show(anchor, QStringLiteral("Could not regenerate: ") + failure, 5000, true);
    }
    if (!self)
        co_return;
    m_regenerating = false;
    buildActions();
}

QCoro::Task<void> PlanViewerPane::_showUpdateStatusDialog() {
    QPointer<PlanViewerPane> self(this);
    const std::optional<QString> chosen = co_await UpdateStatusDialog::ask(this, m_in.plan.status);
    // The choice is compared with the plan's status after the dialog, not the one it opened with,
    // so a refresh in between that already brought the chosen status ends this without a command.
    if (!chosen || !self || *chosen == m_in.plan.status || !m_in.projects)
        co_return;
    QCoro::Task<void> command = m_in.projects->updatePlan(m_in.projectId, m_in.plan.projectPlanId, *chosen);
    co_await runPlanCommand(this, QStringLiteral("Status change failed"), std::move(command));
    // The dialog's focus went with it: the viewer takes it back unless the user moved on.
    if (self && self->isVisible() && !QApplication::focusWidget())
        self->setFocus();
}

QCoro::Task<void> PlanViewerPane::_confirmDelete() {
    QPointer<PlanViewerPane> self(this);
    QString text = PlanDialogs::deleteText(m_in.plan.title);
    const bool yes = co_await PlanDialogs::confirm(this, QStringLiteral("Delete Plan?"), std::move(text),
                                                   QStringLiteral("Delete"), hueColor(Hue::red));
    // The same checks as for the other commands: a refusal, a destroyed pane or an absent project
    // cubit ends it before anything is sent.
    if (!yes || !self || !m_in.projects)
        co_return;
    // The viewer closes once the plan is gone: the refresh after the deletion finds no such plan.
    // A refusal keeps it open with the plan, and says why.
    QCoro::Task<void> command = m_in.projects->deletePlan(m_in.projectId, m_in.plan.projectPlanId);
    const bool deleted = co_await runPlanCommand(this, QStringLiteral("Delete failed"), std::move(command));
    // Should the refresh itself have failed, the viewer still leaves a plan that is gone.
    if (deleted && self)
        self->close();
}

} // namespace ks::inline plans

#include "moc_plan_viewer_pane.cpp"
