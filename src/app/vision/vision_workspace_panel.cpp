/*
 * Shows the project's vision parts as a scrolling list of cards, or an error or a progress ring
 * while there is nothing loaded. follow() turns each cubit state into a new body and setBody()
 * swaps it in; nothing is patched on a state change, the list is rebuilt whole. What must outlive
 * a rebuild, such as the scroll position and expanded rows, sits in m_view, which is reset after
 * any state other than loaded. Edits go through the sheets opened from the cards, and every reload
 * goes through the cubit.
 */
#include "vision/vision_workspace_panel.h"

#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "ui/elided_label.h"
#include "ui/flow_layout.h"
#include "ui/glyph_label.h"
#include "ui/icon_button.h"
#include "ui/progress_ring.h"
#include "ui/text_label.h"
#include "vision/milestones_card.h"
#include "vision/scope_edit_sheet.h"
#include "vision/tech_stack_edit_sheet.h"
#include "vision/vision_agent.h"
#include "vision/vision_card_parts.h"
#include "vision/vision_drag_source.h"
#include "vision/vision_edit_sheet.h"
#include "vision/vision_section_card.h"
#include "vision_state/vision_cubit.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

namespace ks::inline vision {

namespace {

// Limits the rows only; the card's subtitle still counts them all. With 8 sessions it reads "8
// sessions" above five rows.
constexpr int kListedSessions = 5;

// A value of up to three lines that fades out at the bottom when longer.
class FieldRow : public QWidget {
public:
    FieldRow(const QString& label, const QString& value, const VisionLook& look, QWidget* parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("fieldRow"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        QLabel* name = look.label(label, look.muted, 9.5, true, this);
        // A fixed width makes the values of rows stacked in one card start at the same x.
        name->setFixedWidth(78);
        name->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        row->addWidget(name, 0, Qt::AlignTop);
        m_value = look.label(value, look.onBg, 10, false, this);
        m_value->setObjectName(QStringLiteral("fieldValue"));
        m_value->setWordWrap(true);
        m_value->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        m_value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // The limit follows the value's own font: a line spacing of 15 gives a height of 45, and
        // text past the third line is not shown.
        const int lineHeight = m_value->fontMetrics().lineSpacing();
        m_value->setMaximumHeight(lineHeight * 3);
        row->addWidget(m_value, 1);
    }

private:
    QLabel* m_value;
};

QString joined(const QStringList& list, const QString& separator) {
    return list.join(separator);
}

// Gives a short English date such as "Mar 7", whatever the system language. A missing time gives
// an empty string.
QString monthDay(const std::optional<QDateTime>& at) {
    if (!at)
        return {};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Converted to local time before the date is taken, as a UTC time near midnight can fall on a
    // neighbouring day here.
    const QDate d = at->toLocalTime().date();
    // QDate counts months from 1 and the table from 0, so March, month 3, reads entry 2.
    return QLatin1String(kMonths[d.month() - 1]) + QLatin1Char(' ') + QString::number(d.day());
}

// A rounded tinted chip that carries the vision statement.
QWidget* draggableChip(const QString& label, const ProjectContextRef& ref, const VisionLook& look) {
    auto* chip = new QFrame;
    chip->setObjectName(QStringLiteral("visionChip"));
    // The id keeps the border off the labels inside, which are QFrames as well.
    chip->setStyleSheet(
        QStringLiteral("QFrame#visionChip{background:%1;border:1px solid %2;border-radius:10px;}")
            .arg(AppTheme::css(look.primary, 0.08), AppTheme::css(look.primary, 0.25)));
    chip->setCursor(Qt::OpenHandCursor);
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(8, 6, 10, 6);
    row->setSpacing(6);
    row->addWidget(glyphLabel(IconGlyph::dragHandle, look.iconMuted, 16, chip));
    row->addWidget(glyphLabel(ref.icon(), look.primary, 16, chip));
    auto* text = new ElidedLabel(label, chip);
    text->setObjectName(QStringLiteral("visionChipText"));
    QFont f = text->font();
    f.setWeight(QFont::DemiBold);
    text->setFont(f);
    row->addWidget(text, 1);
    new VisionDragSource(chip, ref, look.dark);
    return chip;
}

// The button starts without a parent; addTrailing() on the card gives it one.
IconButton* sparkleButton(const QString& tooltip, const VisionLook& look) {
    auto* button = new IconButton(IconGlyph::autoAwesome, tooltip);
    button->setObjectName(QStringLiteral("sparkle"));
    button->setColors(look.primary, QColor(), 18);
    QObject::connect(button, &IconButton::clicked, button, [] { openVisionAgent(); });
    return button;
}

} // namespace

// An empty `section` shows the whole list, a set one just that part. The theme colours are fixed
// here, so another `dark` value needs a new panel.
VisionWorkspacePanel::VisionWorkspacePanel(VisionCubit* cubit, QString projectId, bool dark,
                                           std::optional<QString> section, QWidget* parent)
    : QWidget(parent), m_cubit(cubit), m_projectId(std::move(projectId)), m_dark(dark),
      m_section(std::move(section)), m_look(VisionLook::make(dark)) {
    setObjectName(QStringLiteral("visionWorkspacePanel"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    auto* refresh = new QShortcut(QKeySequence::Refresh, this);
    refresh->setContext(Qt::WidgetWithChildrenShortcut);
    connect(refresh, &QShortcut::activated, this, &VisionWorkspacePanel::reload);
    if (m_cubit)
        connect(m_cubit, &CubitBase::stateChanged, this, &VisionWorkspacePanel::follow);
    // The signal only reports later changes, so the state the cubit already has is drawn once by
    // hand.
    follow();
}

void VisionWorkspacePanel::reload() {
    if (m_cubit)
        m_cubit->loadAll();
}

// Rebuilds the list from the state already held, without a load. Cards call it after changing
// m_view; in any other state than loaded it does nothing, so it cannot replace an error or
// progress body.
void VisionWorkspacePanel::redraw() {
    if (!m_cubit)
        return;
    if (const auto* loaded = std::get_if<VisionLoaded>(&m_cubit->state()))
        showContent(*loaded);
}

// The single place where the body changes, which keeps m_body and m_shown in step. `body` must be
// complete and must differ from the current one, as the old widget is taken out and scheduled for
// deletion.
void VisionWorkspacePanel::setBody(QWidget* body, Shown shown) {
    if (m_body) {
        m_column->removeWidget(m_body);
        // Deferred because the old body can hold the very button whose click led here; deleting it
        // at once would destroy an object still on the call stack.
        m_body->deleteLater();
    }
    m_body = body;
    m_shown = shown;
    m_column->addWidget(body, 1);
    // At once rather than on the layout's next turn, so that no frame shows an empty panel.
    body->show();
}

// Maps the cubit's state to a body: loaded gives the cards, an error its message with Retry, and
// anything else the progress ring. Without a cubit the body is an empty widget.
void VisionWorkspacePanel::follow() {
    if (!m_cubit)
        return setBody(new QWidget(this), Shown::Progress);
    const VisionState& state = m_cubit->state();
    if (const auto* loaded = std::get_if<VisionLoaded>(&state))
        return showContent(*loaded);
    // Every load starts the body afresh: collapsed rows, a closed add form.
    m_viewFresh = true;
    if (const auto* error = std::get_if<VisionError>(&state)) {
        // Stretches above and below the icon, message and button keep the group in the middle of
        // the panel's height.
        auto* box = new QWidget(this);
        box->setObjectName(QStringLiteral("visionError"));
        auto* column = new QVBoxLayout(box);
        column->addStretch(1);
        column->addWidget(glyphLabel(IconGlyph::warning, m_look.warning, 40, box), 0, Qt::AlignHCenter);
        QLabel* message = m_look.label(error->message, m_look.onBg, 10.5, false, box);
        message->setObjectName(QStringLiteral("visionErrorText"));
        message->setWordWrap(true);
        message->setAlignment(Qt::AlignHCenter);
        column->addWidget(message);
        QPushButton* retry =
            m_look.tonalButton(IconGlyph::refresh, QStringLiteral("Retry"), m_look.primary, box);
        retry->setObjectName(QStringLiteral("visionRetry"));
        connect(retry, &QPushButton::clicked, this, &VisionWorkspacePanel::reload);
        column->addWidget(retry, 0, Qt::AlignHCenter);
        column->addStretch(1);
        return setBody(box, Shown::Error);
    }
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("visionProgress"));
    auto* column = new QVBoxLayout(box);
    column->addWidget(new ProgressRing(32, 3, box), 0, Qt::AlignCenter);
    setBody(box, Shown::Progress);
}

// Runs both for a fresh load and for a rebuild in place, told apart by m_viewFresh. A fresh load
// starts from default view state; a rebuild first saves the scroll position, which has to happen
// before buildContent() points m_scroll at the new, unscrolled area.
void VisionWorkspacePanel::showContent(const VisionLoaded& loaded) {
    if (m_viewFresh) {
        m_view = VisionViewState{};
        const int sessions = int(loaded.sessions.size());
        // A short history starts open and a longer one closed: 1 to 3 sessions expand, while 0 or
        // 4 and more do not.
        m_view.brainstormExpanded = sessions >= 1 && sessions <= 3;
        m_viewFresh = false;
    } else if (m_scroll) {
        // Read only on a rebuild, when the body on screen is still the scroll area m_scroll refers
        // to. After a progress or error body the branch above runs instead.
        m_view.scroll = m_scroll->verticalScrollBar()->value();
    }
    QWidget* content = buildContent(loaded);
    setBody(content, Shown::Content);
    if (m_scroll && m_view.scroll > 0) {
        // The list gets its height once laid out.
        m_scroll->widget()->adjustSize();
        // The scroll bar clamps the value to its range, so if the list has become shorter the view
        // ends at its bottom.
        m_scroll->verticalScrollBar()->setValue(m_view.scroll);
    }
}

// Builds the scroll area with its cards but does not show it; that is left to setBody(). As a side
// effect m_scroll now refers to the new area, on which showContent() and wheelEvent() rely.
QWidget* VisionWorkspacePanel::buildContent(const VisionLoaded& loaded) {
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("visionContent"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("visionList"));
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(14, 8, 14, 8);
    column->setSpacing(10);

    // The desktop form of pull to refresh: a reload control at the top (and F5, and pulling
    // past the top with the wheel).
    auto* top = new QHBoxLayout;
    top->addStretch(1);
    auto* reloadButton = new IconButton(IconGlyph::refresh, QStringLiteral("Reload (F5)"), list);
    reloadButton->setObjectName(QStringLiteral("visionReload"));
    reloadButton->setColors(m_look.iconMuted, QColor(), 18);
    connect(reloadButton, &IconButton::clicked, this, &VisionWorkspacePanel::reload);
    top->addWidget(reloadButton);
    column->addLayout(top);

    const VisionReadErrors& errors = loaded.errors;
    // Banners and the brainstorm history belong to the full list only. A single section gets its
    // one card, and a section name matching none of the four below leaves just the reload control.
    if (!m_section) {
        // A part that failed to load is not missing: no banner asks to write it.
        const bool noVision = !loaded.vision && !errors.vision;
        // The large banner is for a project with no vision, scope or milestones, where none of the
        // three failed to load. If there is no vision but the scope exists, or its load failed,
        // the small banner appears; the tech stack plays no part in the choice.
        if (noVision && !loaded.scope && !errors.scope && loaded.milestones.empty() && !errors.milestones)
            column->addWidget(heroBanner());
        else if (noVision)
            column->addWidget(nudgeBanner());
        column->addWidget(visionCard(loaded));
        column->addWidget(scopeCard(loaded));
        column->addWidget(techStackCard(loaded));
        // The card gets a pointer to m_view, so what it changes there is found again by the next
        // rebuild. The address stays good across loads because showContent() assigns to the same
        // object instead of replacing it.
        column->addWidget(new MilestonesCard(
            m_cubit, loaded, &m_view, m_look, this, [this] { redraw(); }, list));
        // An empty history gets no card at all, but a failed load does, so that its error can be
        // seen and retried.
        if (!loaded.sessions.empty() || errors.sessions)
            column->addWidget(brainstormCard(loaded));
    } else if (*m_section == QLatin1String("vision")) {
        column->addWidget(visionCard(loaded));
    } else if (*m_section == QLatin1String("scope")) {
        column->addWidget(scopeCard(loaded));
    } else if (*m_section == QLatin1String("tech")) {
        column->addWidget(techStackCard(loaded));
    } else if (*m_section == QLatin1String("milestones")) {
        column->addWidget(new MilestonesCard(
            m_cubit, loaded, &m_view, m_look, this, [this] { redraw(); }, list));
    }
    column->addSpacing(24);
    // Takes up the height left over when the cards are shorter than the viewport; otherwise they
    // would be stretched to fill it.
    column->addStretch(1);
    // The scroll area takes ownership of the list, so deleting the old body later removes its
    // cards with it.
    scroll->setWidget(list);
    m_scroll = scroll;
    return scroll;
}

// Gets the wheel events that the widgets inside leave unaccepted, as Qt passes those on to the
// parent.
void VisionWorkspacePanel::wheelEvent(QWheelEvent* event) {
    // Pulling on past the top of the list reloads, as a pull to refresh does.
    if (m_scroll && m_shown == Shown::Content && m_scroll->verticalScrollBar()->value() == 0 &&
        event->angleDelta().y() > 0) {
        // Adds up upward turns until they reach 360. A usual mouse notch reports 120, so three
        // notches at the top reload; a touchpad gets there in many smaller steps.
        m_overscroll += event->angleDelta().y();
        if (m_overscroll >= 360) {
            m_overscroll = 0;
            reload();
        }
    } else {
        // Any turn that is not upward at the top starts the count again, so separate small pulls
        // do not add up to a reload.
        m_overscroll = 0;
    }
    // The base class ignores the event, which lets it travel on to the panel's own parent.
    QWidget::wheelEvent(event);
}

// Builds the card in stages, each with its own early return: a failed load, then no vision, then
// the fields. The Edit button is added before the first return so it appears in all three, but it
// is connected only once the load is known to have worked.
QWidget* VisionWorkspacePanel::visionCard(const VisionLoaded& loaded) {
    auto* card = new VisionSectionCard(QStringLiteral("🎯 Vision"), {}, m_look);
    card->setProperty("part", QStringLiteral("vision"));
    const auto& vision = loaded.vision;
    // Only with a vision in place: without one, the empty state below offers its own way to the
    // agent.
    if (vision)
        card->addTrailing(sparkleButton(QStringLiteral("Ask Project Planner to update"), m_look));
    QPushButton* edit = m_look.textButton(IconGlyph::edit, QStringLiteral("Edit"), m_look.primary);
    edit->setObjectName(QStringLiteral("editVision"));
    card->addTrailing(edit);
    if (loaded.errors.vision) {
        // Editing a part that failed to load would save an empty form over it.
        edit->setEnabled(false);
        edit->setToolTip(QStringLiteral("The vision could not be loaded; retry first"));
        card->body()->addWidget(partErrorState(QStringLiteral("the vision"), *loaded.errors.vision, m_look,
                                               [this] { reload(); }));
        return card;
    }
    // Captures a copy of the loaded vision, not a reference into the cubit's state, which may be
    // replaced before the click. The sheet thus starts from what this card shows.
    connect(edit, &QPushButton::clicked, this,
            [this, vision] { VisionEditSheet::show(this, m_cubit, vision, m_dark); });
    if (!vision) {
        card->body()->addWidget(agentEmptyState(
            IconGlyph::myLocation, QStringLiteral("No vision defined yet"),
            QStringLiteral("The Vision Agent can help you craft a compelling north-star statement."),
            QStringLiteral("Ask Vision Agent"), m_look));
        return card;
    }
    const QString statement = vision->visionStatement.value_or(QString());
    // The chip is there even without a statement: it then shows a dash, while its drag reference
    // carries the word "Vision" so that a drop does not receive a bare dash.
    card->body()->addWidget(
        draggableChip(vision->visionStatement ? statement : QStringLiteral("—"),
                      ProjectContextRef(QStringLiteral("VISION"), m_projectId,
                                        vision->visionStatement ? statement : QStringLiteral("Vision")),
                      m_look));
    // A row appears only for a part with content, so a vision with nothing but a statement shows
    // the chip alone.
    if (vision->problemStatement && !vision->problemStatement->isEmpty())
        card->body()->addWidget(
            new FieldRow(QStringLiteral("Problem"), *vision->problemStatement, m_look, card));
    if (!vision->targetUsers.isEmpty())
        card->body()->addWidget(new FieldRow(
            QStringLiteral("Users"), joined(vision->targetUsers, QStringLiteral(", ")), m_look, card));
    if (!vision->successMetrics.isEmpty())
        card->body()->addWidget(new FieldRow(
            QStringLiteral("Success"), joined(vision->successMetrics, QStringLiteral(" · ")), m_look, card));
    if (!vision->constraints.isEmpty())
        card->body()->addWidget(new FieldRow(
            QStringLiteral("Constraints"), joined(vision->constraints, QStringLiteral(", ")), m_look, card));
    return card;
}

// Follows the same stages as visionCard(), with the early returns for a failed load and for a
// missing scope placed before any list is built.
QWidget* VisionWorkspacePanel::scopeCard(const VisionLoaded& loaded) {
    auto* card = new VisionSectionCard(QStringLiteral("🗺️ Scope"), {}, m_look);
    card->setProperty("part", QStringLiteral("scope"));
    const auto& scope = loaded.scope;
    if (scope)
        card->addTrailing(sparkleButton(QStringLiteral("Ask Project Planner to update scope"), m_look));
    QPushButton* edit = m_look.textButton(IconGlyph::edit, QStringLiteral("Edit"), m_look.primary);
    edit->setObjectName(QStringLiteral("editScope"));
    card->addTrailing(edit);
    if (loaded.errors.scope) {
        edit->setEnabled(false);
        edit->setToolTip(QStringLiteral("The scope could not be loaded; retry first"));
        card->body()->addWidget(
            partErrorState(QStringLiteral("the scope"), *loaded.errors.scope, m_look, [this] { reload(); }));
        return card;
    }
    // The scope is copied into the handler for the same reason as in visionCard(): the click comes
    // long after `loaded` has gone out of use.
    connect(edit, &QPushButton::clicked, this,
            [this, scope] { ScopeEditSheet::show(this, m_cubit, scope, m_dark); });
    if (!scope) {
        card->body()->addWidget(
            agentEmptyState(IconGlyph::map, QStringLiteral("Scope not defined yet"),
                            QStringLiteral("Clarify what's in and out of scope so the team "
                                           "stays focused."),
                            QStringLiteral("Define Scope"), m_look));
        return card;
    }
    // Adds one titled list to the card. It captures by reference, which holds because it is called
    // only below, before this method returns. `label` has to end with an open bracket, since the
    // count and the closing one are appended here.
    auto section = [&](const QString& label, const std::vector<ScopeItem>& items, const QColor& colour,
                       const char* name) {
        auto* box = new QWidget(card);
        box->setObjectName(QLatin1String(name));
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 2, 0, 2);
        column->setSpacing(2);
        // The count is of all items, not of the rows shown: 7 items give "IN SCOPE (7)" above the
        // first five.
        QLabel* heading = m_look.label(label + QString::number(items.size()) + QLatin1Char(')'),
                                       AppTheme::readableInk(colour, m_look.dark), 8.5, true, box);
        heading->setObjectName(QStringLiteral("scopeHeading"));
        QFont f = heading->font();
        f.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
        heading->setFont(f);
        column->addWidget(heading);
        for (size_t i = 0; i < items.size() && i < 5; ++i) {
            const ScopeItem& item = items[i];
            auto* row = new QWidget(box);
            row->setObjectName(QStringLiteral("scopeRow"));
            row->setCursor(Qt::OpenHandCursor);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 1, 0, 1);
            line->setSpacing(4);
            line->addWidget(glyphLabel(IconGlyph::dragHandle, m_look.iconMuted, 14, row));
            line->addWidget(m_look.label(QStringLiteral("• "), AppTheme::readableInk(colour, m_look.dark), 10,
                                         true, row));
            QLabel* text =
                m_look.label(item.description.value_or(QStringLiteral("—")), m_look.onBg, 10, false, row);
            text->setWordWrap(true);
            line->addWidget(text, 1);
            // Each row can be dragged by itself. All of them carry the project's id, so the
            // description is what tells one from another; an item without one shows a dash but is
            // dragged as "Scope".
            new VisionDragSource(row,
                                 ProjectContextRef(QStringLiteral("SCOPE"), m_projectId,
                                                   item.description.value_or(QStringLiteral("Scope"))),
                                 m_dark);
            column->addWidget(row);
        }
        card->body()->addWidget(box);
    };
    // An empty list is left out together with its heading, so a scope with only open questions
    // shows just those.
    if (!scope->inScope.empty())
        section(QStringLiteral("IN SCOPE ("), scope->inScope, m_look.success, "inScope");
    if (!scope->outOfScope.empty())
        section(QStringLiteral("OUT OF SCOPE ("), scope->outOfScope, m_look.error, "outOfScope");
    if (!scope->openQuestions.isEmpty()) {
        auto* box = new QWidget(card);
        box->setObjectName(QStringLiteral("openQuestions"));
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 2, 0, 0);
        column->setSpacing(2);
        column->addWidget(m_look.label(QStringLiteral("Open questions (%1)").arg(scope->openQuestions.size()),
                                       m_look.muted, 8.5, true, box));
        // At most three questions are listed while the heading counts all. They have no drag
        // source, unlike the scope rows above.
        for (int i = 0; i < scope->openQuestions.size() && i < 3; ++i) {
            QLabel* q =
                m_look.label(QStringLiteral("• ") + scope->openQuestions[i], m_look.onBg, 9.5, false, box);
            q->setWordWrap(true);
            column->addWidget(q);
        }
        card->body()->addWidget(box);
    }
    return card;
}

