/*
 * Builds the message composer and keeps it in step with the chat, the model selection and the
 * theme. The constructor makes the helpers, lays out the widgets once through build() and connects
 * the signals; after that the refresh methods read the current state again and write texts,
 * colours and visibility. User actions go the other way, to the chat, the model selection or the
 * send callback, and come back as change signals. The set-up panel's open flag, the compact flag
 * and the drag flag are the composer's own state, and the refresh methods read them too.
 */
#include "chat/chat_input_field.h"

#include "agents_state/agents_cubit.h"
#include "chat/attachment_chips_row.h"
#include "chat/chat_labels.h"
#include "chat/chat_screen_slots.h"
#include "chat/composer_attachments.h"
#include "chat/composer_mode_menu.h"
#include "chat/composer_modes.h"
#include "chat/floating_mode_switch.h"
#include "chat/voice_mic_button.h"
#include "chat_state/chat_agent_choice.h"
#include "chat_state/chat_cubit.h"
#include "chat_state/chat_input_notifiers.h"
#include "chat_state/composer_model_selection.h"
#include "models/attachment_draft.h"
#include "models/project_context_ref.h"
#include "shared/app_services.h"
#include "shared/debug_log.h"
#include "shared/json.h"
#include "shared/watch.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "ui/dictation.h"
#include "ui/icon_button.h"
#include "ui/snack.h"
#include "ui/text_label.h"

#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QShortcut>
#include <QTextBlock>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

namespace ks::inline chat {

namespace {
// In-app drags carry their object as JSON under these types.
const QString kDraftMime = QStringLiteral("application/x-ks-attachment-draft");
const QString kContextRefMime = QString::fromLatin1(ProjectContextRef::kMimeType);
// Stored as the data of the search entry in the model menu, where the other selectable entries
// store their model id, so the two kinds can be told apart by their data.
const QString kSearchEntry = QStringLiteral("__ks_model_search__");

using ModeInfo = ComposerMode;
const QList<ModeInfo>& modes() {
    return ComposerMode::all();
}
QColor modeColor(const QString& mode) {
    return ComposerMode::color(mode);
}

bool chatInputFieldDark() {
    return AppliedTheme::instance().isDark();
}

// One mode of the set-up panel: a push button sized by its own row of radio mark, icon and
// wrapped text, where a plain push button keeps the height of one line.
class ModeRow : public QPushButton {
public:
    using QPushButton::QPushButton;

