/*
 * Draws the milestone section of a panel: a progress bar, an expandable row per milestone and a
 * form to add another. The constructor builds it from the loaded data and from the view state,
 * which holds the expanded keys, the form's text and priority, and the busy flag. Handlers change
 * that state and call the redraw callback, or send a request through the cubit. Two coroutines
 * wait for the answers to creating and completing a milestone; since widgets can be gone by then,
 * they hold guarded pointers to them and test these after the wait.
 */
#include "vision/milestones_card.h"

#include "shared/errors.h"
#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "ui/filter_chip.h"
#include "ui/glyph_label.h"
#include "ui/icon_button.h"
#include "ui/snack.h"
#include "ui/text_label.h"
#include "vision/vision_agent.h"
#include "vision/vision_card_parts.h"
#include "vision/vision_drag_source.h"
#include "vision/vision_view_state.h"
#include "vision_state/vision_cubit.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace ks::inline vision {

namespace {

// A missing status compares unequal to each of these texts, so it gets the hourglass, as does a
// status not named here.
QString statusIcon(const std::optional<QString>& status) {
    if (status == QStringLiteral("completed"))
        return QStringLiteral("✅");
    if (status == QStringLiteral("in-progress"))
        return QStringLiteral("🔄");
    if (status == QStringLiteral("overdue"))
        return QStringLiteral("⚠️");
    return QStringLiteral("⏳");
}

// Case does not matter here, while the add form compares its stored priority exactly. Whatever is
// neither high nor medium, LOW included, comes out grey.
QColor priorityColour(const QString& priority, const VisionLook& look) {
    const QString upper = priority.toUpper();
    if (upper == QLatin1String("HIGH"))
        return look.error;
    if (upper == QLatin1String("MEDIUM"))
        return look.warning;
    return look.grey;
}

// A small rounded badge: the priority's first character as stored, in its colour.
QLabel* priorityBadge(const QString& priority, const VisionLook& look, QWidget* parent) {
    const QColor colour = priorityColour(priority, look);
    auto* badge = new TextLabel(priority.left(1), parent);
    badge->setObjectName(QStringLiteral("priorityBadge"));
    badge->setProperty("colour", colour);
    badge->setAlignment(Qt::AlignCenter);
    badge->setMinimumWidth(20);
    badge->setStyleSheet(
        QStringLiteral("QLabel{color:%1;background:%2;border-radius:6px;padding:0 5px;"
                       "font-weight:700;font-size:8pt;}")
            .arg(AppTheme::css(AppTheme::chipInk(colour, 0.15, AppTheme::hardestSurface(look.dark))),
                 AppTheme::css(colour, 0.15)));
    return badge;
}

// The key of a row's expansion: the milestone's id, or its place for one without.
QString rowKey(const ProjectMilestone& milestone, size_t index) {
    // The "#" form, such as "#2" for the third milestone, is tied to position: if the list's order
    // changes, the expansion stays with the place and not with the milestone.
    return milestone.milestoneId.isEmpty() ? QStringLiteral("#%1").arg(index) : milestone.milestoneId;
}

// One step of a milestone: a compact check box, then the text, struck through when done.
class ChecklistRow : public QWidget {
public:
    ChecklistRow(const ChecklistItem& item, const VisionLook& look, std::function<void(bool)> onChanged,
                 QWidget* parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("checklistRow"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        m_box = new QCheckBox(this);
        m_box->setObjectName(QStringLiteral("checklistBox"));
        // Set before the toggled signal is connected below, so building the row does not report a
        // change and send a save.
        m_box->setChecked(item.done);
        m_box->setCursor(Qt::PointingHandCursor);
        row->addWidget(m_box, 0, Qt::AlignTop);
        // The text's look is fixed from the item here. A click changes the box at once, but the
        // colour and the strike-through follow when the row is built again.
        QLabel* text = look.label(item.text.value_or(QStringLiteral("—")), item.done ? look.muted : look.onBg,
                                  9.5, false, this);
        text->setWordWrap(true);
        QFont f = text->font();
        f.setStrikeOut(item.done);
        text->setFont(f);
        row->addWidget(text, 1);
        connect(m_box, &QCheckBox::toggled, this, [onChanged](bool checked) { onChanged(checked); });
    }
    QCheckBox* box() const { return m_box; }

private:
    QCheckBox* m_box;
};

// The header of a milestone row toggles its expansion; the rest of the row drags.
class RowHeader : public QWidget {
public:
    using QWidget::QWidget;
    std::function<void()> onTapped;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        m_pressAt = event->position().toPoint();
        // Accepting the press keeps it from passing on to the parent row and makes this widget the
        // one that gets the matching release.
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // A tap is a left-button release less than 6 pixels from the press, counted as horizontal
        // plus vertical distance: a move of 3 and 2 still counts, one of 3 and 3 does not.
        if (event->button() == Qt::LeftButton &&
            (event->position().toPoint() - m_pressAt).manhattanLength() < 6 && onTapped)
            onTapped();
    }

private:
    QPoint m_pressAt;
};

// Sends the new milestone; the panel, when still shown, reloads on success and shows the
// failure with the form kept as typed.
QCoro::Task<void> addMilestone(QPointer<QWidget> panel, QPointer<VisionCubit> cubit, VisionViewState* view,
                               std::function<void()> redraw, Json body) {
    // The cubit is used without a test before the wait, so the caller must pass a live one;
    // saveMilestone checks that.
    auto create = cubit->createMilestone(std::move(body));
    const std::optional<QString> error = co_await std::move(create);
    // The panel may have been destroyed during the wait, so this test stands before any use of the
    // view state or the redraw callback.
    if (!panel)
        co_return;
    view->adding = false;
    if (!error) {
        // The texts are cleared but the chosen priority stays, so the next form opens with it.
        view->newTitle.clear();
        view->newDescription.clear();
        view->addFormOpen = false;
        if (cubit)
            cubit->loadAll();
        co_return;
    }
    Snack::show(panel, QStringLiteral("Failed to create milestone: ") + *error, 4000, true);
    // The busy flag was dropped above, before this call, so a form built now gets an enabled Add
    // button along with the texts still held in the view state.
    redraw();
}

// Marks the milestone completed. The reload that follows success redraws the row; a failure
// is shown while the panel lives, and the button is offered again.
QCoro::Task<void> markComplete(QPointer<QWidget> panel, QPointer<VisionCubit> cubit, QString milestoneId,
                               QPointer<QPushButton> button) {
    // QCoro tasks start running at once, so the button is disabled before the click handler
    // returns and a second click finds it off.
    button->setEnabled(false);
    auto complete = cubit->completeMilestone(std::move(milestoneId));
    const std::optional<QString> error = co_await std::move(complete);
    if (!error)
        co_return;
    if (panel)
        Snack::show(panel, QStringLiteral("Failed to complete milestone: ") + *error, 4000, true);
    // The button can be gone while the panel lives, if the card was rebuilt during the wait, so
    // the two are tested separately.
    if (button)
        button->setEnabled(true);
}

} // namespace