// Differs from the vision and scope cards in that the agent button is there whether or not a stack
// exists. Trailing controls appear in the order added: lock, agent, Edit.
QWidget* VisionWorkspacePanel::techStackCard(const VisionLoaded& loaded) {
    auto* card = new VisionSectionCard(QStringLiteral("⚙️ Tech Stack"), {}, m_look);
    card->setProperty("part", QStringLiteral("tech"));
    const auto& stack = loaded.techStack;
    // The lock depends on the frozen flag alone, so a frozen stack with no choices shows it above
    // the empty state. It does not disable Edit.
    if (stack && stack->isFrozen) {
        QLabel* lock = glyphLabel(IconGlyph::lock, m_look.amber, 16, nullptr);
        lock->setObjectName(QStringLiteral("stackLock"));
        lock->setToolTip(QStringLiteral("Tech stack confirmed"));
        card->addTrailing(lock);
    }
    card->addTrailing(sparkleButton(QStringLiteral("Ask Project Planner to update tech stack"), m_look));
    QPushButton* edit = m_look.textButton(IconGlyph::edit, QStringLiteral("Edit"), m_look.primary);
    edit->setObjectName(QStringLiteral("editTechStack"));
    card->addTrailing(edit);
    if (loaded.errors.techStack) {
        edit->setEnabled(false);
        edit->setToolTip(QStringLiteral("The tech stack could not be loaded; retry first"));
        card->body()->addWidget(partErrorState(QStringLiteral("the tech stack"), *loaded.errors.techStack,
                                               m_look, [this] { reload(); }));
        return card;
    }
    connect(edit, &QPushButton::clicked, this,
            [this, stack] { TechStackEditSheet::show(this, m_cubit, stack, m_dark); });
    // A stack that exists but has no choices counts as undefined, so the card never ends up with
    // an empty chip area.
    if (!stack || stack->choices.isEmpty()) {
        card->body()->addWidget(
            agentEmptyState(IconGlyph::developerBoard, QStringLiteral("No tech stack defined yet"),
                            QStringLiteral("Confirm your language, framework, database, and cloud choices."),
                            QStringLiteral("Define Tech Stack"), m_look));
        return card;
    }
    auto* chips = new QWidget(card);
    chips->setObjectName(QStringLiteral("techChips"));
    auto* flow = new FlowLayout(chips, 6, 6);
    flow->setContentsMargins(0, 0, 0, 0);
    // Each chip shows a category and its choice; the flow layout wraps them onto further lines as
    // the card gets narrower.
    for (const auto& [category, choice] : stack->choices) {
        auto* chip = new TextLabel(chips);
        chip->setObjectName(QStringLiteral("techChip"));
        useAppMarkup(chip);
        // Both texts are escaped because the label renders markup: a choice of "A<B" would
        // otherwise be read as a tag. Passing all three values to one arg() call also matters, as
        // it fills them in a single pass and a "%3" inside a category stays plain text.
        chip->setText(
            QStringLiteral("<span style='color:%1;font-size:8pt;font-weight:700'>%2</span>&nbsp; %3")
                .arg(AppTheme::css(m_look.muted), category.toHtmlEscaped(), choice.toHtmlEscaped()));
        // Keeps the unescaped values on the chip, so they can be read back without parsing the
        // markup.
        chip->setProperty("category", category);
        chip->setProperty("choice", choice);
        chip->setStyleSheet(QStringLiteral("QLabel{background:%1;border:1px solid %2;border-radius:10px;"
                                           "padding:3px 9px;color:%3;}")
                                .arg(AppTheme::css(m_look.primary, 0.07), AppTheme::css(m_look.outline),
                                     AppTheme::css(m_look.onBg)));
        flow->addWidget(chip);
    }
    card->body()->addWidget(chips);
    return card;
}

