/*
 * Builds and runs the editing pane for one skill's SKILL.md text. The constructor lays out header,
 * error banner, text field, AI bar and footer in one column, and user actions then change a few
 * flags (dirty, saving, AI bar open, AI busy, error) that refresh() turns into what is shown.
 * save() and sendToAi() are coroutines: they read the field, set a busy flag, wait for the cubit
 * and come back only if the editor still exists. Text put in by code goes through setFieldText(),
 * so that it doesn't count as typing.
 */
#include "home/skill_editor.h"

#include "home/skill_card.h"
#include "home_state/skills_cubit.h"
#include "shared/errors.h"
#include "shared/icon_glyphs.h"
#include "shared/shown_error.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "ui/elided_label.h"
#include "ui/glyph_label.h"
#include "ui/icon_button.h"
#include "ui/progress_ring.h"
#include "ui/text_label.h"
#include "ui/toast.h"
#include "widgets/code_font.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace ks::inline home {

namespace {
constexpr char16_t kSkillEditorRobot = IconGlyph::smartToy;
constexpr char16_t kSkillEditorSave = IconGlyph::save;
constexpr char16_t kSkillEditorError = IconGlyph::error;
// The height in pixels that the open AI bar animates to. It stays as the frame's maximum height
// afterwards, so with the row's margins of 6 above and below, the controls have 34 px; taller
// content needs a larger value here.
constexpr int kAiBarHeight = 46;

// Shown only as the placeholder of an empty field. It is never part of toPlainText(), so save()
// still sees an empty text and does nothing.
const QString kHint = QStringLiteral(
    "---\nname: my-skill\ncategory: general\ndescription: \"What this skill does\"\n---\n\n## Overview\n...");
// Stands between the skill text and the instruction in the one string sent for a revision. With
// the text "A" and the instruction "add rollback", the request is "A", a blank line, "---", then
// "User instruction (apply changes to the skill above): add rollback".
const QString kInstructionLead =
    QStringLiteral("\n\n---\nUser instruction (apply changes to the skill above): ");

// A footer control: an icon and an 11 px label side by side; active, both take the active
// colour and the label is semi-bold; idle, both take the idle colour at half strength.
class FooterButton : public QToolButton {
public:
    FooterButton(char16_t icon, const QString& label, QWidget* parent) : QToolButton(parent), m_icon(icon) {
        setText(label);
        setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        setCursor(Qt::PointingHandCursor);
        setAutoRaise(true);
    }
    // Colours are baked into the icon and the style sheet at the time of the call, so a change of
    // state shows only when this is called again; refresh() does so for all three footer buttons.
    void setLook(bool active, const QColor& activeColour, const QColor& idleColour) {
        const QColor c = active ? activeColour : AppTheme::withAlpha(idleColour, 0.5);
        setIcon(iconFromGlyph(m_icon, c, 14));
        setIconSize(QSize(14, 14));
        // The label as near the glyph's colour as reads on the footer.
        const QColor label = AppTheme::readableInk(c, AppliedTheme::instance().isDark());
        setStyleSheet(
            QStringLiteral("QToolButton { color: %1; font-size: 11px; font-weight: %2; border: none;"
                           " background: transparent; padding: 3px 6px; }")
                .arg(AppTheme::css(label), active ? QStringLiteral("600") : QStringLiteral("400")));
    }

private:
    // Kept because setLook() draws the icon anew from the glyph for each colour.
    char16_t m_icon;
};
} // namespace

