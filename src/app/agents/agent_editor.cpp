/*
 * Lets the user describe an agent in a few sentences and have it generated, or edit an agent's
 * fields by hand or through an AI instruction. The two pages sit in one stacked layout and share
 * the chosen scopes and tools. Handlers change member state and then call refresh(), which copies
 * that state to the widgets of both pages; refreshChips() separately rebuilds the chips. Network
 * work runs in coroutines that copy what they need before the first co_await and afterwards check
 * a QPointer, since the editor may have been deleted meanwhile. Success goes to the owner's
 * callbacks, failure into an error banner.
 */
#include "agents/agent_editor.h"

#include "api/agent_api.h"
#include "shared/errors.h"
#include "shared/icon_glyphs.h"
#include "shared/shown_error.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "ui/glyph_label.h"
#include "ui/icon_button.h"
#include "ui/progress_ring.h"
#include "ui/text_label.h"
#include "ui/toast.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace ks::inline agents {

namespace {
constexpr char16_t kAgentEditorRobot = IconGlyph::smartToy;
constexpr char16_t kBack = IconGlyph::arrowBack;
constexpr char16_t kLock = IconGlyph::lock;
constexpr char16_t kFolder = IconGlyph::folder;
constexpr char16_t kWrench = IconGlyph::build;
constexpr char16_t kSave = IconGlyph::save;
constexpr char16_t kAgentEditorAdd = IconGlyph::add;
constexpr char16_t kLinkOff = IconGlyph::linkOff;

// `key` is what m_scopes holds and what is sent to the API; `label` is only the text on the chip.
// Renaming a label is harmless, changing a key alters stored and sent values.
struct ScopeLabel {
    const char* key;
    const char* label;
    char16_t icon;
};
// What project data an agent may read before each turn, in the order the chips show.
const ScopeLabel kScopes[] = {
    {"PLANS", "Plans", IconGlyph::checklist},     // checklist
    {"LOGS", "Logs", IconGlyph::history},         // history
    {"NOTES", "Notes", IconGlyph::stickyNote2},   // sticky_note_2
    {"TASKS", "Tasks", IconGlyph::task},          // task
    {"DECISIONS", "Decisions", IconGlyph::gavel}, // gavel
};

// A toggle chip: the accent tint, full border and semi-bold label when selected.
QPushButton* toggleChip(const QString& text, const QIcon& icon, bool selected, bool enabled,
                        const QColor& accent, QWidget* parent) {
    // `enabled` changes only the looks here: the button itself stays enabled and still emits
    // clicked. The caller must leave the click handler unconnected for a chip that may not be
    // toggled.
    const bool dark = AppliedTheme::instance().isDark();
    auto* chip = new QPushButton(icon, text, parent);
    chip->setCursor(enabled ? Qt::PointingHandCursor : Qt::ForbiddenCursor);
    const QColor fg = enabled ? (selected ? AppTheme::chipInk(accent, 0.15, AppTheme::hardestSurface(dark))
                                          : AppTheme::onBg(dark))
                              : AppTheme::withAlpha(AppTheme::muted(dark), 0.5);
    // The three colours fill %1 to %3 in one arg() call, and the weight then takes the lowest
    // marker left, %4. Tint and accent border need both selected and enabled, but the weight
    // follows `selected` alone, so a chosen tool that is not connected is faded yet still
    // semi-bold.
    chip->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 10px;"
                       " padding: 4px 10px; font-size: 12px; font-weight: %4; }")
            .arg(AppTheme::css(fg),
                 AppTheme::css(selected && enabled ? AppTheme::withAlpha(accent, 0.15)
                                                   : QColor(Qt::transparent)),
                 AppTheme::css(selected && enabled ? accent
                                                   : AppTheme::withAlpha(AppTheme::iconMuted(dark), 0.5)))
            .arg(selected ? 600 : 400));
    return chip;
}

// Chips that wrap onto further rows: a column of rows filled up to a width budget.
class WrapRows : public QWidget {
public:
    explicit WrapRows(QWidget* parent) : QWidget(parent), m_column(new QVBoxLayout(this)) {
        m_column->setContentsMargins(0, 0, 0, 0);
        m_column->setSpacing(6);
    }
    // Replaces the rows with new ones, filling each from the left until the next chip would exceed
    // the budget. With a budget of 240 and chips 90, 100 and 80 px wide, the sums are 96 and 202;
    // the third would make 288, so it opens a second row. A chip wider than the whole budget gets
    // a row to itself.
    void setChips(const QList<QWidget*>& chips, int budget) {
        while (QLayoutItem* item = m_column->takeAt(0)) {
            if (QLayout* l = item->layout()) {
                // takeAt hands over the layout item but not its widget, so the two are disposed of
                // separately. The widget goes through deleteLater because it may be the very chip
                // whose click led here, and it is hidden at once so that it does not linger until
                // then.
                while (QLayoutItem* inner = l->takeAt(0)) {
                    if (inner->widget()) {
                        inner->widget()->hide();
                        inner->widget()->deleteLater();
                    }
                    delete inner;
                }
            }
            // For a row, this item is the QHBoxLayout itself, so this deletes the layout that was
            // just emptied.
            delete item;
        }
        QHBoxLayout* row = nullptr;
        int used = 0;
        for (QWidget* chip : chips) {
            // The 6 matches the row spacing, so `used` counts the gap after each chip as well.
            const int w = chip->sizeHint().width() + 6;
            if (!row || used + w > budget) {
                row = new QHBoxLayout;
                row->setSpacing(6);
                row->addStretch(1);
                m_column->addLayout(row);
                used = 0;
            }
            // The last item of a row is its stretch; inserting before it keeps the chips in order
            // and pushed to the left.
            row->insertWidget(row->count() - 1, chip);
            used += w;
        }
    }

private:
    QVBoxLayout* m_column;
};