// Builds both forms of the card, a one-line hint and the list of sessions, and switches between
// them through m_view.brainstormExpanded. The flag lives in the panel, so a rebuild of the list
// comes back in the form last chosen.
QWidget* VisionWorkspacePanel::brainstormCard(const VisionLoaded& loaded) {
    const int count = int(loaded.sessions.size());
    auto* card = new VisionSectionCard(
        QStringLiteral("🧠 Brainstorm History"),
        loaded.errors.sessions ? QString() : QString::number(count) + " sessions", m_look);
    card->setProperty("part", QStringLiteral("brainstorm"));
    // Returns before the toggle is made, since a failed load has nothing to expand. The subtitle
    // was left empty above, which makes the card hide it instead of claiming a count of 0.
    if (loaded.errors.sessions) {
        card->body()->addWidget(partErrorState(QStringLiteral("the brainstorm history"),
                                               *loaded.errors.sessions, m_look, [this] { reload(); }));
        return card;
    }
    auto* toggle =
        new IconButton(m_view.brainstormExpanded ? IconGlyph::expandLess : IconGlyph::expandMore,
                       m_view.brainstormExpanded ? QStringLiteral("Collapse") : QStringLiteral("Expand"));
    toggle->setObjectName(QStringLiteral("brainstormToggle"));
    toggle->setColors(m_look.iconMuted, QColor(), 20);
    card->addTrailing(toggle);

    auto* stack = new QWidget(card);
    // The order in which pages are added fixes their index: the hint is 0 and the rows are 1, as
    // used in setCurrentIndex() here and in the click handler.
    auto* pages = new QStackedLayout(stack);
    QLabel* collapsed = m_look.label(QStringLiteral("Tap to expand %1 brainstorm session(s)").arg(count),
                                     m_look.muted, 9.5, false);
    collapsed->setObjectName(QStringLiteral("brainstormCollapsed"));
    pages->addWidget(collapsed);
    auto* rows = new QWidget;
    rows->setObjectName(QStringLiteral("brainstormRows"));
    auto* column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    for (int i = 0; i < count && i < kListedSessions; ++i) {
        const BrainstormSession& session = loaded.sessions[size_t(i)];
        auto* row = new QWidget(rows);
        row->setObjectName(QStringLiteral("brainstormRow"));
        row->setCursor(Qt::OpenHandCursor);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 2, 0, 2);
        line->setSpacing(6);
        line->addWidget(glyphLabel(IconGlyph::dragHandle, m_look.iconMuted, 14, row));
        // The ink is worked out for a 0.1 tint of the primary colour, the background set on the
        // badge below; a change to one needs the other. A session without a creation time leaves
        // the badge empty.
        QLabel* date = m_look.label(
            monthDay(session.createdAt),
            AppTheme::chipInk(m_look.primary, 0.1, AppTheme::hardestSurface(m_look.dark)), 8.5, true, row);
        date->setObjectName(QStringLiteral("brainstormDate"));
        date->setMinimumWidth(44);
        date->setAlignment(Qt::AlignCenter);
        // Sets no text colour, so the ink that label() put into the palette stays in force.
        date->setStyleSheet(QStringLiteral("QLabel{background:%1;border-radius:8px;padding:1px 6px;}")
                                .arg(AppTheme::css(m_look.primary, 0.1)));
        line->addWidget(date);
        auto* topic = new ElidedLabel(session.topic.value_or(QStringLiteral("—")), row);
        line->addWidget(topic, 1);
        if (session.summary) {
            QLabel* info = glyphLabel(IconGlyph::info, m_look.iconMuted, 15, row);
            info->setObjectName(QStringLiteral("brainstormSummary"));
            info->setToolTip(*session.summary);
            line->addWidget(info);
        }
        // Unlike the vision and scope references, this one carries the session's own id and not
        // the project's.
        new VisionDragSource(row,
                             ProjectContextRef(QStringLiteral("BRAINSTORM"), session.brainstormId,
                                               session.topic.value_or(QStringLiteral("Brainstorm"))),
                             m_dark);
        column->addWidget(row);
    }
    pages->addWidget(rows);
    pages->setCurrentIndex(m_view.brainstormExpanded ? 1 : 0);
    card->body()->addWidget(stack);

    // Changes the card in place instead of calling redraw(), so the widgets live on for the
    // animation and the scroll position needs no restoring. The flag is flipped first because the
    // glyph, tooltip and page are all taken from it.
    connect(toggle, &IconButton::clicked, this, [this, toggle, pages, stack] {
        m_view.brainstormExpanded = !m_view.brainstormExpanded;
        toggle->setGlyph(m_view.brainstormExpanded ? IconGlyph::expandLess : IconGlyph::expandMore);
        toggle->setToolTip(m_view.brainstormExpanded ? QStringLiteral("Collapse") : QStringLiteral("Expand"));
        pages->setCurrentIndex(m_view.brainstormExpanded ? 1 : 0);
        // A short cross-fade between the two forms.
        auto* fade = new QGraphicsOpacityEffect(stack);
        stack->setGraphicsEffect(fade);
        auto* anim = new QVariantAnimation(stack);
        anim->setDuration(200);
        anim->setStartValue(0.0);
        anim->setEndValue(1.0);
        // `fade` is the context of this connection on purpose. A widget deletes its old effect
        // when it gets a new one, so after another click the earlier animation loses this
        // connection and does not write to a deleted object.
        connect(anim, &QVariantAnimation::valueChanged, fade,
                [fade](const QVariant& v) { fade->setOpacity(v.toReal()); });
        connect(anim, &QVariantAnimation::finished, stack, [stack] { stack->setGraphicsEffect(nullptr); });
        anim->start(QAbstractAnimation::DeleteWhenStopped);
    });
    return card;
}