MilestonesCard::MilestonesCard(VisionCubit* cubit, const VisionLoaded& loaded, VisionViewState* view,
                               const VisionLook& look, QWidget* panel, std::function<void()> redraw,
                               QWidget* parent)
    : VisionSectionCard(QStringLiteral("🏁 Milestones"), {}, look, parent), m_cubit(cubit), m_view(view),
      m_look(look), m_panel(panel), m_redraw(std::move(redraw)) {
    setProperty("part", QStringLiteral("milestones"));
    const std::vector<ProjectMilestone>& milestones = loaded.milestones;
    const int total = int(milestones.size());
    int done = 0;
    // Starts false for an empty list, so neither the lock in the subtitle nor the frozen line
    // appears without milestones. After that, a single milestone without a frozen time clears it.
    bool allFrozen = total > 0;
    for (const ProjectMilestone& m : milestones) {
        if (m.status == QStringLiteral("completed"))
            ++done;
        if (!m.frozenAt)
            allFrozen = false;
    }

    // After a load error the card ends with the error state: the early return leaves out the
    // progress bar, the rows and the add control. The callback reloads everything through the
    // cubit.
    if (loaded.errors.milestones) {
        body()->addWidget(
            partErrorState(QStringLiteral("the milestones"), *loaded.errors.milestones, m_look, [this] {
                if (m_cubit)
                    m_cubit->loadAll();
            }));
        return;
    }

    if (total > 0) {
        subtitleLabel()->setText((allFrozen ? QStringLiteral("🔒 ") : QString()) +
                                 QStringLiteral("%1/%2 complete").arg(done).arg(total));
        subtitleLabel()->show();
        auto* ask =
            new IconButton(IconGlyph::autoAwesome, QStringLiteral("Ask Project Planner to add milestones"));
        ask->setObjectName(QStringLiteral("sparkle"));
        ask->setColors(m_look.primary, QColor(), 18);
        connect(ask, &IconButton::clicked, this, [] { openVisionAgent(); });
        addTrailing(ask);

        auto* bar = new QProgressBar(this);
        bar->setObjectName(QStringLiteral("milestoneProgress"));
        // The total is above zero in this branch; a range of 0 to 0 would make Qt show a busy
        // indicator instead. With 3 of 4 done the bar stands at 3 in the primary colour, and at 4
        // of 4 it takes the success colour.
        bar->setRange(0, total);
        bar->setValue(done);
        bar->setTextVisible(false);
        bar->setFixedHeight(5);
        const QColor fill = done == total ? m_look.success : m_look.primary;
        bar->setProperty("fill", fill);
        bar->setStyleSheet(QStringLiteral("QProgressBar{background:%1;border:none;border-radius:2px;}"
                                          "QProgressBar::chunk{background:%2;border-radius:2px;}")
                               .arg(AppTheme::css(fill, 0.15), AppTheme::css(fill)));
        body()->addWidget(bar);
    } else {
        body()->addWidget(
            agentEmptyState(IconGlyph::flag, QStringLiteral("No milestones yet"),
                            QStringLiteral("Break down your project into trackable milestones."),
                            QStringLiteral("Add via Agent"), m_look));
    }

    for (size_t i = 0; i < milestones.size(); ++i) {
        const ProjectMilestone& m = milestones[i];
        // Key and id serve different ends: the key drives expansion and is filled even for a
        // milestone without an id, while the id goes to the cubit and the drag reference as
        // stored.
        const QString key = rowKey(m, i);
        const QString id = m.milestoneId;
        const bool expanded = m_view->expandedMilestones.contains(key);

        auto* row = new QFrame(this);
        row->setObjectName(QStringLiteral("milestoneRow"));
        row->setProperty("milestoneId", id);
        // The selector names the row because QLabel is a QFrame too: a plain QFrame rule would
        // also draw the top border on the labels inside.
        row->setStyleSheet(QStringLiteral("QFrame#milestoneRow{border-top:1px solid %1;}")
                               .arg(AppTheme::css(m_look.outline)));
        auto* rowColumn = new QVBoxLayout(row);
        rowColumn->setContentsMargins(0, 6, 0, 4);
        rowColumn->setSpacing(4);

        auto* header = new RowHeader(row);
        header->setObjectName(QStringLiteral("milestoneHeader"));
        header->setCursor(Qt::PointingHandCursor);
        auto* line = new QHBoxLayout(header);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        QLabel* status = m_look.label(statusIcon(m.status), m_look.onBg, 10.5, false, header);
        status->setObjectName(QStringLiteral("statusIcon"));
        line->addWidget(status);
        QLabel* title = m_look.label(m.title.value_or(QStringLiteral("—")), m_look.onBg, 10, false, header);
        QFont tf = title->font();
        tf.setWeight(QFont::Medium);
        title->setFont(tf);
        title->setWordWrap(true);
        line->addWidget(title, 1);
        // The test is for presence, so a weight of 0 still gets its badge.
        if (m.weight) {
            QLabel* weight = new TextLabel(QString::number(*m.weight), header);
            weight->setObjectName(QStringLiteral("weightBadge"));
            weight->setToolTip(QStringLiteral("Weight: %1").arg(*m.weight));
            weight->setStyleSheet(
                QStringLiteral("QLabel{color:%1;background:%2;border-radius:6px;padding:0 5px;"
                               "font-size:8pt;font-weight:600;}")
                    .arg(AppTheme::css(
                             AppTheme::chipInk(m_look.teal, 0.14, AppTheme::hardestSurface(m_look.dark))),
                         AppTheme::css(m_look.teal, 0.14)));
            line->addWidget(weight);
        }
        if (m.frozenAt) {
            QLabel* lock = glyphLabel(IconGlyph::lock, m_look.amber, 14, header);
            lock->setObjectName(QStringLiteral("frozenLock"));
            lock->setToolTip(QStringLiteral("Frozen (spine approved)"));
            line->addWidget(lock);
        }
        if (!m.checklistItems.empty()) {
            int ticked = 0;
            for (const ChecklistItem& c : m.checklistItems)
                ticked += c.done ? 1 : 0;
            QLabel* count = m_look.label(QStringLiteral("[%1/%2]").arg(ticked).arg(m.checklistItems.size()),
                                         m_look.muted, 8.5, false, header);
            count->setObjectName(QStringLiteral("checklistCount"));
            line->addWidget(count);
        }
        if (m.priority && !m.priority->isEmpty())
            line->addWidget(priorityBadge(*m.priority, m_look, header));
        line->addWidget(glyphLabel(expanded ? IconGlyph::expandLess : IconGlyph::expandMore, m_look.iconMuted,
                                   18, header));
        rowColumn->addWidget(header);

        // Details exist just for expanded rows. A tap on the header flips the key in the view
        // state and asks for a redraw, so nothing is shown or hidden in place.
        if (expanded) {
            auto* details = new QWidget(row);
            details->setObjectName(QStringLiteral("milestoneDetails"));
            auto* column = new QVBoxLayout(details);
            column->setContentsMargins(24, 0, 0, 0);
            column->setSpacing(3);
            for (const ChecklistItem& item : m.checklistItems) {
                const QString itemId = item.id.value_or(QString());
                // The handler keeps copies of both ids, since the milestone and the item are
                // references into data that was handed to the constructor by reference.
                auto* step = new ChecklistRow(
                    item, m_look,
                    [cubit = m_cubit, id, itemId](bool value) {
                        if (cubit)
                            cubit->toggleChecklist(id, itemId, value);
                    },
                    details);
                // One save at a time per milestone: a second press waits for the first.
                auto busy = [cubit = m_cubit, id, box = step->box()] {
                    box->setEnabled(!cubit || !cubit->isSavingChecklist(id));
                };
                // Called once by hand because the signal tells of later changes alone: a row built
                // while a save is running must start disabled.
                busy();
                if (m_cubit)
                    connect(m_cubit, &VisionCubit::busyChanged, step, busy);
                column->addWidget(step);
            }
            if (!m.acceptanceCriteria.isEmpty()) {
                column->addWidget(
                    m_look.label(QStringLiteral("Acceptance criteria:"), m_look.muted, 8.5, true, details));
                for (const QString& criterion : m.acceptanceCriteria) {
                    QLabel* c =
                        m_look.label(QStringLiteral("• ") + criterion, m_look.onBg, 9.5, false, details);
                    c->setWordWrap(true);
                    column->addWidget(c);
                }
            }
            // A milestone without a status compares as not completed, so it is offered the button
            // too.
            if (m.status != QStringLiteral("completed")) {
                QPushButton* complete = m_look.textButton(
                    IconGlyph::checkCircle, QStringLiteral("Mark complete"), m_look.success, details);
                complete->setObjectName(QStringLiteral("markComplete"));
                connect(complete, &QPushButton::clicked, this, [this, id, complete] {
                    if (m_cubit)
                        markComplete(m_panel, m_cubit, id, complete);
                });
                column->addWidget(complete, 0, Qt::AlignRight);
            }
            rowColumn->addWidget(details);
        }
        header->onTapped = [this, key] {
            if (m_view->expandedMilestones.contains(key))
                m_view->expandedMilestones.remove(key);
            else
                m_view->expandedMilestones.insert(key);
            m_redraw();
        };
        // The drag reference carries the id and a title, with "Milestone" standing in when the
        // title is missing.
        new VisionDragSource(
            row, ProjectContextRef(QStringLiteral("MILESTONE"), id, m.title.value_or("Milestone")),
            m_look.dark);
        body()->addWidget(row);
    }

    body()->addSpacing(4);
    if (allFrozen) {
        auto* frozen = new QWidget(this);
        frozen->setObjectName(QStringLiteral("spineFrozen"));
        auto* line = new QHBoxLayout(frozen);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        const QColor dim = AppTheme::withAlpha(m_look.primary, 0.7);
        line->addWidget(glyphLabel(IconGlyph::lock, dim, 14, frozen));
        line->addWidget(m_look.label(QStringLiteral("Spine approved & frozen"),
                                     AppTheme::readableInk(dim, m_look.dark), 9.5, true, frozen));
        line->addStretch(1);
        body()->addWidget(frozen);
    }
    buildAddControl();
}