QLabel* sectionLabel(const QString& text, QWidget* parent) {
    auto* l = new TextLabel(text, parent);
    l->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;")
                         .arg(AppTheme::css(AppTheme::onBg(AppliedTheme::instance().isDark()))));
    return l;
}

// Hands the label back through `text`, so refresh() can change the message later. The banner only
// reports the click on its close button: onClose has to clear the error and call refresh(), which
// hides the banner.
QFrame* errorBanner(QLabel*& text, std::function<void()> onClose, QWidget* parent) {
    const KsColorScheme& scheme = AppliedTheme::instance().theme().scheme;
    auto* banner = new QFrame(parent);
    banner->setObjectName(QStringLiteral("errorBanner"));
    banner->setStyleSheet(QStringLiteral("#errorBanner { background: %1; border-radius: 8px; }")
                              .arg(AppTheme::css(AppTheme::withAlpha(scheme.error, 0.12))));
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(10, 6, 6, 6);
    row->addWidget(glyphLabel(glyph::error, scheme.error, 16, banner));
    text = new TextLabel(banner);
    text->setWordWrap(true);
    text->setStyleSheet(
        QStringLiteral("color: %1;").arg(AppTheme::css(AppliedTheme::instance().theme().ink.error)));
    row->addWidget(text, 1);
    auto* close = new IconButton(glyph::close, QStringLiteral("Dismiss"), banner);
    close->setColors(scheme.error, QColor(), 14);
    QObject::connect(close, &QToolButton::clicked, banner, [onClose] { onClose(); });
    row->addWidget(close);
    // Starts hidden; refresh() shows it when the matching error has a value.
    banner->hide();
    return banner;
}

// Sets the complete look of the button, since refresh() calls it again on each state change and
// label, tooltip and icon may all differ from the last time. It does not touch whether the button
// is enabled.
void styleFooterButton(QToolButton* b, char16_t icon, const QString& label, const QString& tooltip,
                       bool active, const QColor& activeColor) {
    const QColor idle = AppTheme::withAlpha(AppTheme::iconMuted(AppliedTheme::instance().isDark()), 0.5);
    const QColor c = active ? activeColor : idle;
    b->setIcon(iconFromGlyph(icon, c, 14));
    b->setText(label);
    b->setToolTip(tooltip);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setCursor(Qt::PointingHandCursor);
    // The icon takes the colour as it is, while the text goes through readableInk, so a pale
    // accent can still be read at 12 px.
    b->setStyleSheet(QStringLiteral("QToolButton { color: %1; font-size: 12px; font-weight: %2; border: none;"
                                    " border-radius: 6px; padding: 4px 8px; background: transparent; }")
                         .arg(AppTheme::css(AppTheme::readableInk(c, AppliedTheme::instance().isDark())))
                         .arg(active ? 600 : 400));
}

QFrame* headerBar(QWidget* parent) {
    const KsToolkitTheme& theme = AppliedTheme::instance().theme();
    auto* header = new QFrame(parent);
    header->setObjectName(QStringLiteral("editorHeader"));
    header->setFixedHeight(46);
    header->setStyleSheet(
        QStringLiteral("#editorHeader { background: %1; border-bottom: 1px solid %2; }")
            .arg(AppTheme::css(AppTheme::panelBg(theme.isDark())), AppTheme::css(theme.scheme.outline)));
    return header;
}

// The height is bounded in text lines plus 16 px. With a line spacing of 17 px, 3 to 5 lines give
// 67 to 101 px; a maxLines of 0 sets no upper bound.
QPlainTextEdit* textArea(const QString& hint, int minLines, int maxLines, bool mono, QWidget* parent) {
    const KsToolkitTheme& theme = AppliedTheme::instance().theme();
    auto* edit = new QPlainTextEdit(parent);
    edit->setPlaceholderText(hint);
    // Tab moves on to the next field instead of inserting a tab character, so the form can be used
    // by keyboard.
    edit->setTabChangesFocus(true);
    if (mono) {
        QFont f(AppTheme::monospaceFamily());
        f.setPixelSize(12);
        edit->setFont(f);
    }
    // Measured after the font is set, because the monospace font may have another line spacing
    // than the default one.
    const int line = QFontMetrics(edit->font()).lineSpacing();
    edit->setMinimumHeight(line * minLines + 16);
    if (maxLines > 0)
        edit->setMaximumHeight(line * maxLines + 16);
    edit->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 8px;"
                       " padding: 4px; }")
            .arg(AppTheme::css(theme.scheme.surfaceContainerHighest),
                 AppTheme::css(AppTheme::onBg(theme.isDark())),
                 AppTheme::css(AppTheme::withAlpha(theme.scheme.outline, 0.6))));
    return edit;
}
} // namespace

// These accessors return the editor's own widgets, which buildDescribe() and buildEdit() create,
// so they are valid once the constructor has finished. The editor keeps ownership.
QPlainTextEdit* AgentEditor::Parts::prompt() const {
    return m_e->m_prompt;
}
QLineEdit* AgentEditor::Parts::name() const {
    return m_e->m_name;
}
QPlainTextEdit* AgentEditor::Parts::description() const {
    return m_e->m_description;
}
QPlainTextEdit* AgentEditor::Parts::instruction() const {
    return m_e->m_instruction;
}
QLineEdit* AgentEditor::Parts::aiText() const {
    return m_e->m_aiText;
}
QPushButton* AgentEditor::Parts::createAgent() const {
    return m_e->m_create;
}
QToolButton* AgentEditor::Parts::saveButton() const {
    return m_e->m_saveBtn;
}
QToolButton* AgentEditor::Parts::aiButton() const {
    return m_e->m_aiBtn;
}
QToolButton* AgentEditor::Parts::copyButton() const {
    return m_e->m_copy;
}
IconButton* AgentEditor::Parts::deleteButton() const {
    return m_e->m_delete;
}
QLabel* AgentEditor::Parts::editTitle() const {
    return m_e->m_editTitle;
}

