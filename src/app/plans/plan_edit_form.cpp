/*
 * Fills the fields from the plan, keeps a copy of it, and sends title, description, objectives and
 * status together through updatePlan. Save runs submit, which awaits the command by way of
 * runPlanCommand; on success the saved callback runs, on refusal the fields keep their text. The
 * Cancel button calls the cancel callback directly, while Escape goes through cancelAsking, which
 * first compares the fields with the copy. The form can be deleted during a wait or a callback, so
 * the coroutines check a QPointer to it before they touch a member again.
 */
#include "plans/plan_edit_form.h"

#include "plans/plan_commands.h"
#include "plans/plan_look.h"
#include "project_state/project_cubit.h"
#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "theme/fixed_colours.h"
#include "ui/confirm_dialog.h"
#include "ui/glyph_label.h"
#include "ui/progress_ring.h"
#include "ui/text_label.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <QtMath>

namespace ks::inline plans {

namespace {

constexpr char16_t kPencil = IconGlyph::edit;

// The height is provisional, 14 pixels over the text lines: with a line spacing of 16, two lines
// give 46. fitLines replaces it once the form is shown.
QPlainTextEdit* textBox(int lines, const QString& text, QWidget* parent) {
    auto* box = new QPlainTextEdit(text, parent);
    box->setTabChangesFocus(true);
    box->setFixedHeight(box->fontMetrics().lineSpacing() * lines + 14);
    return box;
}

// The app's style pads text boxes, and the padding only counts once a box is polished and laid
// out: the box is then made as high as its lines plus whatever surrounds its viewport.
void fitLines(QPlainTextEdit* box, int lines) {
    // With a line spacing of 16, a document margin of 4 and 14 pixels of chrome, two lines give 32
    // + 8 + 14 = 54. Running it again on a later show gives the same height, as the chrome does
    // not grow with the box.
    const int chrome = box->height() - box->viewport()->height();
    const int text = qCeil(box->fontMetrics().lineSpacing() * lines + 2 * box->document()->documentMargin());
    box->setFixedHeight(text + chrome);
}

QLabel* fieldLabel(const QString& text, QWidget* parent) {
    auto* label = new TextLabel(text, parent);
    label->setFont(PlanLook::sized(label->font(), 8.5, QFont::DemiBold));
    return label;
}

} // namespace

// Order and duplicates are kept: the lines " Login", "", "Tests" and "Tests" become Login, Tests,
// Tests.
QStringList PlanEditForm::objectivesFrom(const QString& text) {
    QStringList out;
    for (const QString& part : text.split(QLatin1Char('\n'))) {
        const QString item = part.trimmed();
        if (!item.isEmpty())
            out << item;
    }
    return out;
}

PlanEditForm::PlanEditForm(const ProjectPlan& plan, ProjectCubit* projects, QString projectId, bool dark,
                           std::function<void()> onCancel, std::function<void()> onSaved, QWidget* parent)
    : QFrame(parent), m_planId(plan.projectPlanId), m_projects(projects), m_projectId(std::move(projectId)),
      m_onCancel(std::move(onCancel)), m_onSaved(std::move(onSaved)), m_selectedStatus(plan.status),
      m_opened(plan) {
    setObjectName(QStringLiteral("planEditForm"));
    const QColor primary = AppTheme::primary(dark);
    // The selector matches the object name set above, which keeps the border and background off
    // the child widgets. Renaming one means renaming the other.
    setStyleSheet(QStringLiteral("#planEditForm{background:%1;border:1px solid %2;border-radius:10px;}")
                      .arg(AppTheme::css(AppTheme::cardBg(dark)), AppTheme::css(primary, 0.45)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(6);
    auto* heading = new QHBoxLayout();
    heading->addWidget(glyphLabel(kPencil, primary, 16, this));
    auto* title = new TextLabel(QStringLiteral("Edit Plan"), this);
    title->setFont(PlanLook::sized(title->font(), 10, QFont::Bold));
    heading->addWidget(title, 1);
    column->addLayout(heading);

    column->addWidget(fieldLabel(QStringLiteral("Title *"), this));
    m_title = new QLineEdit(plan.title, this);
    m_title->setObjectName(QStringLiteral("planTitleField"));
    column->addWidget(m_title);
    column->addWidget(fieldLabel(QStringLiteral("Description"), this));
    m_desc = textBox(2, plan.description.value_or(QString()), this);
    m_desc->setObjectName(QStringLiteral("planDescriptionField"));
    column->addWidget(m_desc);
    column->addWidget(fieldLabel(QStringLiteral("Objectives (one per line)"), this));
    m_obj = textBox(3, plan.objectives.join(QLatin1Char('\n')), this);
    m_obj->setObjectName(QStringLiteral("planObjectivesField"));
    column->addWidget(m_obj);
    column->addWidget(fieldLabel(QStringLiteral("Status"), this));
    m_status = new QComboBox(this);
    m_status->setObjectName(QStringLiteral("planStatusField"));
    m_status->setFont(PlanLook::sized(m_status->font(), 10));
    // A plan in a status outside the four (one the backend or the AI set) shows that status as
    // its first entry, so the box always says what a save keeps.
    if (!PlanLook::editableStatuses().contains(plan.status))
        m_status->addItem(PlanLook::statusLabel(plan.status), plan.status);
    for (const QString& status : PlanLook::editableStatuses())
        m_status->addItem(PlanLook::statusLabel(status), status);
    // Entries are found by the raw status stored as their data, not by the label. m_selectedStatus
    // already holds this status from the initialiser list, and activated fires only for a choice
    // by the user.
    m_status->setCurrentIndex(m_status->findData(plan.status));
    connect(m_status, &QComboBox::activated, this,
            [this](int index) { m_selectedStatus = m_status->itemData(index).toString(); });
    column->addWidget(m_status);
    connect(m_title, &QLineEdit::returnPressed, m_desc, qOverload<>(&QWidget::setFocus));

    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 8, 0, 0);
    row->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("planEditCancel"));
    cancel->setFlat(true);
    // Without the text look the app style paints every push button as a filled primary one.
    cancel->setProperty("ksVariant", QStringLiteral("text"));
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (m_onCancel)
            m_onCancel();
    });
    m_spinner = new ProgressRing(16, 2, this);
    m_spinner->hide();
    m_save = new QPushButton(QStringLiteral("Save"), this);
    m_save->setObjectName(QStringLiteral("planEditSave"));
    m_save->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%3;border:none;border-radius:6px;"
                                         "padding:6px 16px;font-weight:600;}"
                                         "QPushButton:disabled{background:%2;}")
                              .arg(AppTheme::css(AppTheme::primaryFill(dark)), AppTheme::css(primary, 0.4),
                                   AppTheme::css(onAccent())));
    connect(m_save, &QPushButton::clicked, this, [this] { submit(); });
    row->addWidget(cancel);
    row->addWidget(m_spinner);
    row->addWidget(m_save);
    column->addLayout(row);
}