// The three calls at the end must stay last: setFieldText() needs the field, and refresh() touches
// widgets from the banner down to the footer, whose pointers have no value until they are created
// here. The text comes from m_skill, since the parameter has been moved from.
SkillEditor::SkillEditor(SkillRecord skill, SkillsCubit* holder, Actions actions, QWidget* parent)
    : QWidget(parent), m_skill(std::move(skill)), m_holder(holder), m_actions(std::move(actions)) {
    const KsToolkitTheme& theme = AppliedTheme::instance().theme();
    const bool dark = theme.isDark();
    const KsPalette& palette = AppTheme::palette(dark);
    const QString divider = AppTheme::css(QColor::fromRgb(palette.divider));
    setObjectName(QStringLiteral("skillEditor"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header.
    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("skillEditorHeader"));
    header->setFixedHeight(46);
    // The selector names the object, so the background and border apply to this frame alone and
    // don't spread to the labels and buttons inside it. The other frames of the column do the
    // same.
    header->setStyleSheet(
        QStringLiteral("#skillEditorHeader { background: %1; border-bottom: 1px solid %2; }")
            .arg(AppTheme::css(QColor::fromRgb(palette.panel)), divider));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(6, 0, 10, 0);
    headerRow->setSpacing(8);
    m_close = new IconButton(glyph::close, QStringLiteral("Back to all skills"), header);
    m_close->setColors(AppTheme::iconMuted(dark), QColor(), 18);
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (m_actions.onClose)
            m_actions.onClose();
    });
    headerRow->addWidget(m_close);
    headerRow->addWidget(glyphLabel(glyph::sparkle, theme.scheme.primary, 16, header));
    m_name = new ElidedLabel(QString(), header);
    m_name->setObjectName(QStringLiteral("skillEditorName"));
    m_name->setStyleSheet(QStringLiteral("color: %1; font-weight: 700; font-size: 14px;")
                              .arg(AppTheme::css(AppTheme::onBg(dark))));
    headerRow->addWidget(m_name, 1);
    // A holder with its own layout keeps the badge's place in the header while renderHeader()
    // swaps the badge itself.
    m_badgeHolder = new QWidget(header);
    auto* badgeRow = new QHBoxLayout(m_badgeHolder);
    badgeRow->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(m_badgeHolder);
    column->addWidget(header);

    // Error banner.
    m_banner = new QFrame(this);
    m_banner->setObjectName(QStringLiteral("skillEditorError"));
    m_banner->setStyleSheet(
        QStringLiteral("#skillEditorError { background: %1; }").arg(AppTheme::css(theme.scheme.error, 0.10)));
    auto* bannerRow = new QHBoxLayout(m_banner);
    bannerRow->setContentsMargins(12, 6, 6, 6);
    bannerRow->setSpacing(8);
    bannerRow->addWidget(glyphLabel(kSkillEditorError, theme.scheme.error, 16, m_banner));
    m_bannerText = new TextLabel(m_banner);
    // Error text is shown literally; with automatic detection, a message containing tags could be
    // rendered as rich text.
    m_bannerText->setTextFormat(Qt::PlainText);
    m_bannerText->setWordWrap(true);
    m_bannerText->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px;").arg(AppTheme::css(theme.ink.error)));
    bannerRow->addWidget(m_bannerText, 1);
    auto* dismiss = new IconButton(glyph::close, QStringLiteral("Dismiss"), m_banner);
    dismiss->setColors(theme.scheme.error, QColor(), 14);
    connect(dismiss, &QToolButton::clicked, this, [this] {
        m_error.reset();
        refresh();
    });
    bannerRow->addWidget(dismiss);
    column->addWidget(m_banner);

    // The SKILL.md field.
    m_field = new QPlainTextEdit(this);
    m_field->setObjectName(QStringLiteral("skillEditorField"));
    m_field->setFrameShape(QFrame::NoFrame);
    m_field->setFont(CodeFont::font(12));
    m_field->setPlaceholderText(kHint);
    // Borderless also with the focus, which the window's style sheet would outline.
    m_field->setStyleSheet(
        QStringLiteral("QPlainTextEdit, QPlainTextEdit:focus { background: transparent; color: "
                       "%1; border: none; border-radius: 0; padding: 14px; }")
            .arg(AppTheme::css(AppTheme::onBg(dark))));
    // The style sheet above colours the typed text; the placeholder gets its own colour through
    // the palette.
    QPalette fieldPalette = m_field->palette();
    fieldPalette.setColor(QPalette::PlaceholderText, AppTheme::hintText(dark));
    m_field->setPalette(fieldPalette);
    connect(m_field, &QPlainTextEdit::textChanged, this, [this] {
        // setPlainText() emits textChanged too. Without this test, loading a skill or reading it
        // back after a save would mark the editor as dirty.
        if (m_settingText)
            return;
        m_dirty = true;
        m_error.reset();
        refresh();
    });
    column->addWidget(m_field, 1);

    // AI bar.
    m_aiBarFrame = new QFrame(this);
    m_aiBarFrame->setObjectName(QStringLiteral("skillEditorAiBar"));
    // An unset colour in the scheme is invalid in Qt, so the primary colour stands in for it as
    // the bar's tint.
    const QColor container =
        theme.scheme.primaryContainer.isValid() ? theme.scheme.primaryContainer : theme.scheme.primary;
    m_aiBarFrame->setStyleSheet(
        QStringLiteral("#skillEditorAiBar { background: %1; border-top: 1px solid %2; }")
            .arg(AppTheme::css(container, dark ? 0.25 : 0.35), AppTheme::css(theme.scheme.primary, 0.4)));
    auto* aiRow = new QHBoxLayout(m_aiBarFrame);
    aiRow->setContentsMargins(12, 6, 8, 6);
    aiRow->setSpacing(8);
    aiRow->addWidget(glyphLabel(kSkillEditorRobot, theme.scheme.primary, 16, m_aiBarFrame));
    m_instruction = new QLineEdit(m_aiBarFrame);
    m_instruction->setObjectName(QStringLiteral("skillEditorInstruction"));
    m_instruction->setPlaceholderText(QStringLiteral("Describe changes e.g. \"add steps for rollback…\""));
    // The 30 px of padding on the right keep typed text clear of the send button or spinner, which
    // a layout inside the line edit places over its right end.
    m_instruction->setStyleSheet(
        QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 6px; padding: 4px 30px 4px 8px;"
                       " background: transparent; color: %2; }")
            .arg(AppTheme::css(theme.scheme.outline, 0.5), AppTheme::css(AppTheme::onBg(dark))));
    auto* inField = new QHBoxLayout(m_instruction);
    inField->setContentsMargins(0, 0, 4, 0);
    inField->addStretch(1);
    m_send = new IconButton(glyph::send, QStringLiteral("Send to AI"), m_instruction);
    m_send->setColors(theme.scheme.primary, QColor(), 16);
    m_aiSpinner = new ProgressRing(14, 2, m_instruction);
    inField->addWidget(m_send);
    inField->addWidget(m_aiSpinner);
    // Each keystroke runs refresh(), which enables or disables the send button. refresh() never
    // writes to this field, so the signal can't loop.
    connect(m_instruction, &QLineEdit::textChanged, this, &SkillEditor::refresh);
    connect(m_instruction, &QLineEdit::returnPressed, this, [this] { sendToAi(); });
    connect(m_send, &QToolButton::clicked, this, [this] { sendToAi(); });
    aiRow->addWidget(m_instruction, 1);
    auto* cancelAi = new IconButton(glyph::close, QStringLiteral("Cancel AI edit"), m_aiBarFrame);
    cancelAi->setObjectName(QStringLiteral("skillEditorCancelAi"));
    cancelAi->setColors(AppTheme::iconMuted(dark), QColor(), 16);
    connect(cancelAi, &QToolButton::clicked, this, [this] { setAiBarShown(false); });
    aiRow->addWidget(cancelAi);
    // The bar starts closed in both ways: at zero height, from which the opening animation grows,
    // and hidden.
    m_aiBarFrame->setMaximumHeight(0);
    m_aiBarFrame->hide();
    m_aiBarAnim = new QVariantAnimation(this);
    m_aiBarAnim->setDuration(180);
    m_aiBarAnim->setEasingCurve(QEasingCurve::InOutCubic);
    connect(m_aiBarAnim, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { m_aiBarFrame->setMaximumHeight(v.toInt()); });
    // Hiding waits for the end of the closing animation, so that the bar is seen to shrink. The
    // flag tells a finished closing from a finished opening, which must leave the bar visible.
    connect(m_aiBarAnim, &QVariantAnimation::finished, this, [this] {
        if (!m_aiBar)
            m_aiBarFrame->hide();
    });
    column->addWidget(m_aiBarFrame);

    // Footer.
    auto* footer = new QFrame(this);
    footer->setObjectName(QStringLiteral("skillEditorFooter"));
    footer->setStyleSheet(QStringLiteral("#skillEditorFooter { border-top: 1px solid %1; }").arg(divider));
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(12, 4, 8, 4);
    footerRow->setSpacing(4);
    m_storage = new TextLabel(footer);
    m_storage->setObjectName(QStringLiteral("skillEditorStorage"));
    footerRow->addWidget(m_storage);
    footerRow->addStretch(1);
    // Spinner and Save button are neighbours that share one spot: refresh() shows one and hides
    // the other.
    m_saveSpinner = new ProgressRing(14, 2, footer);
    footerRow->addWidget(m_saveSpinner);
    m_save = new FooterButton(kSkillEditorSave, QStringLiteral("Save"), footer);
    connect(m_save, &QToolButton::clicked, this, [this] { save(); });
    footerRow->addWidget(m_save);
    m_aiToggle = new FooterButton(kSkillEditorRobot, QStringLiteral("Edit with AI"), footer);
    connect(m_aiToggle, &QToolButton::clicked, this, [this] { setAiBarShown(!m_aiBar); });
    footerRow->addWidget(m_aiToggle);
    m_copy = new FooterButton(glyph::copy, QStringLiteral("Copy"), footer);
    m_copy->setToolTip(QStringLiteral("Copy raw SKILL.md"));
    connect(m_copy, &QToolButton::clicked, this, &SkillEditor::copyText);
    footerRow->addWidget(m_copy);
    m_delete = new IconButton(glyph::del, QString(), footer);
    m_delete->setObjectName(QStringLiteral("skillEditorDelete"));
    m_delete->setColors(theme.scheme.error, QColor(), 16);
    connect(m_delete, &QToolButton::clicked, this, [this] {
        if (m_actions.onDelete)
            m_actions.onDelete();
    });
    footerRow->addWidget(m_delete);
    column->addWidget(footer);

    setFieldText(m_skill.toSkillMd());
    renderHeader();
    refresh();
}