// Builds both pages first and fills them afterwards. The fields are filled and the edit page
// chosen only when a name and a record are both given; with just one of them the fields stay blank
// and the step is left as it was.
AgentEditor::AgentEditor(AgentApi& api, std::optional<QString> agentName,
                         std::optional<AgentDraftRecord> record, QString projectId, Callbacks callbacks,
                         QWidget* parent)
    : QWidget(parent), m_api(api), m_agentName(std::move(agentName)), m_projectId(std::move(projectId)),
      m_callbacks(std::move(callbacks)) {
    setObjectName(QStringLiteral("agentEditor"));
    // A plain QWidget subclass does not paint a style sheet background unless this attribute is
    // set.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        QStringLiteral("#agentEditor { background: %1; }")
            .arg(AppTheme::css(QColor::fromRgb(AppTheme::palette(AppliedTheme::instance().isDark()).bg))));
    m_steps = new QStackedLayout(this);
    // The order matters: refresh() selects index 0 for the describe step and 1 for any other.
    m_steps->addWidget(buildDescribe());
    m_steps->addWidget(buildEdit());
    // setText and setPlainText emit textChanged, which is connected to markDirty. The flag makes
    // markDirty return early, so a freshly opened agent does not count as changed.
    m_filling = true;
    if (m_agentName && record) {
        m_name->setText(record->name);
        m_description->setPlainText(record->description);
        m_instruction->setPlainText(record->instruction);
        // The chosen tools are kept as keys, apart from the list of available ones. They are held
        // and saved even while that list has not arrived.
        m_tools = record->toolNames;
        m_scopes = record->contextScopes;
        m_step = Step::Edit;
    }
    m_filling = false;
    // Must come after both pages are built, since refresh() and refreshChips() touch widgets and
    // layouts of both.
    refresh();
    refreshChips();
    // A QCoro task starts running at once and carries on when the returned Task is dropped, so
    // nothing has to be kept here. The chips are drawn again when the list arrives.
    loadTools();
}

QWidget* AgentEditor::buildDescribe() {
    const KsToolkitTheme& theme = AppliedTheme::instance().theme();
    const bool dark = theme.isDark();
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = headerBar(page);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(10, 0, 10, 0);
    auto* close = new IconButton(glyph::close, QStringLiteral("Back to agents"), header);
    close->setColors(AppTheme::iconMuted(dark), QColor(), 18);
    // This button stays active during generation, unlike Cancel, so the owner may close the editor
    // while a request is still running.
    connect(close, &QToolButton::clicked, this, [this] {
        if (m_callbacks.onClose)
            m_callbacks.onClose();
    });
    headerRow->addWidget(close);
    headerRow->addWidget(glyphLabel(kAgentEditorRobot, theme.scheme.primary, 18, header));
    headerRow->addWidget(sectionLabel(QStringLiteral("Create Agent"), header), 1);
    column->addWidget(header);

    auto* scroll = new QScrollArea(page);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* body = new QWidget;
    auto* b = new QVBoxLayout(body);
    b->setContentsMargins(20, 16, 20, 16);
    b->setSpacing(10);
    QFont hf = theme.font(KsTextRole::TitleMedium);
    hf.setBold(true);
    auto* heading = new TextLabel(QStringLiteral("Describe your agent"), body);
    heading->setFont(hf);
    b->addWidget(heading);
    auto* sub = new TextLabel(
        QStringLiteral("Write 1–5 sentences about what this agent should do, its area of expertise, and "
                       "how it should behave."),
        body);
    sub->setWordWrap(true);
    sub->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::muted(dark))));
    b->addWidget(sub);
    m_prompt = textArea(
        QStringLiteral("e.g. An agent that helps with travel planning — books hotels, finds flights, and "
                       "builds day-by-day itineraries based on preferences."),
        3, 5, false, body);
    // Typing takes away a shown error. The test avoids a full refresh() on each keystroke when
    // there is none.
    connect(m_prompt, &QPlainTextEdit::textChanged, this, [this] {
        if (m_describeError) {
            m_describeError.reset();
            refresh();
        }
    });
    b->addWidget(m_prompt);
    // Also sets m_describeBannerText, which refresh() writes to without a null check.
    m_describeBanner = errorBanner(
        m_describeBannerText,
        [this] {
            m_describeError.reset();
            refresh();
        },
        body);
    b->addWidget(m_describeBanner);
    // The chips here and on the edit page show the same m_scopes and m_tools; each page only has
    // its own host layouts.
    b->addWidget(buildScopes(m_describeScopes));
    b->addWidget(buildTools(m_describeTools));
    auto* noteRow = new QHBoxLayout;
    noteRow->addWidget(glyphLabel(kAgentEditorRobot, AppTheme::mutedMark(dark), 13, body));
    auto* note = new TextLabel(QStringLiteral("AI will generate name, description and instruction"), body);
    note->setStyleSheet(
        QStringLiteral("color: %1; font-style: italic;").arg(AppTheme::css(AppTheme::muted(dark))));
    noteRow->addWidget(note, 1);
    b->addLayout(noteRow);
    b->addStretch(1);
    // The scroll area takes ownership of `body`, which was created without a parent.
    scroll->setWidget(body);
    column->addWidget(scroll, 1);

    auto* footer = new QFrame(page);
    auto* f = new QHBoxLayout(footer);
    f->setContentsMargins(16, 8, 16, 10);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), footer);
    m_cancel->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 6px 12px; }"
                       "QPushButton:disabled { color: %2; background: transparent; }")
            .arg(AppTheme::css(theme.ink.primary),
                 AppTheme::css(AppTheme::withAlpha(theme.scheme.primary, 0.4))));
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_callbacks.onClose)
            m_callbacks.onClose();
    });
    f->addWidget(m_cancel);
    f->addStretch(1);
    // Text and enabled state are set again by refresh(), which shows "Creating…" while a request
    // runs.
    m_create = new QPushButton(iconFromGlyph(glyph::sparkle, theme.scheme.onPrimary, 16),
                               QStringLiteral("Create Agent"), footer);
    m_create->setCursor(Qt::PointingHandCursor);
    m_create->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 10px;"
                       " padding: 7px 16px; font-weight: 600; }"
                       "QPushButton:disabled { background: %3; }")
            .arg(AppTheme::css(theme.scheme.primaryFill), AppTheme::css(theme.scheme.onPrimary),
                 AppTheme::css(AppTheme::withAlpha(theme.scheme.primary, 0.55))));
    connect(m_create, &QPushButton::clicked, this, &AgentEditor::generate);
    f->addWidget(m_create);
    column->addWidget(footer);
    return page;
}