    // Once laid out, it asks for the height its wrapped text takes at its width: not every layout
    // above it asks a widget for its height at a width, and one that does not would cut the text.
    QSize sizeHint() const override {
        // The row exists for a moment before build() gives it a layout, so each size method falls
        // back to the plain push button until then.
        return layout() ? atWidth(layout()->totalSizeHint()) : QPushButton::sizeHint();
    }
    QSize minimumSizeHint() const override {
        return layout() ? atWidth(layout()->totalMinimumSize()) : QPushButton::minimumSizeHint();
    }
    bool hasHeightForWidth() const override { return layout() != nullptr; }
    int heightForWidth(int width) const override {
        return layout() ? layout()->totalHeightForWidth(width) : QPushButton::heightForWidth(width);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QPushButton::resizeEvent(event);
        // The wanted height depends on the width alone, so only a new width asks the parent layout
        // to measure again. Asking on every resize would start another layout pass for each change
        // of height.
        if (event->oldSize().width() != width())
            updateGeometry();
    }

private:
    QSize atWidth(QSize size) const {
        // The height is only ever raised. With a hint of 40 and wrapped text that needs 58 at the
        // present width, the result is 58; with text that needs 30 it stays 40. Before the first
        // layout, when the width may be zero, the hint is left as it is.
        if (width() > 0)
            size.setHeight(std::max(size.height(), heightForWidth(width())));
        return size;
    }
};

// Last non-empty segment of a path split at both separators; the whole path when none.
QString lastSegment(const QString& path) {
    // Empty parts are skipped, so a trailing separator does no harm: "/home/docs/physics/" gives
    // "physics". A path of separators alone, such as "/", leaves no parts and is returned whole.
    const QStringList parts = path.split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::SkipEmptyParts);
    return parts.isEmpty() ? path : parts.last();
}

// Absent data and data that does not parse both come back as an empty optional, so dropEvent() can
// simply try the next kind of content.
std::optional<Json> jsonOf(const QMimeData* data, const QString& mime) {
    if (!data->hasFormat(mime))
        return std::nullopt;
    try {
        return json::parseObject(data->data(mime));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}
// A style sheet set again is parsed and applied again to the widget and all it holds, though
// nothing changes: the composer is refreshed on every change of the conversation (the end of
// each reply among them), and most refreshes change no colour.
void restyle(QWidget* widget, const QString& sheet) {
    if (widget->styleSheet() != sheet)
        widget->setStyleSheet(sheet);
}

} // namespace

// Both notifiers live in the application services and are handed out by reference, so whoever
// signals a change and the composers that listen must reach the same object through these calls.
Observable<int>& ChatInputField::prefsChangedNotifier() {
    return AppServices::current().get<ChatInputNotifiers>().prefsChanged;
}
ObservableText& ChatInputField::globalModelNotifier() {
    return AppServices::current().get<ChatInputNotifiers>().globalModel;
}

// No agent, an empty id and the general chat agent share one neutral hint. An id outside the table
// still gets a hint made from its own words, so a new agent works without an entry here.
QString ChatInputField::agentHint(const std::optional<QString>& agentId) {
    const QString id = agentId.value_or(QString());
    if (id.isEmpty() || id == QLatin1String("chat-agent"))
        return QStringLiteral("Type a message…");
    static const QMap<QString, QString> known{
        {QStringLiteral("project-planner"), QStringLiteral("Ask the Project Planner…")},
        {QStringLiteral("code-agent"), QStringLiteral("Ask the Code Agent…")},
        {QStringLiteral("desktop-agent"), QStringLiteral("Ask the Desktop Agent…")},
        {QStringLiteral("sandbox-agent"), QStringLiteral("Ask the Sandbox Agent…")},
        {QStringLiteral("search-specialist"), QStringLiteral("Ask Search Specialist…")},
        {QStringLiteral("software-expert"), QStringLiteral("Ask Software Expert…")},
    };
    if (known.contains(id))
        return known.value(id);
    return QStringLiteral("Chat with ") + agentIdAsWords(id) + QStringLiteral("…");
}

// The order matters. The field, the model selection and the optional voice object must exist
// before build(), which places or tests them, and refresh() needs the widgets build() makes.
// Models are loaded last, when the connection that shows their arrival is in place.
ChatInputField::ChatInputField(ChatInputOptions options, QWidget* parent)
    : QFrame(parent), m_opts(std::move(options)), m_chat(m_opts.chat), m_agents(m_opts.agents) {
    setObjectName(QStringLiteral("chatInputField"));
    // Its attach and microphone buttons stay usable while a message shows.
    setProperty(Snack::kKeepClearProperty, true);
    setAcceptDrops(true);
    // A field passed in the options is used in place of a new one and gets the same set-up. It
    // becomes a child of the composer when the layouts take it in.
    m_field = m_opts.field ? m_opts.field : new QPlainTextEdit(this);
    m_field->setObjectName(QStringLiteral("composerField"));
    // Tab moves the focus on to the Send button and the controls after it, where a plain text edit
    // would insert a tab character.
    m_field->setTabChangesFocus(true);
    // The filter sees the field's keys before the field does; sending with Enter and attaching
    // from the clipboard depend on it.
    m_field->installEventFilter(this);
    // With drops refused by the field, a drag over it reaches the composer, whose handlers tell a
    // folder, a file and an in-app object apart. The field itself would insert the dropped content
    // as text.
    m_field->setAcceptDrops(false);
    BackendSession* backend = m_chat ? &m_chat->backend() : nullptr;
    m_selection = new ComposerModelSelection(backend, this);
    m_attachments = new ComposerAttachments(m_chat, this);
    // Dictation is an optional hook. When none is registered m_voice stays null, build() adds no
    // microphone button, and the later uses of it are guarded.
    if (const ChatScreenSlots::ComposerDictation& dictation = ChatScreenSlots::registered().dictation) {
        ChatScreenSlots::DictationTarget voice{.field = NotNull(m_field), .messageAnchor = this};
        // Provider and session are passed as functions, so dictation reads the values that hold
        // when it asks. Plain values would freeze the state at construction, before the models are
        // loaded.
        voice.selectedProvider = [this] { return m_selection->selectedProvider(); };
        voice.sessionId = [this]() -> std::optional<QString> {
            return m_chat ? m_chat->getStateRepo()->sessionId : std::nullopt;
        };
        voice.backend = backend;
        m_voice = dictation(std::move(voice), this);
    }
    build();

    // A change of provider, model or loading state touches the panel and the control bar only, so
    // the full refresh is not needed.
    connect(m_selection, &ComposerModelSelection::changed, this, [this] { refreshSetupPanel(); });
    connect(&prefsChangedNotifier(), &ObservableBase::changed, this,
            [this] { m_selection->loadModelsFromPrefs(); });
    if (m_chat) {
        // The parts of the chat state the composer shows; a streamed token changes none.
        watch(
            m_chat.data(),
            [](const ChatCubit& chat) {
                const std::shared_ptr<ChatRepository> repo = chat.getStateRepo();
                return std::make_tuple(repo->selectedAgentName, repo->isSending,
                                       repo->activeStreamId.has_value(), repo->planMode, repo->learnMode,
                                       repo->attachments, repo->contextRefs);
            },
            this, [this] { refresh(); });
        // The pinned folder is not among the watched values and changes without a new chat state,
        // so its bar depends on this separate signal.
        connect(m_chat, &ChatCubit::pinnedHostPathChanged, this, [this] { refreshPinnedBar(); });
    }
    // The catalogue's selection stands in while the chat names no agent.
    if (m_agents)
        connect(m_agents.data(), &CubitBase::stateChanged, this, [this] {
            // The agent affects two things here, the field's hint and the wording of the pinned
            // bar, so just these are renewed.
            m_field->setPlaceholderText(agentHint(currentAgent()));
            refreshPinnedBar();
        });
    // Each edit, including clear() after a send, measures the field again, so it shrinks back as
    // well as grows.
    connect(m_field->document(), &QTextDocument::contentsChanged, this, [this] { fitFieldHeight(); });
    connect(&AppliedTheme::instance(), &AppliedTheme::changed, this, [this] { refresh(); });
    refresh();
    m_selection->loadModelsFromPrefs();
}

ChatInputField::~ChatInputField() = default;

// Creates each widget once and fixes its place; texts and colours that depend on state are left to
// the refresh methods. Sections that come and go start hidden or are shown and hidden later, so
// the layout itself is not rebuilt.
void ChatInputField::build() {
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(8, 6, 8, 6);
    m_column->setSpacing(6);

    // Pinned-folder bar.
    m_pinnedBar = new QFrame(this);
    m_pinnedBar->setObjectName(QStringLiteral("pinnedPathBar"));
    auto* pinRow = new QHBoxLayout(m_pinnedBar);
    pinRow->setContentsMargins(8, 2, 2, 2);
    m_pinnedIcon = new TextLabel(m_pinnedBar);
    m_pinnedText = new TextLabel(m_pinnedBar);
    m_pinnedText->setObjectName(QStringLiteral("pinnedPathText"));
    m_pinnedText->setTextFormat(Qt::PlainText);
    m_pinnedText->setMinimumWidth(40);
    // The Ignored policy keeps a long path from widening the whole composer: the label takes the
    // room left over, down to its minimum of 40 pixels.
    m_pinnedText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_unpin = new IconButton(glyph::close, QStringLiteral("Unpin folder"), m_pinnedBar);
    m_unpin->setObjectName(QStringLiteral("unpinFolder"));
    // The button only clears the path held by the chat. Hiding the bar is left to
    // refreshPinnedBar(), so the bar cannot disagree with the chat.
    connect(m_unpin, &QToolButton::clicked, this, [this] {
        if (m_chat)
            m_chat->setPinnedHostPath(std::nullopt);
    });
    pinRow->addWidget(m_pinnedIcon);
    pinRow->addWidget(m_pinnedText, 1);
    pinRow->addWidget(m_unpin);

    // Pending context references and attachment drafts.
    m_chips = new AttachmentChipsRow(
        [this](int i) {
            // The index counts within the context references alone, and the second callback's
            // index within the attachments alone, matching the two lists that refresh() hands to
            // the row.
            if (m_chat)
                m_chat->removeContextRef(i);
        },
        [this](int i) {
            if (m_chat)
                m_chat->removeAttachment(i);
        },
        this);
    m_chips->hide();

    // Drop banner.
    m_banner = new TextLabel(this);
    m_banner->setObjectName(QStringLiteral("dropBanner"));
    m_banner->setAlignment(Qt::AlignCenter);
    m_banner->hide();

    // Set-up panel.
    m_setupPanel = new QFrame(this);
    m_setupPanel->setObjectName(QStringLiteral("setupPanel"));
    m_setupPanel->hide();
    m_panelAnimation = new QVariantAnimation(this);
    m_panelAnimation->setDuration(180);
    m_panelAnimation->setEasingCurve(QEasingCurve::OutCubic);
    // The end value also records the direction last asked for, with 0 meaning closed.
    // showSetupPanel() reads it, so it has to be 0 before the first call.
    m_panelAnimation->setEndValue(0);
    // The animation moves the maximum height, which the layout obeys, so the parts around the
    // panel slide along with it.
    connect(m_panelAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { m_setupPanel->setMaximumHeight(v.toInt()); });
    // A closed panel is hidden outright so that it takes no spacing or focus. An open one loses
    // its height limit; otherwise it would stay at the height measured at the start and cut off
    // rows that appear or wrap later.
    connect(m_panelAnimation, &QVariantAnimation::finished, this, [this] {
        if (m_panelAnimation->endValue().toInt() == 0)
            m_setupPanel->hide();
        else
            m_setupPanel->setMaximumHeight(QWIDGETSIZE_MAX);
    });
    auto* setup = new QVBoxLayout(m_setupPanel);
    setup->setContentsMargins(10, 8, 10, 8);
    auto* titleRow = new QHBoxLayout;
    auto* title = new TextLabel(QStringLiteral("Setup"), m_setupPanel);
    title->setStyleSheet(QStringLiteral("font-weight: 600;"));
    auto* closeSetup = new IconButton(glyph::close, QStringLiteral("Close"), m_setupPanel);
    closeSetup->setObjectName(QStringLiteral("closeSetup"));
    connect(closeSetup, &QToolButton::clicked, this, [this] { setSetupOpen(false); });
    // Escape closes the open panel from anywhere in the composer, as its close button does.
    m_closeSetupKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    m_closeSetupKey->setContext(Qt::WidgetWithChildrenShortcut);
    // While the panel is closed the shortcut is off, so Escape remains free for other uses.
    // setSetupOpen() switches it together with the panel.
    m_closeSetupKey->setEnabled(false);
    connect(m_closeSetupKey, &QShortcut::activated, this, [this] { setSetupOpen(false); });
    titleRow->addWidget(title, 1);
    titleRow->addWidget(closeSetup);
    setup->addLayout(titleRow);

    // Builds one labelled row and stores its button through the reference to the member pointer.
    // The row itself is returned so that refreshSetupPanel() can hide label and button together.
    auto pickerRow = [this, setup](const QString& label, QToolButton*& picker, const QString& name,
                                   const QString& tip) {
        auto* row = new QWidget(m_setupPanel);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        auto* l = new TextLabel(label, row);
        l->setMinimumWidth(70);
        picker = new QToolButton(row);
        picker->setObjectName(name);
        picker->setToolTip(tip);
        picker->setAccessibleName(tip);
        picker->setToolButtonStyle(Qt::ToolButtonTextOnly);
        picker->setCursor(Qt::PointingHandCursor);
        picker->setFocusPolicy(Qt::StrongFocus);
        h->addWidget(l);
        h->addWidget(picker, 1);
        setup->addWidget(row);
        return row;
    };
    m_providerRow = pickerRow(QStringLiteral("Provider"), m_providerPicker, QStringLiteral("providerPicker"),
                              QStringLiteral("Select Provider"));
    m_modelRow = pickerRow(QStringLiteral("Model"), m_modelPicker, QStringLiteral("modelPicker"),
                           QStringLiteral("Select Model"));
    connect(m_providerPicker, &QToolButton::clicked, this, [this] { showProviderMenu(); });
    connect(m_modelPicker, &QToolButton::clicked, this, [this] { showModelMenu(); });

    auto* modeHeading = new TextLabel(QStringLiteral("Mode"), m_setupPanel);
    modeHeading->setStyleSheet(QStringLiteral("font-weight: 600;"));
    setup->addWidget(modeHeading);
    // Rows are appended in the order of modes(), and refresh() pairs row and mode by index. The
    // two lists must keep the same order and length.
    for (const ModeInfo& mode : modes()) {
        auto* row = new ModeRow(m_setupPanel);
        row->setObjectName(QStringLiteral("mode_") + mode.value);
        row->setCheckable(true);
        row->setFlat(true);
        row->setCursor(Qt::PointingHandCursor);
        row->setAccessibleName(mode.label);
        // Radio mark, icon, and the label over its description, which wraps in a narrow panel.
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(8, 6, 8, 6);
        rowLayout->setSpacing(8);
        auto* radio = new TextLabel(row);
        radio->setObjectName(QStringLiteral("modeRadio"));
        auto* icon = new TextLabel(row);
        icon->setObjectName(QStringLiteral("modeIcon"));
        auto* text = new TextLabel(row);
        text->setObjectName(QStringLiteral("modeText"));
        text->setWordWrap(true);
        useAppMarkup(text);
        // The labels cover the button's surface. Letting mouse events through them makes a click
        // anywhere in the row reach the button.
        for (QLabel* part : {radio, icon, text})
            part->setAttribute(Qt::WA_TransparentForMouseEvents);
        rowLayout->addWidget(radio, 0, Qt::AlignTop);
        rowLayout->addWidget(icon, 0, Qt::AlignTop);
        rowLayout->addWidget(text, 1);
        // A push button keeps one line's height; this one grows with its wrapped description.
        QSizePolicy rowPolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        rowPolicy.setHeightForWidth(true);
        row->setSizePolicy(rowPolicy);
        // The mode's value is copied into the handler, which runs long after the loop variable is
        // gone.
        connect(row, &QPushButton::clicked, this, [this, value = mode.value] {
            if (m_chat)
                m_chat->setMode(value);
            // A click on the row already chosen unchecks it, because the button is checkable,
            // while the chat's mode stays the same and the watcher sees no difference. This direct
            // refresh sets the check mark again.
            refresh();
        });
        m_modeRows.append(row);
        setup->addWidget(row);
    }
    setup->addWidget(new FloatingModeSwitch(m_opts.settings, m_setupPanel));

    // Input row.
    auto* inputRow = new QHBoxLayout;
    inputRow->setSpacing(6);
    if (m_opts.leadingChip)
        inputRow->addWidget(m_opts.leadingChip, 0, Qt::AlignBottom);
    // The field alone stretches. The parts beside it are aligned to the bottom, so they stay level
    // with the last line as the field grows upwards.
    inputRow->addWidget(m_field, 1);
    m_sendStop = new IconButton(glyph::send, QStringLiteral("Send"), this);
    m_sendStop->setObjectName(QStringLiteral("sendStopButton"));
    connect(m_sendStop, &QToolButton::clicked, this, [this] { onSendStopClicked(); });
    inputRow->addWidget(m_sendStop, 0, Qt::AlignBottom);

    // Control bar.
    m_controlBar = new QWidget(this);
    m_controlBar->setObjectName(QStringLiteral("controlBar"));
    auto* bar = new QHBoxLayout(m_controlBar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(4);
    m_attach = new IconButton(glyph::attach, QStringLiteral("Attach file"), m_controlBar);
    m_attach->setObjectName(QStringLiteral("attachButton"));
    connect(m_attach, &QToolButton::clicked, this, [this] { m_attachments->_pickFiles(); });
    bar->addWidget(m_attach);
    if (m_voice) {
        m_mic = new VoiceMicButton(m_voice, m_controlBar);
        bar->addWidget(m_mic);
    }
    for (QWidget* w : m_opts.controlBarLeading)
        bar->addWidget(w);
    m_modeBadge = new TextLabel(m_controlBar);
    m_modeBadge->setObjectName(QStringLiteral("modeBadge"));
    bar->addWidget(m_modeBadge);
    // The floating composer offers the mode as a menu in the bar. When the menu exists refresh()
    // keeps the badge hidden, so the mode is not shown twice.
    if (m_opts.floating) {
        m_modeMenu = new ComposerModeMenu(m_chat, m_controlBar);
        bar->addWidget(m_modeMenu);
    }
    bar->addStretch(1);
    for (QWidget* w : m_opts.controlBarTrailing)
        bar->addWidget(w);
    m_setupToggle =
        new IconButton(glyph::tune, QStringLiteral("Setup — provider, model & mode"), m_controlBar);
    m_setupToggle->setObjectName(QStringLiteral("setupToggle"));
    connect(m_setupToggle, &QToolButton::clicked, this, [this] { setSetupOpen(!m_setupOpen); });
    bar->addWidget(m_setupToggle);

    // The pinned bar has two possible places: at the very top in the docked composer, and below
    // the set-up panel in the floating one, nearer to the input row.
    if (!m_opts.floating)
        m_column->addWidget(m_pinnedBar);
    m_column->addWidget(m_chips);
    m_column->addWidget(m_banner);
    m_column->addWidget(m_setupPanel);
    if (m_opts.floating)
        m_column->addWidget(m_pinnedBar);
    if (m_opts.lastMessageBar)
        m_column->addWidget(m_opts.lastMessageBar);
    m_column->addLayout(inputRow);
    m_column->addWidget(m_controlBar);

    // Tab order: field, Send/Stop, control bar, set-up panel.
    setTabOrder(m_field, m_sendStop);
    setTabOrder(m_sendStop, m_attach);
    // Holds the last control before the set-up toggle, which is the microphone button if there is
    // one and the attach button otherwise, so the chain has no gap. The tab order is set after the
    // layouts are filled because Qt links only widgets of the same window.
    QWidget* beforeSetup = m_attach;
    if (m_mic) {
        setTabOrder(m_attach, m_mic->button());
        beforeSetup = m_mic->button();
    }
    setTabOrder(beforeSetup, m_setupToggle);
}

std::optional<QString> ChatInputField::currentAgent() const {
    return ChatAgentChoice::current(m_chat, m_agents);
}

// Plan is tested first and so wins if both flags are set. Without a chat the answer is the plain
// chat mode.
QString ChatInputField::currentMode() const {
    if (!m_chat)
        return QStringLiteral("chat");
    auto repo = m_chat->getStateRepo();
    if (repo->planMode)
        return QStringLiteral("plan");
    if (repo->learnMode)
        return QStringLiteral("learn");
    return QStringLiteral("chat");
}

// Records what the user asked for. Whether the panel really shows is settled in
// refreshSetupPanel(), which holds it back while models load and keeps this flag for afterwards.
void ChatInputField::setSetupOpen(bool open) {
    m_setupOpen = open;
    if (m_closeSetupKey)
        m_closeSetupKey->setEnabled(open);
    refreshSetupPanel();
}

// Brings every visible part in line with the chat, the theme and the compact flag. It can run at
// any time after build() and as often as needed, since it reads the state afresh and works without
// a chat.
void ChatInputField::refresh() {
    ++m_refreshCount;
    const bool isDark = chatInputFieldDark();
    const QColor primary = AppTheme::primary(isDark);
    const QColor error = AppTheme::errorColor(isDark);
    m_field->setPlaceholderText(agentHint(currentAgent()));

    // While a reply streams Send is never offered: two sends would race. Stop is offered as
    // soon as the stream has an id to stop.
    std::shared_ptr<ChatRepository> repo = m_chat ? m_chat->getStateRepo() : nullptr;
    const bool sending = repo && repo->isSending;
    // Three cases follow. With a stream id the button is an enabled Stop; while sending without an
    // id yet it is a disabled Send; otherwise it is an enabled Send. onSendStopClicked() reads
    // this flag, so a click does what the button showed.
    m_showsStop = repo && repo->activeStreamId.has_value();
    if (m_showsStop) {
        m_sendStop->setGlyph(glyph::stop);
        m_sendStop->setToolTip(QStringLiteral("Stop"));
        m_sendStop->setAccessibleName(QStringLiteral("Stop"));
        m_sendStop->setColors(error, AppTheme::withAlpha(error, 0.12), m_compact ? 20 : 22);
        m_sendStop->setEnabled(true);
    } else {
        m_sendStop->setGlyph(glyph::send);
        m_sendStop->setToolTip(QStringLiteral("Send"));
        m_sendStop->setAccessibleName(QStringLiteral("Send"));
        m_sendStop->setColors(primary, AppTheme::withAlpha(primary, 0.12), m_compact ? 20 : 22);
        m_sendStop->setEnabled(!sending);
    }

    const QString mode = currentMode();
    if (m_modeMenu)
        static_cast<ComposerModeMenu*>(m_modeMenu)->setCurrent(mode);
    // Plain chat is the default and needs no badge, and the floating composer's menu already names
    // the mode.
    if (mode == QLatin1String("chat") || m_modeMenu) {
        m_modeBadge->hide();
    } else {
        const QColor c = modeColor(mode);
        useAppMarkup(m_modeBadge);
        m_modeBadge->setText(
            QStringLiteral("<span style=\"font-family:'%1'\">%2</span> %3")
                .arg(AppTheme::iconFontFamily(),
                     QString(QChar(mode == QLatin1String("plan") ? glyph::clipboard : glyph::school)),
                     mode == QLatin1String("plan") ? QStringLiteral("Plan") : QStringLiteral("Learn")));
        restyle(m_modeBadge,
                QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %5;"
                               " border-radius: 8px; padding: 1px 8px; font-family: \"%3\", \"%4\"; }")
                    .arg(AppTheme::css(AppTheme::chipInk(c, 0.14, AppTheme::panelBg(isDark))),
                         AppTheme::css(AppTheme::withAlpha(c, 0.14)), AppTheme::fontFamily(),
                         AppTheme::iconFontFamily(), AppTheme::css(c)));
        m_modeBadge->setAccessibleName(mode == QLatin1String("plan") ? QStringLiteral("Plan")
                                                                     : QStringLiteral("Learn"));
        m_modeBadge->show();
    }
    for (int i = 0; i < m_modeRows.size(); ++i) {
        const ModeInfo& info = modes()[i];
        const bool current = info.value == mode;
        // Setting the check on each row, chosen or not, also undoes the toggle a click made, so
        // exactly the row of the current mode ends up checked.
        m_modeRows[i]->setChecked(current);
        const QColor c = modeColor(info.value);
        restyle(
            m_modeRows[i],
            QStringLiteral("QPushButton { text-align: left; padding: 0; border-radius: 8px; color: %1;"
                           " background: %2; border: 1px solid %3; }")
                .arg(AppTheme::css(AppTheme::onBg(isDark)),
                     current ? AppTheme::css(AppTheme::withAlpha(c, 0.16)) : QStringLiteral("transparent"),
                     current ? AppTheme::css(c) : QStringLiteral("transparent")));
        const QColor mark = current ? c : AppTheme::iconMuted(isDark);
        const QString glyphStyle = QStringLiteral("QLabel { font-family: \"%1\"; font-size: 16px; color: %2;"
                                                  " background: transparent; border: none; }");
        // The three labels are found by the object names build() gave them. The results are used
        // without a null test, so a name must be changed in both places at once.
        auto* radio = m_modeRows[i]->findChild<QLabel*>(QStringLiteral("modeRadio"));
        radio->setText(QString(QChar(current ? glyph::radioOn : glyph::radioOff)));
        restyle(radio, glyphStyle.arg(AppTheme::iconFontFamily(), AppTheme::css(mark)));
        auto* icon = m_modeRows[i]->findChild<QLabel*>(QStringLiteral("modeIcon"));
        icon->setText(QString(QChar(info.icon)));
        restyle(icon, glyphStyle.arg(AppTheme::iconFontFamily(), AppTheme::css(c)));
        auto* text = m_modeRows[i]->findChild<QLabel*>(QStringLiteral("modeText"));
        restyle(text, QStringLiteral("QLabel { background: transparent; border: none; }"));
        // The chosen row is tinted with its mode's colour: its description reads on that tint.
        const QColor description =
            current
                ? AppTheme::readableOn(AppTheme::muted(isDark),
                                       AppTheme::over(AppTheme::withAlpha(c, 0.16), AppTheme::cardBg(isDark)))
                : AppTheme::muted(isDark);
        // Label and description go into rich text and are escaped, so a "<" in them shows as a
        // character. Passing all values in one arg() call also keeps a "%1" inside a label from
        // being filled in by a later value.
        text->setText(QStringLiteral("<span style=\"font-weight:600; color:%1;\">%2</span><br>"
                                     "<span style=\"font-size:11px; color:%3;\">%4</span>")
                          .arg(AppTheme::css(AppTheme::onBg(isDark)), info.label.toHtmlEscaped(),
                               AppTheme::css(description), info.description.toHtmlEscaped()));
    }
    m_setupToggle->setColors(m_setupOpen ? primary : AppTheme::iconMuted(isDark),
                             m_setupOpen ? AppTheme::withAlpha(primary, 0.14) : QColor(),
                             m_compact ? 18 : 20);
    m_attach->setColors(AppTheme::iconMuted(isDark), QColor(), m_compact ? 18 : 20);
    if (m_mic)
        m_mic->setGlyphSize(m_compact ? 18 : 20);
    if (repo) {
        // The chips row is filled before its visibility is set, and it shows if either list has an
        // entry. Without a chat it stays hidden, as build() left it.
        m_chips->setItems(repo->contextRefs, repo->attachments);
        m_chips->setVisible(!repo->contextRefs.isEmpty() || !repo->attachments.isEmpty());
    }
    refreshPinnedBar();
    refreshSetupPanel();
    refreshFrame();
}

// Shows the pinned folder in one of two forms: as a learning source with the folder's short name,
// or as a plain path in a fixed-width font. It depends on the path, the agent, the theme and the
// width, and is called again when one of them changes.
void ChatInputField::refreshPinnedBar() {
    const std::optional<QString> path = m_chat ? m_chat->pinnedHostPath() : std::nullopt;
    if (!path) {
        m_pinnedBar->hide();
        return;
    }
    const bool isDark = chatInputFieldDark();
    // The agent is an optional here; an empty one compares unequal to the text, so no agent means
    // the plain folder form.
    const bool learning = currentAgent() == QStringLiteral("morvik");
    m_pinnedIcon->setText(QString(QChar(learning ? glyph::school : glyph::folder)));
    restyle(m_pinnedIcon, QStringLiteral("font-family: \"%1\"; font-size: 16px; color: %2;")
                              .arg(AppTheme::iconFontFamily(), AppTheme::css(AppTheme::primary(isDark))));
    // For the path "/home/docs/physics" the learning form reads "Learning source: physics", while
    // the other form starts from the whole path and is shortened below if it does not fit.
    const QString text = learning ? QStringLiteral("Learning source: ") + lastSegment(*path) : *path;
    m_pinnedText->setFont(learning ? font() : QFont(AppTheme::monospaceFamily()));
    // Room for the path is the composer's width less 110 pixels, but at least 60: a width of 400
    // leaves 290, and a width of 150 gives 60 instead of 40. Cutting in the middle keeps both the
    // start of the path and the folder's own name readable.
    m_pinnedText->setText(learning ? text
                                   : QFontMetrics(QFont(AppTheme::monospaceFamily()))
                                         .elidedText(text, Qt::ElideMiddle, qMax(60, width() - 110)));
    // The tooltip keeps the complete path, since either form of the label may leave part of it
    // out.
    m_pinnedText->setToolTip(*path);
    m_pinnedText->setAccessibleName(text);
    m_unpin->setToolTip(learning ? QStringLiteral("Stop learning from this folder")
                                 : QStringLiteral("Unpin folder"));
    m_unpin->setColors(AppTheme::iconMuted(isDark), QColor(), 16);
    restyle(m_pinnedBar, QStringLiteral("QFrame#pinnedPathBar { background: %1; border-radius: 8px; }")
                             .arg(AppTheme::css(AppTheme::withAlpha(AppTheme::primary(isDark), 0.08))));
    m_pinnedBar->show();
}

// Applies the model selection and the open flag to the panel. It is also called alone, when the
// selection changes or the panel is toggled, so it sets each colour it needs without counting on
// refresh().
void ChatInputField::refreshSetupPanel() {
    const bool loading = m_selection->loading();
    // While models load the control bar is hidden along with the panel, so neither the toggle nor
    // a picker can be used on a list that is not ready.
    m_controlBar->setVisible(!loading);
    showSetupPanel(m_setupOpen && !loading);
    // A picker with nothing to offer is hidden with its label, each row judged by its own list.
    m_providerRow->setVisible(!m_selection->providers().isEmpty());
    m_modelRow->setVisible(!m_selection->modelsList().isEmpty());
    m_providerPicker->setText(QString(QChar(glyph::cloud)) + QStringLiteral("  ") +
                              m_selection->providerLabel());
    m_modelPicker->setText(QString(QChar(glyph::model)) + QStringLiteral("  ") + m_selection->modelLabel());
    // Each picker's text starts with an icon character followed by words. Naming both font
    // families lets the words use the text font and the icon fall back to the icon font.
    const QString pickerStyle =
        QStringLiteral("QToolButton { font-family: \"%1\", \"%2\"; text-align: left; padding: 4px 8px;"
                       " border-radius: 8px; border: 1px solid %3; }")
            .arg(AppTheme::fontFamily(), AppTheme::iconFontFamily(),
                 AppTheme::css(AppTheme::withAlpha(AppTheme::mutedMark(chatInputFieldDark()), 0.4)));
    restyle(m_providerPicker, pickerStyle);
    restyle(m_modelPicker, pickerStyle);
    const bool isDark = chatInputFieldDark();
    restyle(m_setupPanel, QStringLiteral("QFrame#setupPanel { background: %1; border-radius: 10px; }")
                              .arg(AppTheme::css(AppTheme::cardBg(isDark))));
    const QColor primary = AppTheme::primary(isDark);
    // The toggle is coloured here as well as in refresh(), because opening or closing the panel
    // runs this method alone.
    m_setupToggle->setColors(m_setupOpen ? primary : AppTheme::iconMuted(isDark),
                             m_setupOpen ? AppTheme::withAlpha(primary, 0.14) : QColor(),
                             m_compact ? 18 : 20);
}

// Starts the size animation when the wanted state differs from the present one, and does nothing
// otherwise. Every refresh calls it, so without that test an open panel would start its animation
// again each time.
void ChatInputField::showSetupPanel(bool show) {
    // A panel that is still closing is visible but has an end value of 0, so it counts as closed
    // and can be opened again at once. isVisibleTo() asks about the panel's own state, which holds
    // even while the whole composer is hidden.
    const bool shown = m_setupPanel->isVisibleTo(this) && m_panelAnimation->endValue().toInt() != 0;
    if (show == shown)
        return;
    // Opens and closes with a short size animation; the panel keeps its natural height once open.
    const int natural = m_setupPanel->sizeHint().height();
    m_panelAnimation->stop();
    // Closing starts from the present height: a panel stopped at 120 of 240 pixels shrinks from
    // 120 to 0 without a jump. Opening starts from 0.
    m_panelAnimation->setStartValue(show ? 0 : m_setupPanel->height());
    m_panelAnimation->setEndValue(show ? natural : 0);
    if (show) {
        // The limit is set to 0 before the panel is shown; in the other order it could appear at
        // full height for a moment before the animation begins.
        m_setupPanel->setMaximumHeight(0);
        m_setupPanel->show();
    }
    m_panelAnimation->start();
}

// Draws the frame, the field and the banner in theme colours. A drag of files or folders thickens
// the border from 1 to 2 pixels and gives it the primary colour; the drag handlers call this
// method alone, since nothing else changes.
void ChatInputField::refreshFrame() {
    const bool isDark = chatInputFieldDark();
    const QColor border =
        m_dragging ? AppTheme::primary(isDark) : AppTheme::withAlpha(AppTheme::mutedMark(isDark), 0.25);
    // The rules name their target objects, because a style sheet also reaches child widgets and a
    // bare QFrame rule would put this border on the frames inside the composer.
    restyle(this, QStringLiteral(
                      "QFrame#chatInputField { background: %1; border: %2px solid %3; border-radius: 8px; }"
                      "QPlainTextEdit#composerField { background: transparent; border: none; color: %4; }")
                      .arg(AppTheme::css(AppTheme::panelBg(isDark)),
                           m_dragging ? QStringLiteral("2") : QStringLiteral("1"), AppTheme::css(border),
                           AppTheme::css(AppTheme::onBg(isDark))));
    restyle(
        m_banner,
        QStringLiteral("QLabel { color: %1; background: %2; border-radius: 8px; padding: 6px; }")
            .arg(AppTheme::css(AppTheme::chipInk(AppTheme::primary(isDark), 0.1, AppTheme::panelBg(isDark))),
                 AppTheme::css(AppTheme::withAlpha(AppTheme::primary(isDark), 0.1))));
}

// Sets the field's height to the lines it shows, from one line up to 6 in the compact layout or 10
// otherwise. Beyond that limit the height stays fixed and the field scrolls.
void ChatInputField::fitFieldHeight() {
    const int maxLines = m_compact ? 6 : 10;
    const QFontMetrics fm(m_field->font());
    int lines = 0;
    // Wrapped lines are counted, not just paragraphs: three blocks of 1, 3 and 2 lines make 6. A
    // block not laid out yet reports no lines and counts as one. The loop stops once the limit is
    // passed, so a very long text costs little.
    for (QTextBlock b = m_field->document()->begin(); b.isValid() && lines <= maxLines; b = b.next())
        lines += qMax(1, b.layout() ? b.layout()->lineCount() : 1);
    lines = qBound(1, lines, maxLines);
    const int margins = m_field->contentsMargins().top() + m_field->contentsMargins().bottom() +
                        2 * int(m_field->document()->documentMargin());
    // With 3 lines at a spacing of 17, no contents margins and a document margin of 4, the height
    // is 51 + 8 + 2 = 61 pixels.
    m_field->setFixedHeight(lines * fm.lineSpacing() + margins + 2);
    // The field grows with its text, so a scroll bar only makes sense once it stops growing;
    // below that a stale scroll range would leave a stray handle beside an empty field.
    m_field->setVerticalScrollBarPolicy(lines >= maxLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

// Serves two watched objects: the window, for its hiding, and the text field, for its keys. Events
// not handled here go on to the base class.
bool ChatInputField::eventFilter(QObject* watched, QEvent* event) {
    // A recording must not go on unseen once its window is gone (closed or sent to the tray).
    if (watched == m_watchedWindow && event->type() == QEvent::Hide && m_voice)
        m_voice->abandon();
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Repeats from a held key go straight to the field, so one long press of Enter sends once
        // and one long press of the paste keys attaches the clipboard's files once.
        if (key->isAutoRepeat())
            return false;
        // Files or an image on the clipboard are attached; the field still pastes the text.
        if (key->key() == Qt::Key_V && (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)))
            m_attachments->_maybeAttachFromClipboard();
        // Only the main Enter key; the keypad's Enter is an ordinary key for the field.
        if (key->key() == Qt::Key_Return && !(key->modifiers() & Qt::KeypadModifier)) {
            if (key->modifiers() & Qt::ShiftModifier)
                appendLineBreak();
            else
                sendMessage();
            // Returning true consumes the key. Otherwise the field would also handle Enter and put
            // a line break into the text.
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void ChatInputField::appendLineBreak() {
    QTextCursor cursor(m_field->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral("\n"));
    m_field->setTextCursor(cursor);
}

// Sends the trimmed text with the model and provider selected at this moment, then empties the
// field. Enter leads here without passing the button, so the test for a running reply is needed
// even though Send is disabled then. A blank text or a running reply returns early and leaves the
// field as it was.
void ChatInputField::sendMessage() {
    const QString text = m_field->toPlainText().trimmed();
    if (text.isEmpty())
        return;
    // A send while a reply streams would race the running one; the text stays for later.
    if (m_chat && m_chat->getStateRepo()->isSending)
        return;
    if (m_opts.onSend)
        m_opts.onSend(text, ModelChoice{m_selection->selectedModel(), m_selection->selectedProvider()});
    m_field->clear();
}

void ChatInputField::onSendStopClicked() {
    if (m_showsStop && m_chat) {
        // The id is read only for the log line. It may have gone since the button was last drawn,
        // hence the empty fallback.
        const QString id = m_chat->getStateRepo()->activeStreamId.value_or(QString());
        DebugLog::line(QStringLiteral("[ChatInputField] Stop tapped — repo.activeStreamId=") + id);
        // The returned task is not awaited: this handler goes back to the event loop, and the
        // button changes when the chat's state does.
        m_chat->stopCurrentStream();
        return;
    }
    sendMessage();
}

// Builds a new menu from the current providers on each call, with a tick before the selected one.
// With no providers there is nothing to choose and no menu opens.
void ChatInputField::showProviderMenu() {
    const auto& providers = m_selection->providers();
    if (providers.isEmpty())
        return;
    QMenu* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("providerMenu"));
    // The menu is a child of the composer, so without this flag each closed menu would stay in
    // memory until the composer itself goes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const ProviderSummary& p : providers) {
        const bool selected = m_selection->selectedProvider() == p.provider;
        QAction* action = menu->addAction((selected ? QStringLiteral("✓ ") : QString()) + p.displayName);
        action->setData(p.provider);
        // The provider's id is copied into the handler, while its models are looked up when the
        // entry is chosen, so a list that changed while the menu was open is used in its newer
        // form.
        connect(action, &QAction::triggered, this,
                [this, id = p.provider] { m_selection->switchProvider(id, m_selection->modelsOf(id)); });
    }
    // The menu opens at the picker's lower left corner. popup() returns at once, so the menu has
    // to outlive this method, which is why it is made on the heap.
    menu->popup(m_providerPicker->mapToGlobal(QPoint(0, m_providerPicker->height())));
}

void ChatInputField::showModelMenu() {
    const QStringList models = m_selection->modelsList();
    QMenu* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("modelMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (models.isEmpty()) {
        // A disabled entry explains the empty list; a menu with no entries at all would not show
        // anything.
        menu->addAction(QStringLiteral("No models available"))->setEnabled(false);
    } else {
        // The search entry needs both a registered search and more than 8 models: 8 models give no
        // entry, 9 give "Search 9 models". The full list follows below it in either case.
        if (models.size() > 8 && ChatScreenSlots::registered().modelSearch) {
            QAction* search = menu->addAction(QStringLiteral("Search %1 models").arg(models.size()));
            search->setData(kSearchEntry);
            connect(search, &QAction::triggered, this, [this, models] {
                QPointer<ChatInputField> self(this);
                // The lambda captures nothing and takes its values as parameters, because a
                // coroutine copies parameters into its own frame. Captures would belong to the
                // temporary lambda, which is gone by the time the coroutine resumes.
                [](QPointer<ChatInputField> self, QStringList models) -> QCoro::Task<void> {
                    // A copy of the registered function is held in the coroutine's frame, so it
                    // stays alive until the search has ended.
                    const ChatScreenSlots::ModelSearch search = ChatScreenSlots::registered().modelSearch;
                    QCoro::Task<std::optional<QString>> sheet =
                        search(self, models, self->m_selection->selectedModel());
                    std::optional<QString> chosen = co_await std::move(sheet);
                    // The composer may have been destroyed while the search was open, which the
                    // guarded pointer shows as null. A search closed without a choice yields no
                    // value and leaves the model unchanged.
                    if (self && chosen)
                        self->m_selection->switchModel(*chosen);
                }(self, models);
            });
            menu->addSeparator();
        }
        for (const QString& id : models) {
            const bool selected = m_selection->selectedModel() == id;
            QAction* action = menu->addAction((selected ? QStringLiteral("✓ ") : QString()) + id);
            action->setData(id);
            connect(action, &QAction::triggered, this, [this, id] { m_selection->switchModel(id); });
        }
    }
    menu->popup(m_modelPicker->mapToGlobal(QPoint(0, m_modelPicker->height())));
}

// Text and visibility are set together, so an empty text is the way to take the banner down.
void ChatInputField::setBanner(const QString& text) {
    m_banner->setText(text);
    m_banner->setVisible(!text.isEmpty());
}

// Decides by format alone which drags to take and what the banner says; the content is read in
// dropEvent(). The in-app formats are tested before URLs, in the same order as there, so the
// banner matches what the drop will do when the content parses.
void ChatInputField::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* data = event->mimeData();
    if (data->hasFormat(kDraftMime)) {
        setBanner(QStringLiteral("📎 Drop facet to add to Morvik chat"));
    } else if (data->hasFormat(kContextRefMime)) {
        setBanner(QStringLiteral("📌 Drop to pin as context"));
    } else if (data->hasUrls()) {
        // Only drags with URLs highlight the frame. The in-app kinds leave the flag alone and are
        // announced by the banner.
        m_dragging = true;
        setBanner(QStringLiteral("📁 Drop folder to pin path  |  📎 Drop file to attach"));
        refreshFrame();
    } else {
        event->ignore();
        return;
    }
    // Qt sends the later move and drop events only to a widget that accepted the enter event, so a
    // kind left out above cannot be dropped here.
    event->acceptProposedAction();
}

void ChatInputField::dragLeaveEvent(QDragLeaveEvent* event) {
    m_dragging = false;
    setBanner({});
    refreshFrame();
    QFrame::dragLeaveEvent(event);
}

void ChatInputField::dropEvent(QDropEvent* event) {
    const QMimeData* data = event->mimeData();
    // The drag's marks are removed before anything else, so no later exit, such as the one for a
    // missing chat, leaves the banner or the thick border behind.
    m_dragging = false;
    setBanner({});
    refreshFrame();
    if (!m_chat)
        return;
    // If the data is missing or does not parse, the next kind is tried. A drop that matches none
    // of them is left unaccepted.
    if (auto obj = jsonOf(data, kDraftMime)) {
        // A draft that names no encoding is taken as "text".
        AttachmentDraft draft(json::text(*obj, "fileName"), json::text(*obj, "contentType"),
                              json::text(*obj, "content"),
                              json::text(*obj, "encoding", QStringLiteral("text")), false, std::nullopt);
        m_chat->addAttachment(draft);
        event->acceptProposedAction();
    } else if (auto obj = jsonOf(data, kContextRefMime)) {
        m_chat->addContextRef(
            ProjectContextRef(json::text(*obj, "type"), json::text(*obj, "id"), json::text(*obj, "title")));
        event->acceptProposedAction();
    } else if (data->hasUrls()) {
        m_attachments->_handleFileDrop(ComposerAttachments::localPaths(data));
        event->acceptProposedAction();
    }
}

// Switches between the compact and the normal sizes. Resizing and showing call it each time, and
// the early return limits the work to the moments when the window crosses the width limit.
void ChatInputField::applyCompact(bool compact) {
    if (compact == m_compact)
        return;
    m_compact = compact;
    // The Send button measures 40 pixels a side in the compact layout and 44 otherwise.
    const int cell = compact ? 40 : 44;
    m_sendStop->setFixedSize(cell, cell);
    m_column->setSpacing(compact ? 4 : 6);
    // The flag has to be set before this call, because the limit of 6 or 10 lines depends on it: a
    // text of 8 lines starts to scroll when the window becomes compact.
    fitFieldHeight();
    refresh();
}

void ChatInputField::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // The path is shortened to fit the composer's width, so each new size needs a new cut.
    refreshPinnedBar();
    // The window's width decides, not the composer's own, so a narrow composer in a wide window
    // keeps the normal sizes.
    applyCompact(isCompactWidth(window()->width()));
}

void ChatInputField::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    // The composer can be moved into another window between two showings. The filter then leaves
    // the old window and goes to the new one, so that hiding the present window is what ends a
    // recording.
    if (window() != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        m_watchedWindow->installEventFilter(this);
    }
    // The button is sized here directly because applyCompact() returns early when the layout has
    // not changed, which is the case at the first showing in a wide window.
    m_sendStop->setFixedSize(m_compact ? 40 : 44, m_compact ? 40 : 44);
    applyCompact(isCompactWidth(window()->width()));
    // Measured again for the same reason, and because lines wrap at the real width only once the
    // field has been laid out.
    fitFieldHeight();
}

} // namespace ks::inline chat

#include "moc_chat_input_field.cpp"