// The one-line reminder for a project that lacks a vision but has other parts, or parts that could
// not be read. It goes away with the first rebuild in which a vision is loaded.
QWidget* VisionWorkspacePanel::nudgeBanner() {
    auto* banner = new QFrame;
    banner->setObjectName(QStringLiteral("nudgeBanner"));
    banner->setStyleSheet(QStringLiteral("QFrame#nudgeBanner{background:%1;border-radius:10px;}")
                              .arg(AppTheme::css(m_look.amber, 0.12)));
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(12, 8, 8, 8);
    row->setSpacing(8);
    row->addWidget(glyphLabel(IconGlyph::lightbulb, m_look.amber, 18, banner));
    QLabel* text =
        m_look.label(QStringLiteral("No vision statement yet — ask the Vision Agent to define one."),
                     m_look.onBg, 9.5, false, banner);
    text->setWordWrap(true);
    row->addWidget(text, 1);
    QPushButton* open = m_look.tonalButton(0, QStringLiteral("Open Agent"), m_look.primary, banner);
    open->setObjectName(QStringLiteral("openAgent"));
    connect(open, &QPushButton::clicked, banner, [] { openVisionAgent(); });
    row->addWidget(open);
    return banner;
}

// The large opening banner: icon and heading, a row of hints, then the button that opens the
// agent. The hint chips are plain frames without handlers, so that button is the only control in
// it.
QWidget* VisionWorkspacePanel::heroBanner() {
    auto* banner = new QFrame;
    banner->setObjectName(QStringLiteral("heroBanner"));
    // The gradient runs from the top left corner to the bottom right, from a 0.16 tint of the
    // primary colour to a 0.08 tint of teal. The 0.16 is repeated below where the muted line is
    // fitted to its background, so both have to change together.
    banner->setStyleSheet(
        QStringLiteral("QFrame#heroBanner{border-radius:14px;border:1px solid %3;"
                       "background:qlineargradient(x1:0,y1:0,x2:1,y2:1,stop:0 %1,stop:1 %2);}")
            .arg(AppTheme::css(m_look.primary, 0.16), AppTheme::css(m_look.teal, 0.08),
                 AppTheme::css(m_look.primary, 0.2)));
    auto* column = new QVBoxLayout(banner);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(10);
    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    QLabel* icon = glyphLabel(IconGlyph::autoAwesome, m_look.primary, 22, banner);
    // The label is larger than its 22 point-or-pixel glyph argument so that the tinted square
    // shows around the centred icon.
    icon->setFixedSize(40, 40);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(
        QStringLiteral("QLabel{background:%1;border-radius:10px;}").arg(AppTheme::css(m_look.primary, 0.14)));
    head->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(m_look.label(QStringLiteral("Start with Vision"), m_look.onBg, 13, true, banner));
    // The banner is tinted with the primary colour: the muted line reads on that tint.
    const QColor onTint =
        AppTheme::readableOn(m_look.muted, AppTheme::over(AppTheme::withAlpha(m_look.primary, 0.16),
                                                          AppTheme::hardestSurface(m_look.dark)));
    QLabel* line = m_look.label(QStringLiteral("Let Project Planner help define your project's north star."),
                                onTint, 10, false, banner);
    line->setWordWrap(true);
    texts->addWidget(line);
    head->addLayout(texts, 1);
    column->addLayout(head);
    auto* hints = new QHBoxLayout;
    hints->setSpacing(6);
    const struct {
        char16_t glyph;
        const char* text;
    } chips[] = {{IconGlyph::myLocation, "Define vision"},
                 {IconGlyph::map, "Set scope"},
                 {IconGlyph::flag, "Add milestones"}};
    for (const auto& c : chips) {
        auto* chip = new QFrame(banner);
        chip->setObjectName(QStringLiteral("hintChip"));
        chip->setStyleSheet(QStringLiteral("QFrame#hintChip{background:%1;border-radius:9px;}")
                                .arg(AppTheme::css(m_look.panel, 0.8)));
        // Slightly more room on the right than on the left balances the glyph at the start of the
        // chip.
        auto* r = new QHBoxLayout(chip);
        r->setContentsMargins(8, 3, 10, 3);
        r->setSpacing(4);
        r->addWidget(glyphLabel(c.glyph, m_look.primary, 14, chip));
        r->addWidget(m_look.label(QLatin1String(c.text), m_look.onBg, 9, false, chip));
        hints->addWidget(chip);
    }
    hints->addStretch(1);
    column->addLayout(hints);
    QPushButton* chat = m_look.filledButton(IconGlyph::chat, QStringLiteral("Chat with Vision Agent"),
                                            m_look.primary, m_look.onPrimary, banner);
    chat->setObjectName(QStringLiteral("chatWithAgent"));
    connect(chat, &QPushButton::clicked, banner, [] { openVisionAgent(); });
    column->addWidget(chat);
    return banner;
}

} // namespace ks::inline vision

#include "moc_vision_workspace_panel.cpp"