QWidget* AgentEditor::buildEdit() {
    const KsToolkitTheme& theme = AppliedTheme::instance().theme();
    const bool dark = theme.isDark();
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = headerBar(page);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(10, 0, 10, 0);
    m_editBack = new IconButton(glyph::close, QStringLiteral("Back to agents"), header);
    m_editBack->setColors(AppTheme::iconMuted(dark), QColor(), 18);
    // In create mode this leads back to the description instead of closing the editor; refresh()
    // swaps the glyph and tooltip to match.
    connect(m_editBack, &QToolButton::clicked, this, [this] {
        if (isCreateMode())
            backToDescribe();
        else if (m_callbacks.onClose)
            m_callbacks.onClose();
    });
    headerRow->addWidget(m_editBack);
    headerRow->addWidget(glyphLabel(kAgentEditorRobot, theme.scheme.primary, 18, header));
    // Left empty here; refresh() writes either the draft title or the agent's name.
    m_editTitle = sectionLabel({}, header);
    headerRow->addWidget(m_editTitle, 1);
    m_draftBadge = new TextLabel(QStringLiteral("draft"), header);
    m_draftBadge->setStyleSheet(
        QStringLiteral("color: %1; background: %2; border-radius: 4px; padding: 1px 6px; font-size: 10px;")
            .arg(AppTheme::css(
                     AppTheme::chipInk(theme.scheme.secondary, 0.15, AppTheme::panelBg(theme.isDark()))),
                 AppTheme::css(AppTheme::withAlpha(theme.scheme.secondary, 0.15))));
    headerRow->addWidget(m_draftBadge);
    column->addWidget(header);

    m_editBanner = errorBanner(
        m_editBannerText,
        [this] {
            m_editError.reset();
            refresh();
        },
        page);
    auto* bannerHost = new QWidget(page);
    auto* bh = new QVBoxLayout(bannerHost);
    bh->setContentsMargins(16, 8, 16, 0);
    bh->addWidget(m_editBanner);
    column->addWidget(bannerHost);

    auto* scroll = new QScrollArea(page);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* body = new QWidget;
    auto* b = new QVBoxLayout(body);
    b->setContentsMargins(20, 12, 20, 16);
    b->setSpacing(6);
    b->addWidget(sectionLabel(QStringLiteral("Name"), body));
    m_name = new QLineEdit(body);
    m_name->setPlaceholderText(QStringLiteral("e.g. travel-planner"));
    QFont mono(AppTheme::monospaceFamily());
    mono.setPixelSize(12);
    m_name->setFont(mono);
    m_lock = glyphLabel(kLock, AppTheme::iconMuted(dark), 14, m_name);
    m_lock->setToolTip(QStringLiteral("Agent name cannot be changed"));
    // A layout set on the line edit itself lays the lock over its right end. The 28 px right
    // padding that refresh() gives the field keeps the text from running under it.
    auto* lockRow = new QHBoxLayout(m_name);
    lockRow->setContentsMargins(0, 0, 8, 0);
    lockRow->addStretch(1);
    lockRow->addWidget(m_lock);
    connect(m_name, &QLineEdit::textChanged, this, &AgentEditor::markDirty);
    b->addWidget(m_name);
    b->addSpacing(6);
    b->addWidget(sectionLabel(QStringLiteral("Description"), body));
    m_description =
        textArea(QStringLiteral("One sentence describing what this agent does."), 2, 2, false, body);
    connect(m_description, &QPlainTextEdit::textChanged, this, &AgentEditor::markDirty);
    b->addWidget(m_description);
    b->addSpacing(6);
    b->addWidget(sectionLabel(QStringLiteral("Instruction (system prompt)"), body));
    // At least ten lines high with no upper bound, because the 0 leaves the maximum height unset.
    m_instruction = textArea(QStringLiteral("You are a helpful assistant that…"), 10, 0, true, body);
    connect(m_instruction, &QPlainTextEdit::textChanged, this, &AgentEditor::markDirty);
    b->addWidget(m_instruction);
    b->addSpacing(6);
    b->addWidget(buildScopes(m_editScopes));
    b->addWidget(buildTools(m_editTools));
    b->addStretch(1);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);

    m_aiBar = new QFrame(page);
    m_aiBar->setObjectName(QStringLiteral("agentAiBar"));
    m_aiBar->setStyleSheet(
        QStringLiteral("#agentAiBar { background: %1; border-top: 1px solid %2; }")
            .arg(AppTheme::css(AppTheme::withAlpha(theme.scheme.primaryContainer, dark ? 0.22 : 0.16)),
                 AppTheme::css(AppTheme::withAlpha(theme.scheme.primary, 0.25))));
    auto* ai = new QHBoxLayout(m_aiBar);
    ai->setContentsMargins(10, 6, 6, 6);
    ai->addWidget(glyphLabel(kAgentEditorRobot, theme.scheme.primary, 14, m_aiBar));
    m_aiText = new QLineEdit(m_aiBar);
    m_aiText->setPlaceholderText(QStringLiteral("Describe changes e.g. \"make it more focused on Python…\""));
    // Send button and spinner both sit inside the field; refresh() shows one of the two, depending
    // on m_aiBusy.
    auto* inField = new QHBoxLayout(m_aiText);
    inField->setContentsMargins(0, 0, 4, 0);
    inField->addStretch(1);
    m_aiSend = new IconButton(glyph::send, QStringLiteral("Send to AI"), m_aiText);
    m_aiSend->setColors(theme.scheme.primary, QColor(), 16);
    m_aiSpinner = new ProgressRing(14, 2, m_aiText);
    inField->addWidget(m_aiSend);
    inField->addWidget(m_aiSpinner);
    // Each edit calls refresh(), which enables the send button as soon as the text is more than
    // blanks.
    connect(m_aiText, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(m_aiText, &QLineEdit::returnPressed, this, &AgentEditor::sendAiInstruction);
    connect(m_aiSend, &QToolButton::clicked, this, &AgentEditor::sendAiInstruction);
    ai->addWidget(m_aiText, 1);
    auto* aiCancel = new IconButton(glyph::close, QStringLiteral("Cancel AI edit"), m_aiBar);
    aiCancel->setColors(AppTheme::iconMuted(dark), QColor(), 16);
    connect(aiCancel, &QToolButton::clicked, this, [this] {
        // The flag is cleared first because clear() emits textChanged and so already runs
        // refresh(). The explicit refresh() below is needed when the field was empty and no signal
        // comes.
        m_aiOpen = false;
        m_aiText->clear();
        refresh();
    });
    ai->addWidget(aiCancel);
    column->addWidget(m_aiBar);

    auto* footer = new QFrame(page);
    footer->setObjectName(QStringLiteral("editorFooter"));
    footer->setStyleSheet(QStringLiteral("#editorFooter { border-top: 1px solid %1; }")
                              .arg(AppTheme::css(theme.scheme.outline)));
    auto* f = new QHBoxLayout(footer);
    f->setContentsMargins(12, 6, 12, 6);
    f->setSpacing(4);
    m_delete = new IconButton(glyph::del, QString(), footer);
    m_delete->setToolTip(QString());
    m_delete->setColors(theme.scheme.error, QColor(), 18);
    // Only passes the name to the owner; the editor neither asks for confirmation nor deletes the
    // agent itself.
    connect(m_delete, &QToolButton::clicked, this, [this] {
        if (m_agentName && m_callbacks.onDelete)
            m_callbacks.onDelete(*m_agentName);
    });
    f->addWidget(m_delete);
    f->addStretch(1);
    m_copy = new QToolButton(footer);
    styleFooterButton(m_copy, glyph::copy, QStringLiteral("Copy"), QStringLiteral("Copy instruction"), false,
                      {});
    // Copies the text as it stands in the field, including changes not yet saved.
    connect(m_copy, &QToolButton::clicked, this, [this] {
        QGuiApplication::clipboard()->setText(m_instruction->toPlainText());
        Toast::show(this, QStringLiteral("Copied to clipboard"), 1000, 180);
    });
    f->addWidget(m_copy);
    m_aiBtn = new QToolButton(footer);
    // Closing the bar throws away the typed instruction. On opening, refresh() comes before
    // setFocus so that the field is already on screen when it takes the focus.
    connect(m_aiBtn, &QToolButton::clicked, this, [this] {
        m_aiOpen = !m_aiOpen;
        if (!m_aiOpen)
            m_aiText->clear();
        refresh();
        if (m_aiOpen)
            m_aiText->setFocus(Qt::OtherFocusReason);
    });
    f->addWidget(m_aiBtn);
    m_saveSpinner = new ProgressRing(16, 2, footer);
    f->addWidget(m_saveSpinner);
    // Icon, label and enabled state come from refresh(), since they differ between creating and
    // saving.
    m_saveBtn = new QToolButton(footer);
    connect(m_saveBtn, &QToolButton::clicked, this, &AgentEditor::save);
    f->addWidget(m_saveBtn);
    column->addWidget(footer);
    return page;
}