void PlanEditForm::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    // The line counts repeat those given to textBox in the constructor and must change with them.
    fitLines(m_desc, 2);
    fitLines(m_obj, 3);
    QPointer<QLineEdit> field = m_title;
    // A zero timer sets the focus after the current show has been handled.
    QTimer::singleShot(0, this, [field] {
        if (field)
            field->setFocus();
    });
}

void PlanEditForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // The returned task may be dropped, as the coroutine has already started and runs on by
        // itself. The key is not passed on, so a surrounding widget does not react to the same
        // Escape.
        cancelAsking();
        return;
    }
    QFrame::keyPressEvent(event);
}

// Compares the raw text, so a trailing space counts as an edit although submit would trim it. A
// plan without a description equals an empty field, and a status switched back to the first one is
// no edit.
bool PlanEditForm::hasEdits() const {
    return m_title->text() != m_opened.title ||
           m_desc->toPlainText() != m_opened.description.value_or(QString()) ||
           m_obj->toPlainText() != m_opened.objectives.join(QLatin1Char('\n')) ||
           m_selectedStatus != m_opened.status;
}

QCoro::Task<void> PlanEditForm::cancelAsking() {
    // A second Escape while the question is open must not open another.
    if (m_asking)
        co_return;
    QPointer<PlanEditForm> self(this);
    if (hasEdits()) {
        ConfirmRequest request;
        request.title = QStringLiteral("Discard your changes?");
        request.paragraphs = {QStringLiteral("The changes to this plan have not been saved.")};
        request.noText = QStringLiteral("Keep editing");
        request.yesText = QStringLiteral("Discard");
        request.yesIsDestructive = true;
        request.objectName = QStringLiteral("discardPlanEdits");
        m_asking = true;
        const bool discard = co_await askConfirmation(this, std::move(request));
        // The form may have been deleted while the question was open, and m_asking may only be
        // reset if it still exists.
        if (!self)
            co_return;
        m_asking = false;
        if (!discard) {
            m_title->setFocus();
            co_return;
        }
    }
    if (m_onCancel)
        m_onCancel();
}

// The flag stops a second submit even when that is called directly and not through the disabled
// button.
void PlanEditForm::setSaving(bool saving) {
    m_saving = saving;
    m_save->setEnabled(!saving);
    m_spinner->setVisible(saving);
}

QCoro::Task<void> PlanEditForm::submit() {
    const QString title = m_title->text().trimmed();
    // A blank title, a save under way or a vanished project holder ends the call silently, with
    // nothing sent.
    if (title.isEmpty() || m_saving || !m_projects)
        co_return;
    setSaving(true);
    const QStringList objectives = objectivesFrom(m_obj->toPlainText());
    const QString desc = m_desc->toPlainText().trimmed();
    // Clearing the field leaves the stored description alone: an absent key changes nothing.
    std::optional<QString> description;
    if (!desc.isEmpty())
        description = desc;
    QPointer<PlanEditForm> self(this);
    std::optional<QString> newTitle(title);
    // This one is set even when empty, so clearing the box sends an empty list, unlike the
    // description.
    std::optional<QStringList> newObjectives(objectives);
    QCoro::Task<void> command =
        m_projects->updatePlan(m_projectId, m_planId, m_selectedStatus, newTitle, description, newObjectives);
    const bool saved = co_await runPlanCommand(this, QStringLiteral("Save failed"), std::move(command));
    if (!self)
        co_return;
    if (saved && m_onSaved) {
        // The form may go with the callback.
        const std::function<void()> onSaved = m_onSaved;
        // Calling the local copy keeps the closure alive if the form, and m_onSaved with it, is
        // destroyed during the call.
        onSaved();
        if (!self)
            co_return;
    }
    setSaving(false);
}

} // namespace ks::inline plans

#include "moc_plan_edit_form.cpp"