// Builds either the opening button or the form, by the flag in the view state. The form is filled
// from that state and each edit is written back to it, so building the card again while the form
// is open keeps the typed text. The title, description and Add button members are set on the
// form's path alone.
void MilestonesCard::buildAddControl() {
    if (!m_view->addFormOpen) {
        QPushButton* open =
            m_look.textButton(IconGlyph::add, QStringLiteral("Add Milestone"), m_look.primary, this);
        open->setObjectName(QStringLiteral("addMilestone"));
        connect(open, &QPushButton::clicked, this, [this] {
            // The flag must be set before the redraw, because a newly built card reads it to
            // choose between button and form.
            m_view->addFormOpen = true;
            m_redraw();
        });
        body()->addWidget(open, 0, Qt::AlignLeft);
        return;
    }
    auto* form = new QFrame(this);
    form->setObjectName(QStringLiteral("milestoneAddForm"));
    form->setStyleSheet(
        QStringLiteral("QFrame#milestoneAddForm{background:%1;border-radius:10px;}"
                       "QLineEdit{background:transparent;border:none;padding:4px 2px;color:%2;}")
            .arg(AppTheme::css(m_look.primary, 0.06), AppTheme::css(m_look.onBg)));
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(10, 6, 10, 8);
    column->setSpacing(4);
    m_title = new QLineEdit(m_view->newTitle, form);
    m_title->setObjectName(QStringLiteral("milestoneTitle"));
    m_title->setPlaceholderText(QStringLiteral("Milestone title *"));
    column->addWidget(m_title);
    auto* divider = new QFrame(form);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background:%1;").arg(AppTheme::css(m_look.outline)));
    column->addWidget(divider);
    m_description = new QLineEdit(m_view->newDescription, form);
    m_description->setObjectName(QStringLiteral("milestoneDescription"));
    m_description->setPlaceholderText(QStringLiteral("Description (optional)"));
    column->addWidget(m_description);
    connect(m_title, &QLineEdit::textChanged, this, [this](const QString& t) { m_view->newTitle = t; });
    connect(m_description, &QLineEdit::textChanged, this,
            [this](const QString& t) { m_view->newDescription = t; });

    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(m_look.label(QStringLiteral("Priority:"), m_look.muted, 9, false, form));
    QList<FilterChip*> chips;
    for (const char* value : {"HIGH", "MEDIUM", "LOW"}) {
        const QString priority = QLatin1String(value);
        // The match is exact: a stored priority that is none of these three leaves every chip
        // unselected.
        auto* chip = new FilterChip(priority, m_view->newPriority == priority, form);
        chip->setObjectName(QStringLiteral("priority") + priority);
        chips << chip;
        row->addWidget(chip);
    }
    // Must keep the order of the chips built above, since a chip and its value are paired by
    // index.
    const QStringList values{QStringLiteral("HIGH"), QStringLiteral("MEDIUM"), QStringLiteral("LOW")};
    for (int i = 0; i < chips.size(); ++i) {
        // Each handler has its own index and copies of both lists, as the locals are gone by click
        // time. A click on MEDIUM has i = 1: it stores values[1], selects chip 1 and deselects
        // chips 0 and 2. The chips thus act as one exclusive group, updated in place without a
        // redraw.
        connect(chips[i], &FilterChip::clicked, this, [this, i, values, chips] {
            m_view->newPriority = values[i];
            for (int j = 0; j < chips.size(); ++j)
                chips[j]->setSelected(i == j);
        });
    }
    row->addStretch(1);
    QPushButton* cancel = m_look.textButton(0, QStringLiteral("Cancel"), m_look.muted, form);
    cancel->setObjectName(QStringLiteral("cancelMilestone"));
    connect(cancel, &QPushButton::clicked, this, [this] {
        // The typed text and the priority stay for the next opening.
        m_view->addFormOpen = false;
        m_redraw();
    });
    row->addWidget(cancel);
    // The busy flag lives in the view state and not in the card, so a form rebuilt during a
    // request comes up with "Adding…" and a disabled button again.
    m_add = m_look.filledButton(0, m_view->adding ? QStringLiteral("Adding…") : QStringLiteral("Add"),
                                m_look.primary, m_look.onPrimary, form);
    m_add->setObjectName(QStringLiteral("saveMilestone"));
    m_add->setEnabled(!m_view->adding);
    connect(m_add, &QPushButton::clicked, this, &MilestonesCard::saveMilestone);
    // Return reaches the save even while the button is disabled, so the busy test inside
    // saveMilestone is what stops a double request on this path.
    connect(m_title, &QLineEdit::returnPressed, this, &MilestonesCard::saveMilestone);
    row->addWidget(m_add);
    column->addLayout(row);
    body()->addWidget(form);
    if (!m_view->adding)
        QMetaObject::invokeMethod(m_title, qOverload<>(&QWidget::setFocus), Qt::QueuedConnection);
}

void MilestonesCard::saveMilestone() {
    if (!m_title || !m_cubit || m_view->adding)
        return;
    const QString title = m_title->text().trimmed();
    // A title of nothing but spaces trims to empty and sends nothing; the form stays open as it
    // is.
    if (title.isEmpty())
        return;
    Json body = Json::object();
    body["title"] = json::toStd(title);
    if (!m_description->text().isEmpty())
        body["description"] = json::toStd(m_description->text().trimmed());
    body["priority"] = json::toStd(m_view->newPriority);
    // Busy until the answer: a second press sends nothing.
    m_view->adding = true;
    // The button is changed directly, without a redraw, so the form and its cursor stay in place
    // during the wait.
    m_add->setEnabled(false);
    m_add->setText(QStringLiteral("Adding…"));
    // The task is not awaited: it runs to its first wait and later finishes by itself. It works
    // from its own copies of the pointers and the redraw callback, not through this card, which
    // may have been replaced by then.
    addMilestone(m_panel, m_cubit, m_view, m_redraw, std::move(body));
}

} // namespace ks::inline vision

#include "moc_milestones_card.cpp"