// A titled group of chips under a glyph; the chips themselves are placed by refreshChips.
QWidget* AgentEditor::chipSection(char16_t glyphCode, const QColor& accent, const QString& title,
                                  const QString& hint, QVBoxLayout*& chipsHost) {
    // The box is parented to the editor for now; adding it to a page's layout moves it under that
    // page.
    const KsToolkitTheme& theme = AppliedTheme::instance().theme();
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 8, 0, 0);
    auto* head = new QHBoxLayout;
    head->addWidget(glyphLabel(glyphCode, accent, 16, box));
    auto* heading = new TextLabel(title, box);
    heading->setStyleSheet(QStringLiteral("color: %1; font-weight: 700;")
                               .arg(AppTheme::css(AppTheme::readableInk(accent, theme.isDark()))));
    head->addWidget(heading);
    head->addStretch(1);
    column->addLayout(head);
    if (!hint.isEmpty()) {
        auto* hintLabel = new TextLabel(hint, box);
        hintLabel->setStyleSheet(QStringLiteral("color: %1; font-style: italic;")
                                     .arg(AppTheme::css(AppTheme::muted(theme.isDark()))));
        column->addWidget(hintLabel);
    }
    // An out-parameter: the caller passes the member that refreshChips() later fills. The layout
    // is empty until then and belongs to `column`.
    chipsHost = new QVBoxLayout;
    column->addLayout(chipsHost);
    return box;
}