QString SkillEditor::text() const {
    return m_field->toPlainText();
}

// The flag is up only during setPlainText(), whose signal arrives before the call returns. A
// caller that wants the new text to count as unsaved must set m_dirty itself, as sendToAi() does.
void SkillEditor::setFieldText(const QString& text) {
    m_settingText = true;
    m_field->setPlainText(text);
    m_settingText = false;
}

// m_dirty is left alone as well, so unsaved typing stays unsaved when a newer record arrives.
void SkillEditor::setSkill(const SkillRecord& skill) {
    m_skill = skill;
    renderHeader();
    refresh();
}

void SkillEditor::renderHeader() {
    m_name->setFullText(m_skill.name);
    QLayout* row = m_badgeHolder->layout();
    // takeAt() hands the layout item over to the caller, hence the delete; the item doesn't own
    // its widget, so the old badge is deleted separately, once control returns to the event loop.
    // On the first call the row is empty and the loop does nothing.
    while (QLayoutItem* item = row->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    row->addWidget(skillCategoryBadge(
        m_skill.category, AppTheme::hardestSurface(AppliedTheme::instance().isDark()), m_badgeHolder));
}

void SkillEditor::setAiBarShown(bool shown) {
    // A repeated request for the current state must not restart the animation or clear the
    // instruction.
    if (shown == m_aiBar)
        return;
    m_aiBar = shown;
    if (!shown)
        m_instruction->clear();
    m_aiBarAnim->stop();
    // A toggle in mid-animation goes on from the current height instead of jumping: closed while
    // at 20 px, the bar runs from 20 to 0, and reopened from there it runs up to 46. A hidden bar
    // starts at 0.
    m_aiBarAnim->setStartValue(m_aiBarFrame->isVisible() ? m_aiBarFrame->maximumHeight() : 0);
    m_aiBarAnim->setEndValue(shown ? kAiBarHeight : 0);
    // The frame must be visible before it can grow and before its field can take the focus. When
    // closing, it stays shown until the animation's finished handler hides it.
    if (shown) {
        m_aiBarFrame->show();
        m_instruction->setFocus();
    }
    m_aiBarAnim->start();
    refresh();
}

// Derives the changing parts of the view from the flags and the record, without changing either,
// so it may be called at any time and any number of times. Code that changes a flag calls it
// afterwards, or the widgets keep their old look.
void SkillEditor::refresh() {
    const KsToolkitTheme& theme = AppliedTheme::instance().theme();
    const bool dark = theme.isDark();
    m_banner->setVisible(m_error.has_value());
    m_bannerText->setText(m_error.value_or(QString()));

    const QColor storage = m_skill.persisted ? AppTheme::persistedAccent() : AppTheme::inMemoryAccent();
    m_storage->setText(m_skill.persisted ? QStringLiteral("Persisted (S3)")
                                         : QStringLiteral("In-memory only"));
    m_storage->setStyleSheet(QStringLiteral("color: %1; font-size: 10px;")
                                 .arg(AppTheme::css(AppTheme::readableInk(storage, dark))));

    const QColor idle = AppTheme::onBg(dark);
    m_saveSpinner->setVisible(m_saving);
    m_save->setVisible(!m_saving);
    m_save->setEnabled(m_dirty);
    m_save->setToolTip(m_dirty ? QStringLiteral("Save changes") : QStringLiteral("No changes"));
    // The cast holds because the constructor creates these three members as FooterButton, though
    // the header declares them as QToolButton. Creating another type there would break it.
    static_cast<FooterButton*>(m_save)->setLook(m_dirty, theme.scheme.primary, idle);
    m_aiToggle->setToolTip(m_aiBar ? QStringLiteral("Hide AI bar") : QStringLiteral("Edit with AI"));
    static_cast<FooterButton*>(m_aiToggle)->setLook(m_aiBar, theme.scheme.secondary, idle);
    static_cast<FooterButton*>(m_copy)->setLook(false, theme.scheme.primary, idle);

    m_aiSpinner->setVisible(m_aiBusy);
    m_send->setVisible(!m_aiBusy);
    // The same trimmed test as in sendToAi(), so an instruction of blanks alone leaves the button
    // disabled.
    m_send->setEnabled(!m_instruction->text().trimmed().isEmpty());
}

QCoro::Task<void> SkillEditor::save() {
    const QString markdown = m_field->toPlainText().trimmed();
    // The m_saving test keeps a second save from starting while one is waiting. A text of blanks
    // alone is not sent, and no error is shown for it.
    if (markdown.isEmpty() || m_saving)
        co_return;
    // The editor or the cubit may be destroyed during a wait. These guarded pointers live in the
    // coroutine and turn null then, so after the first co_await members are reached through self
    // and only once it has been checked.
    QPointer<SkillEditor> self(this);
    QPointer<SkillsCubit> holder = m_holder;
    // Copied before the wait, so the update and the reading back use the same name even if
    // setSkill() replaces the record in between.
    const QString name = m_skill.name;
    m_saving = true;
    m_error.reset();
    refresh();
    std::optional<QString> failure;
    try {
        if (holder)
            co_await holder->updateSkill(name, markdown);
    } catch (const std::exception& e) {
        failure = shownErrorText(e);
    }
    // m_dirty stays as it was, so after a failed update the Save button is enabled again and the
    // typed text is still there for another try.
    if (failure) {
        if (self) {
            self->m_saving = false;
            self->m_error = failure;
            self->refresh();
        }
        co_return;
    }
    std::optional<SkillRecord> detail;
    if (holder)
        detail = co_await holder->skillDetail(name);
    if (!self)
        co_return;
    self->m_dirty = false;
    self->m_saving = false;
    // Without a detail record the field keeps the typed text, and only the flags are reset.
    if (detail) {
        // What the backend stored replaces what was typed.
        self->setFieldText(detail->toSkillMd());
        self->refresh();
        // Called last, when the flags, the text and the widgets already show the saved state, so
        // the callback finds a finished save.
        if (self->m_actions.onSaved)
            self->m_actions.onSaved(*detail);
        co_return;
    }
    self->refresh();
}

QCoro::Task<void> SkillEditor::sendToAi() {
    const QString instruction = m_instruction->text().trimmed();
    // Return in the instruction field calls this directly, past the disabled or hidden send
    // button, so both conditions are tested here again.
    if (instruction.isEmpty() || m_aiBusy)
        co_return;
    QPointer<SkillEditor> self(this);
    QPointer<SkillsCubit> holder = m_holder;
    m_aiBusy = true;
    refresh();
    // Takes the text as it stands in the field, unsaved edits included, not the stored record.
    const QString request = m_field->toPlainText() + kInstructionLead + instruction;
    std::optional<QString> proposal;
    if (holder)
        proposal = co_await holder->proposeRevision(request);
    if (!self)
        co_return;
    self->m_aiBusy = false;
    // Without a proposal the text, the bar and the instruction stay, so the same request can be
    // sent again. With one, the text is marked dirty by hand, because setFieldText() suppresses
    // that, and closing the bar clears the instruction.
    if (proposal) {
        self->setFieldText(*proposal);
        self->m_dirty = true;
        self->setAiBarShown(false);
    }
    self->refresh();
}

void SkillEditor::copyText() {
    // Copies the field as it is, with unsaved edits and without the trimming that save() does.
    QGuiApplication::clipboard()->setText(m_field->toPlainText());
    Toast::show(this, QStringLiteral("Copied to clipboard"), 1000, 160);
}

} // namespace ks::inline home

#include "moc_skill_editor.cpp"