QWidget* AgentEditor::buildScopes(QVBoxLayout*& chipsHost) {
    const KsToolkitTheme& theme = AppliedTheme::instance().theme();
    return chipSection(kFolder, theme.scheme.primary, QStringLiteral("Context Sources"),
                       QStringLiteral("Select what project data this agent can read before each turn."),
                       chipsHost);
}

QWidget* AgentEditor::buildTools(QVBoxLayout*& chipsHost) {
    const KsToolkitTheme& theme = AppliedTheme::instance().theme();
    return chipSection(kWrench, theme.scheme.secondary, QStringLiteral("Tools"), QString(), chipsHost);
}

// Throws away the chips and builds them anew on both pages from m_scopes, m_tools and m_available.
// It has to be called after any of these change, because refresh() leaves the chips alone.
void AgentEditor::refreshChips() {
    const KsToolkitTheme& theme = AppliedTheme::instance().theme();
    const bool dark = theme.isDark();
    // Takes off the 20 px margins of the page body on both sides plus 20 px more, but never goes
    // below 240. A width of 700 gives 640, a width of 200 still gives 240.
    const int budget = std::max(240, width() - 60);
    for (QVBoxLayout* host : {m_describeScopes, m_editScopes}) {
        while (QLayoutItem* item = host->takeAt(0)) {
            if (item->widget()) {
                // This often runs inside the clicked signal of one of these chips, so they must
                // not be deleted on the spot. Hiding them keeps the old row from showing beside
                // the new one until deleteLater takes effect.
                item->widget()->hide();
                item->widget()->deleteLater();
            }
            delete item;
        }
        QList<QWidget*> chips;
        // Created without a parent; host->addWidget below puts it on the page, which then owns it
        // along with the chips made as its children.
        auto* rows = new WrapRows(nullptr);
        for (const ScopeLabel& s : kScopes) {
            const QString key = QString::fromLatin1(s.key);
            const bool selected = m_scopes.contains(key);
            auto* chip = toggleChip(
                QString::fromLatin1(s.label),
                iconFromGlyph(s.icon, selected ? theme.scheme.primary : AppTheme::mutedMark(dark), 14),
                selected, true, theme.scheme.primary, rows);
            chip->setObjectName(QStringLiteral("scope:") + key);
            // The key is captured by value, since the loop variable is gone by the time of the
            // click.
            connect(chip, &QPushButton::clicked, this, [this, key] { toggleScope(key); });
            chips << chip;
        }
        rows->setChips(chips, budget);
        host->addWidget(rows);
    }
    for (QVBoxLayout* host : {m_describeTools, m_editTools}) {
        while (QLayoutItem* item = host->takeAt(0)) {
            if (item->widget()) {
                item->widget()->hide();
                item->widget()->deleteLater();
            }
            delete item;
        }
        // An empty list is taken to mean that the tools have not arrived yet, so the section shows
        // the waiting text and no chips.
        if (m_available.empty()) {
            auto* loading = new TextLabel(QStringLiteral("Loading tools…"));
            loading->setStyleSheet(
                QStringLiteral("color: %1; font-style: italic;").arg(AppTheme::css(AppTheme::muted(dark))));
            host->addWidget(loading);
            continue;
        }
        // Categories appear in the order in which the list first mentions them: tools of the
        // categories A, B, A give the headings A and B, with the third tool under A.
        QStringList categories;
        for (const AvailableTool& t : m_available)
            if (!categories.contains(t.category))
                categories << t.category;
        for (const QString& category : categories) {
            auto* heading = new TextLabel(category);
            heading->setStyleSheet(
                QStringLiteral("color: %1; font-size: 11px;").arg(AppTheme::css(AppTheme::muted(dark))));
            host->addWidget(heading);
            auto* rows = new WrapRows(nullptr);
            QList<QWidget*> chips;
            for (const AvailableTool& t : m_available) {
                if (t.category != category)
                    continue;
                const bool selected = m_tools.contains(t.key);
                // Not being connected outranks being chosen: such a tool shows the broken link
                // even when selected. A tool that is connected and not selected gets 0, which
                // becomes an empty icon.
                const char16_t icon = !t.available ? kLinkOff : (selected ? glyph::check : char16_t(0));
                QIcon qicon =
                    icon ? iconFromGlyph(icon, selected ? theme.scheme.secondary : AppTheme::mutedMark(dark),
                                         14)
                         : QIcon();
                auto* chip =
                    toggleChip(t.displayName, qicon, selected, t.available, theme.scheme.secondary, rows);
                chip->setObjectName(QStringLiteral("tool:") + t.key);
                chip->setToolTip(t.available ? t.description
                                             : t.description + QStringLiteral("\n⚠ Not connected"));
                const QString key = t.key;
                // toggleChip merely greys the chip out, so leaving the handler off is what makes
                // an unavailable tool ignore clicks.
                if (t.available)
                    connect(chip, &QPushButton::clicked, this, [this, key] { toggleTool(key); });
                chips << chip;
            }
            rows->setChips(chips, budget);
            host->addWidget(rows);
        }
    }
}

// Copies the state flags and errors to the widgets of both pages, whichever is showing. It does
// not write to the prompt, name, description, instruction or AI text fields, which lets their
// textChanged handlers call it without looping.
void AgentEditor::refresh() {
    const KsToolkitTheme& theme = AppliedTheme::instance().theme();
    m_steps->setCurrentIndex(m_step == Step::Describe ? 0 : 1);
    // Describe step.
    m_describeBanner->setVisible(m_describeError.has_value());
    m_describeBannerText->setText(m_describeError.value_or(QString()));
    m_cancel->setEnabled(!m_generating);
    m_create->setEnabled(!m_generating);
    m_create->setText(m_generating ? QStringLiteral("Creating…") : QStringLiteral("Create Agent"));
    // Edit step.
    const bool create = isCreateMode();
    m_editBack->setGlyph(create ? kBack : glyph::close);
    m_editBack->setToolTip(create ? QStringLiteral("Back to describe") : QStringLiteral("Back to agents"));
    m_editTitle->setText(create ? QStringLiteral("New Agent Draft") : m_agentName.value_or(QString()));
    m_draftBadge->setVisible(create);
    // The name can be typed only for a new agent. An existing one is addressed by m_agentName when
    // saved, and the text of this field is not sent.
    m_name->setReadOnly(!create);
    m_lock->setVisible(!create);
    m_name->setStyleSheet(
        QStringLiteral("QLineEdit { color: %1; background: %2; border: 1px solid %3; border-radius: 8px;"
                       " padding: 6px 28px 6px 8px; }")
            .arg(AppTheme::css(create ? AppTheme::onBg(theme.isDark()) : AppTheme::muted(theme.isDark())),
                 AppTheme::css(theme.scheme.surfaceContainerHighest),
                 AppTheme::css(AppTheme::withAlpha(theme.scheme.outline, 0.6))));
    m_editBanner->setVisible(m_editError.has_value());
    m_editBannerText->setText(m_editError.value_or(QString()));
    m_aiBar->setVisible(m_aiOpen);
    m_aiSend->setVisible(!m_aiBusy);
    m_aiSpinner->setVisible(m_aiBusy);
    m_aiSend->setEnabled(!m_aiText->text().trimmed().isEmpty());
    m_delete->setVisible(!create);
    styleFooterButton(m_aiBtn, kAgentEditorRobot, QStringLiteral("Edit with AI"),
                      m_aiOpen ? QStringLiteral("Hide AI bar") : QStringLiteral("Edit with AI"), m_aiOpen,
                      theme.scheme.secondary);
    // The spinner takes the button's place while saving, which also rules out a second click.
    m_saveSpinner->setVisible(m_saving);
    m_saveBtn->setVisible(!m_saving);
    if (create) {
        styleFooterButton(m_saveBtn, kAgentEditorAdd, QStringLiteral("Create"),
                          QStringLiteral("Create agent"), true, theme.scheme.primary);
        // A new agent can be submitted at any time; save() itself checks for the missing name. In
        // the other branch the button waits for a change.
        m_saveBtn->setEnabled(true);
    } else {
        styleFooterButton(m_saveBtn, kSave, QStringLiteral("Save"),
                          m_dirty ? QStringLiteral("Save changes") : QStringLiteral("No changes"), m_dirty,
                          theme.scheme.primary);
        m_saveBtn->setEnabled(m_dirty);
    }
}

// Runs on each change of name, description or instruction. It ignores changes made by the code
// itself under m_filling, and removes the last error, which the edit may have made out of date.
void AgentEditor::markDirty() {
    if (m_filling)
        return;
    m_dirty = true;
    m_editError.reset();
    refresh();
}

void AgentEditor::setAgent(std::optional<QString> agentName, std::optional<AgentDraftRecord>) {
    m_agentName = std::move(agentName);
    refresh();
}

// Empties the prompt but keeps the chosen scopes and tools. Focus is set after refresh() has
// brought the describe page to the front.
void AgentEditor::backToDescribe() {
    m_step = Step::Describe;
    m_prompt->clear();
    refresh();
    m_prompt->setFocus(Qt::OtherFocusReason);
}

void AgentEditor::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The describe step opens ready for typing.
    if (m_step == Step::Describe)
        m_prompt->setFocus(Qt::OtherFocusReason);
}

// removeOne returns false when the key was not there, and then the key is added. From PLANS alone,
// a click on LOGS gives PLANS, LOGS, and a click on PLANS then leaves LOGS. The list is thus in
// click order, not chip order.
void AgentEditor::toggleScope(const QString& key) {
    if (!m_scopes.removeOne(key))
        m_scopes << key;
    m_dirty = true;
    refresh();
    // Deletes the chip that was just clicked, by way of deleteLater, and puts a new one in its
    // place.
    refreshChips();
}

// A tool known to be unavailable is left as it is, so one chosen earlier stays chosen and is still
// sent on saving. A key that is not in the list can be toggled.
void AgentEditor::toggleTool(const QString& key) {
    for (const AvailableTool& t : m_available)
        if (t.key == key && !t.available)
            return;
    if (!m_tools.removeOne(key))
        m_tools << key;
    m_dirty = true;
    refresh();
    refreshChips();
}

QCoro::Task<void> AgentEditor::loadTools() {
    // Taken before the first co_await: the editor can be deleted while the coroutine is suspended,
    // and `self` then turns null. After each await the members are reached through `self`, not
    // `this`.
    QPointer<AgentEditor> self(this);
    try {
        std::vector<AvailableTool> tools = co_await m_api.getAvailableTools();
        if (!self)
            co_return;
        self->m_available = std::move(tools);
        self->refreshChips();
    } catch (const std::exception&) {
        // The section keeps saying it is loading; chosen keys stay chosen.
    }
}

// Checks the input and sets the state, then leaves the request to runGenerate(). A prompt of
// blanks alone counts as empty and sends nothing.
void AgentEditor::generate() {
    if (m_generating)
        return;
    const QString prompt = m_prompt->toPlainText().trimmed();
    if (prompt.isEmpty()) {
        m_describeError = QStringLiteral("Please describe the agent first.");
        refresh();
        return;
    }
    // Set before the coroutine starts, since it runs at once up to its first suspension. If it
    // failed right away, setting the flag afterwards would undo its reset and leave the page
    // locked.
    m_generating = true;
    m_describeError.reset();
    refresh();
    runGenerate(prompt);
}

// Takes the prompt by value, because the coroutine outlives the local string in generate().
QCoro::Task<void> AgentEditor::runGenerate(QString prompt) {
    QPointer<AgentEditor> self(this);
    // Copies in the coroutine frame stay valid if the editor is deleted during the request, and
    // chips toggled meanwhile do not alter what was sent.
    const QString project = m_projectId;
    const QStringList scopes = m_scopes;
    const QStringList tools = m_tools;
    try {
        co_await m_api.createUserAgentFromPrompt(prompt, project, scopes, tools);
        // On success the owner takes over through onSaved; m_generating is left set, so the page
        // stays locked until then.
        if (self && self->m_callbacks.onSaved)
            self->m_callbacks.onSaved();
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        // Unlocks the page and keeps the prompt, so the user can try again without retyping.
        self->m_generating = false;
        self->m_describeError = shownErrorText(e);
        self->refresh();
    }
}

// Handles both creating and updating; runSave() tells them apart. The name must not be blank in
// either case, though an update does not send it.
void AgentEditor::save() {
    if (m_saving)
        return;
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        m_editError = QStringLiteral("Name is required.");
        refresh();
        return;
    }
    m_saving = true;
    m_editError.reset();
    refresh();
    runSave(name, m_description->toPlainText().trimmed(), m_instruction->toPlainText().trimmed());
}

QCoro::Task<void> AgentEditor::runSave(QString name, QString description, QString instruction) {
    QPointer<AgentEditor> self(this);
    // Decides between update and create for the whole run, even if setAgent() changes m_agentName
    // while the request is under way.
    const std::optional<QString> agentName = m_agentName;
    const QStringList scopes = m_scopes;
    const QStringList tools = m_tools;
    const QString project = m_projectId;
    // An empty field is passed on as no value rather than as an empty string; the texts were
    // trimmed in save(), so blanks alone count as empty too.
    const std::optional<QString> desc =
        description.isEmpty() ? std::nullopt : std::optional<QString>(description);
    const std::optional<QString> instr =
        instruction.isEmpty() ? std::nullopt : std::optional<QString>(instruction);
    try {
        // The project goes along only when creating; an update names the agent and sends its
        // texts, scopes and tools.
        if (agentName)
            co_await m_api.updateUserAgent(*agentName, desc, instr, scopes, tools);
        else
            co_await m_api.createUserAgent(name, desc, instr, scopes, tools, project);
        if (!self)
            co_return;
        // Reset before the callback, because onSaved may delete the editor; no member is used
        // after it.
        self->m_saving = false;
        if (self->m_callbacks.onSaved)
            self->m_callbacks.onSaved();
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        self->m_saving = false;
        // The fields and m_dirty are left as they were, so after an error the same changes can be
        // saved again.
        self->m_editError = shownErrorText(e);
        self->refresh();
    }
}

// Takes the texts from the fields as they stand, unsaved edits included. Scopes and tools are not
// part of it.
QString AgentEditor::existingDraftText() const {
    Json draft = Json::object();
    draft["name"] = json::toStd(m_name->text().trimmed());
    draft["description"] = json::toStd(m_description->toPlainText().trimmed());
    draft["instruction"] = json::toStd(m_instruction->toPlainText().trimmed());
    return QString::fromStdString(draft.dump());
}

// Reached from the send button and from the Enter key. Enter works even while the button is
// disabled, hence the test for an empty instruction here.
void AgentEditor::sendAiInstruction() {
    const QString instruction = m_aiText->text().trimmed();
    if (instruction.isEmpty())
        return;
    m_aiBusy = true;
    refresh();
    runAi(instruction, existingDraftText());
}

QCoro::Task<void> AgentEditor::runAi(QString instruction, QString draft) {
    QPointer<AgentEditor> self(this);
    // Wraps the serialised draft as a JSON string; the API gets the object as text, not as a
    // nested object.
    const Json existing = Json(json::toStd(draft));
    try {
        const AgentDraftRecord answer = co_await m_api.generateAgentDraft(instruction, existing);
        if (!self)
            co_return;
        // Keeps markDirty quiet during up to three field changes; m_dirty is then set once below.
        self->m_filling = true;
        // An empty part of the answer leaves its field alone: with only an instruction returned,
        // name and description keep their text.
        if (!answer.name.isEmpty())
            self->m_name->setText(answer.name);
        if (!answer.description.isEmpty())
            self->m_description->setPlainText(answer.description);
        if (!answer.instruction.isEmpty())
            self->m_instruction->setPlainText(answer.instruction);
        self->m_filling = false;
        self->m_dirty = true;
        // Both flags are cleared before the text, because clear() triggers refresh() through
        // textChanged and should already find the bar closed.
        self->m_aiBusy = false;
        self->m_aiOpen = false;
        self->m_aiText->clear();
        self->refresh();
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        // The bar stays open with the instruction still in it, ready to be sent again; the error
        // appears in the banner of the edit page.
        self->m_aiBusy = false;
        self->m_editError = QStringLiteral("AI edit failed: ") + shownErrorText(e);
        self->refresh();
    }
}

} // namespace ks::inline agents

#include "moc_agent_editor.cpp"
