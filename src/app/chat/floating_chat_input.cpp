/*
 * Lays a layer over the whole body that holds the movable composer card or the round button it
 * collapses to. Changes of size, position, content height or collapsed state end in place(), which
 * measures, positions and masks the layer down to the visible piece. A drag keeps its live
 * position in m_drag; the release turns it into distances from the nearer edges, which outlast
 * later resizes. refreshBody() follows the chat and the navigation state, refreshTheme() the
 * colours, and both need the children from buildCard() and buildFab() to exist.
 */
#include "chat/floating_chat_input.h"

#include "chat/chat_input_field.h"
#include "chat/chat_widget.h"
#include "chat/composer_prefill.h"
#include "chat_state/chat_cubit.h"
#include "chat_state/focus_nav.h"
#include "settings_state/settings_cubit.h"
#include "shared/icon_glyphs.h"
#include "shared/watch.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "theme/fixed_colours.h"
#include "ui/elided_label.h"
#include "ui/glyph_label.h"
#include "ui/icon_button.h"
#include "ui/text_label.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

namespace ks::inline chat {

namespace {
constexpr char16_t kAdd = IconGlyph::add;
constexpr char16_t kFloatingHistory = IconGlyph::history;
constexpr char16_t kManageAccounts = IconGlyph::manageAccounts;
constexpr char16_t kPerson = IconGlyph::person;
constexpr char16_t kDragIndicator = IconGlyph::dragIndicator;
constexpr char16_t kRemove = IconGlyph::remove;
constexpr char16_t kChatBubble = IconGlyph::chatBubble;
// Gap in pixels between an unmoved card and the body's edges, also kept free at the far end when
// the card's height is limited.
constexpr int kMargin = 16;
// Side of the round button, and so the size place() works with while collapsed.
constexpr int kFab = 56;

bool floatingDark() {
    return AppliedTheme::instance().isDark();
}

// A small control of the floating composer: a glyph with a tooltip and, when given, a label;
// drawn framed in the primary colour while active.
class ControlChip : public QToolButton {
public:
    ControlChip(char16_t glyph, int iconPx, const QString& tooltip, QWidget* parent)
        : QToolButton(parent), m_glyph(glyph), m_px(iconPx) {
        setCursor(Qt::PointingHandCursor);
        setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        setAutoRaise(true);
        setTip(tooltip);
        refresh();
    }
    void setGlyph(char16_t glyph) {
        m_glyph = glyph;
        refresh();
    }
    void setTip(const QString& tip) {
        setToolTip(tip);
        setAccessibleName(tip);
    }
    void setLabel(const QString& label) {
        setText(label);
        // Without a label the chip goes to icon only, so no room is kept for text.
        setToolButtonStyle(label.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
        refresh();
    }
    void setActive(bool active) {
        m_active = active;
        setProperty("active", active);
        refresh();
    }
    // Glyph, label and active state all lead here, since icon and sheet hold fixed colours. The
    // owner calls it again when the theme changes.
    void refresh() {
        const bool isDark = floatingDark();
        const QColor primary = AppTheme::primary(isDark);
        const QColor color = m_active ? primary : AppTheme::withAlpha(AppTheme::onBg(isDark), 0.55);
        setIcon(iconFromGlyph(m_glyph, color, m_px));
        setIconSize(QSize(m_px, m_px));
        // The label beside the glyph reads on the card: faded only as far as it still does.
        const QColor label = m_active ? AppTheme::primaryText(isDark)
                                      : AppTheme::readableOn(color, AppTheme::floatingCardBg(isDark));
        setStyleSheet(
            QStringLiteral("QToolButton { color: %1; font-size: 11pt; font-weight: 600; padding: 2px 4px;"
                           " border-radius: 8px; border: %2; background: %3; }")
                .arg(AppTheme::css(label),
                     m_active ? QStringLiteral("1px solid ") + AppTheme::css(primary)
                              : QStringLiteral("none"),
                     m_active ? AppTheme::css(primary, 0.1) : QStringLiteral("transparent")));
    }

private:
    char16_t m_glyph;
    int m_px;
    bool m_active = false;
};

// The strip over the field that repeats the user's last message.
class LastUserMessageBar : public QFrame {
public:
    explicit LastUserMessageBar(QWidget* parent) : QFrame(parent) {
        setObjectName(QStringLiteral("lastUserMessageBar"));
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 4, 4, 4);
        row->setSpacing(6);
        m_icon = new TextLabel(this);
        m_line = new ElidedLabel(QString(), this);
        m_line->setObjectName(QStringLiteral("lastUserMessageText"));
        m_full = new TextLabel(this);
        m_full->setObjectName(QStringLiteral("lastUserMessageFull"));
        m_full->setWordWrap(true);
        // A message that contains tags is shown as it was typed instead of being rendered as rich
        // text.
        m_full->setTextFormat(Qt::PlainText);
        m_full->hide();
        m_copy = new IconButton(glyph::copy, QStringLiteral("Copy message"), this);
        m_copy->setObjectName(QStringLiteral("copyLastMessage"));
        m_chevron = new IconButton(glyph::expand, QStringLiteral("Expand"), this);
        m_chevron->setObjectName(QStringLiteral("expandLastMessage"));
        // Aligned to the top, icon and buttons stay beside the first line when the full text makes
        // the bar tall.
        row->addWidget(m_icon, 0, Qt::AlignTop);
        row->addWidget(m_line, 1);
        row->addWidget(m_full, 1);
        row->addWidget(m_copy, 0, Qt::AlignTop);
        row->addWidget(m_chevron, 0, Qt::AlignTop);
        // The check mark goes back to the copy glyph two seconds after the last copy; starting a
        // running timer begins the count anew.
        m_copyReset.setSingleShot(true);
        m_copyReset.setInterval(2000);
        connect(&m_copyReset, &QTimer::timeout, this, [this] {
            m_copied = false;
            refresh();
        });
        connect(m_copy, &QToolButton::clicked, this, [this] { _copy(); });
        connect(m_chevron, &QToolButton::clicked, this, [this] { flip(); });
        refresh();
    }
    void setText(const QString& text) {
        m_text = text;
        // The one-line form turns line breaks into spaces, so "a", break, "b" reads "a b". The
        // expanded label and the copied text keep the breaks. Whether the bar is expanded does not
        // change with a new message.
        m_line->setFullText(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
        m_full->setText(text);
    }
    bool expanded() const { return m_expanded; }
    void _copy() {
        QGuiApplication::clipboard()->setText(m_text);
        m_copied = true;
        m_copyReset.start();
        refresh();
    }
    // Derives the whole look from m_expanded, m_copied and the theme. Of the two text labels
    // exactly one is visible, which lets them share the stretching place in the row.
    void refresh() {
        const bool isDark = floatingDark();
        const QColor primary = AppTheme::primary(isDark);
        m_icon->setText(QString(QChar(kPerson)));
        m_icon->setStyleSheet(
            QStringLiteral("font-family: \"%1\"; font-size: 16px; color: %2; background: transparent;")
                .arg(AppTheme::iconFontFamily(), AppTheme::css(primary)));
        const QString textStyle = QStringLiteral("color: %1; font-size: 12px; background: transparent;")
                                      .arg(AppTheme::css(AppTheme::onBg(isDark)));
        m_line->setStyleSheet(textStyle);
        m_full->setStyleSheet(textStyle);
        m_line->setVisible(!m_expanded);
        m_full->setVisible(m_expanded);
        m_copy->setGlyph(m_copied ? glyph::check : glyph::copy);
        m_copy->setToolTip(m_copied ? QStringLiteral("Copied") : QStringLiteral("Copy message"));
        m_copy->setColors(m_copied ? AppTheme::successAccent() : AppTheme::iconMuted(isDark), QColor(), 14);
        m_chevron->setGlyph(m_expanded ? glyph::collapse : glyph::expand);
        m_chevron->setToolTip(m_expanded ? QStringLiteral("Collapse") : QStringLiteral("Expand"));
        m_chevron->setColors(AppTheme::iconMuted(isDark), QColor(), 16);
        setStyleSheet(QStringLiteral("QFrame#lastUserMessageBar { background: %1; border-radius: 8px; }")
                          .arg(AppTheme::css(primary, 0.08)));
    }

protected:
    // Only a left release inside the bar flips it, so a press can be taken back by moving off
    // before letting go.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            flip();
        QFrame::mouseReleaseEvent(event);
    }

private:
    void flip() {
        m_expanded = !m_expanded;
        refresh();
    }

    QString m_text;
    QLabel* m_icon;
    ElidedLabel* m_line;
    QLabel* m_full;
    IconButton* m_copy;
    IconButton* m_chevron;
    QTimer m_copyReset;
    bool m_expanded = false;
    bool m_copied = false;
};

// A 12 px error-coloured dot with a white ring whose opacity swings while a reply runs.
class PulseDot : public QWidget {
public:
    explicit PulseDot(QWidget* parent) : QWidget(parent), m_anim(new QVariantAnimation(this)) {
        setObjectName(QStringLiteral("pulseDot"));
        setFixedSize(12, 12);
        // The dot lies on the round button; a click on it must still open the composer.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // One round takes the opacity from 0.45 to 1.0 at 800 ms and back to 0.45 at 1600 ms.
        // Equal ends let the endless loop restart without a jump.
        m_anim->setDuration(1600);
        m_anim->setStartValue(0.45);
        m_anim->setKeyValueAt(0.5, 1.0);
        m_anim->setEndValue(0.45);
        m_anim->setEasingCurve(QEasingCurve::InOutSine);
        m_anim->setLoopCount(-1);
        connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_opacity = v.toDouble();
            QWidget::update();
        });
    }

protected:
    // The animation is tied to visibility, so a hidden dot causes no repaints.
    void showEvent(QShowEvent*) override { m_anim->start(); }
    void hideEvent(QHideEvent*) override { m_anim->stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(m_opacity);
        p.setPen(QPen(onAccent(), 1.5));
        p.setBrush(AppTheme::errorColor(floatingDark()));
        // The pen is 1.5 px wide and centred on the outline, so an inset of 0.75 makes the ring
        // fill the 12 px exactly: 0.75 + 10.5 + 0.75.
        p.drawEllipse(QRectF(0.75, 0.75, 10.5, 10.5));
    }

private:
    QVariantAnimation* m_anim;
    double m_opacity = 1.0;
};

// The round button of the collapsed composer.
class ComposerFab : public QToolButton {
public:
    explicit ComposerFab(QWidget* parent) : QToolButton(parent) {
        setObjectName(QStringLiteral("openComposer"));
        setFixedSize(kFab, kFab);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("Open composer"));
        setAccessibleName(QStringLiteral("Open composer"));
    }

protected:
    // Colours are read at each paint, so a new theme needs no more than the update() in
    // refreshTheme().
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool isDark = floatingDark();
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::primary(isDark));
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        QFont f(AppTheme::iconFontFamily());
        f.setPixelSize(24);
        p.setFont(f);
        p.setPen(onAccent());
        p.drawText(rect(), Qt::AlignCenter, QString(QChar(kChatBubble)));
    }
};
} // namespace

// The order matters: the children must exist before the refreshes, which use them without a check,
// and place() follows the refreshes because it measures the card with its content. The prefill is
// also taken once by hand, for text that was already waiting before this composer was there to
// hear the signal.
FloatingChatInput::FloatingChatInput(const ChatPanelDeps& deps, QString currentUserId, QWidget* body)
    : QWidget(body), m_chat(deps.chat), m_settings(deps.settings), m_uid(std::move(currentUserId)),
      m_body(body) {
    setObjectName(QStringLiteral("floatingChatInput"));
    buildCard();
    buildFab();
    // Through this filter the layer learns of the body's new size and of views added to it.
    m_body->installEventFilter(this);
    setGeometry(m_body->rect());

    if (m_chat) {
        // The tuple holds what refreshBody() reads from the repository. If that method comes to
        // use another value, it belongs here too, or its change may go unnoticed.
        watch(
            m_chat.data(),
            [this](const ChatCubit& chat) {
                const LastUser last = _lastUserAndPrevCount(&chat, m_uid);
                const std::shared_ptr<ChatRepository> repo = chat.getStateRepo();
                return std::make_tuple(last.content, last.previousCount, repo->isSending,
                                       repo->activeStreamId.has_value());
            },
            this, [this] { refreshBody(); });
        // This switch is read from the cubit and not from the repository, so the tuple above does
        // not cover it.
        connect(m_chat, &ChatCubit::showPreviousMessagesChanged, this, [this] { refreshBody(); });
        connect(m_chat, &ChatCubit::composerPrefillChanged, this, [this] { _applyPrefill(); });
    }
    connect(&FocusNav::instance().agentPickerOpen, &ObservableBase::changed, this, [this] { refreshBody(); });
    connect(&FocusNav::instance().historyOpen, &ObservableBase::changed, this, [this] { refreshBody(); });
    connect(&AppliedTheme::instance(), &AppliedTheme::changed, this, [this] { refreshTheme(); });
    refreshTheme();
    refreshBody();
    _applyPrefill();
    place();
    raise();
    // A transcript already under the body (the layout switched, the workspace stayed) keeps
    // its ends clear of this card from now on.
    for (ChatWidget* transcript : m_body->findChildren<ChatWidget*>())
        transcript->attachComposer(this);
}

FloatingChatInput::~FloatingChatInput() = default;

// The index of the user's last message doubles as the number of messages before it, whoever sent
// them. With the senders me, bot, me, bot the walk stops at index 2 and reports 2 previous
// messages. Without a chat, or without a message of this user, the result is a default LastUser.
FloatingChatInput::LastUser FloatingChatInput::_lastUserAndPrevCount(const ChatCubit* chat,
                                                                     const QString& uid) {
    if (!chat)
        return {};
    const std::shared_ptr<ChatRepository> repo = chat->getStateRepo();
    const auto& messages = repo->messages;
    // From the end: while a reply streams the user's message is one of the last.
    int index = int(messages.size());
    for (auto it = messages.end(); it != messages.begin();) {
        --it;
        --index;
        if (it->second.senderId == uid)
            return {it->second.content, index};
    }
    return {};
}

// Half the body's width, held between 320 and 560: a body of 1000 gives 500, one of 500 gives 320
// and one of 1400 gives 560.
int FloatingChatInput::cardWidth(int bodyWidth) {
    return std::clamp(int(bodyWidth * 0.5), 320, 560);
}

void FloatingChatInput::buildCard() {
    m_card = new QFrame(this);
    m_card->setObjectName(QStringLiteral("floatingCard"));
    auto* column = new QVBoxLayout(m_card);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);

    m_handle = new QWidget(m_card);
    m_handle->setObjectName(QStringLiteral("floatingHandle"));
    m_handle->setFixedHeight(30);
    m_handle->setCursor(Qt::SizeAllCursor);
    // The handle is a plain widget, and eventFilter() turns its mouse events into a drag. Grip and
    // title let the mouse through so that a press on them reaches the handle too.
    m_handle->installEventFilter(this);
    auto* handleRow = new QHBoxLayout(m_handle);
    handleRow->setContentsMargins(8, 0, 4, 0);
    handleRow->setSpacing(6);
    auto* grip = new TextLabel(QString(QChar(kDragIndicator)), m_handle);
    grip->setObjectName(QStringLiteral("dragGrip"));
    grip->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_handleTitle = new TextLabel(QStringLiteral("Ask Kestrova"), m_handle);
    m_handleTitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_collapse = new IconButton(kRemove, QStringLiteral("Collapse"), m_handle);
    m_collapse->setObjectName(QStringLiteral("collapseComposer"));
    m_collapse->setCursor(Qt::PointingHandCursor);
    connect(m_collapse, &QToolButton::clicked, this, [this] { setCollapsed(true); });
    handleRow->addWidget(grip);
    handleRow->addWidget(m_handleTitle, 1);
    handleRow->addWidget(m_collapse);
    column->addWidget(m_handle);

    // The composer, anchored at the bottom of a scroll view: when it is taller than the card
    // may be, its input stays in view.
    m_scroll = new QScrollArea(m_card);
    m_scroll->setObjectName(QStringLiteral("floatingBody"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            [this](int, int max) { m_scroll->verticalScrollBar()->setValue(max); });

    // The field, the bar and the chips are created here and handed to ChatInputField through the
    // options below. The pointers are kept, because prefill, focus and the two refresh methods go
    // on using them.
    m_field = new QPlainTextEdit(this);
    m_lastBar = new LastUserMessageBar(this);
    auto* newChat = new ControlChip(kAdd, 24, QStringLiteral("New chat"), this);
    newChat->setObjectName(QStringLiteral("newChatChip"));
    m_newChatChip = newChat;
    connect(newChat, &QToolButton::clicked, this, [this] {
        if (m_chat)
            m_chat->newChat();
    });
    auto* previous = new ControlChip(glyph::unfold, 16, QString(), this);
    previous->setObjectName(QStringLiteral("previousMessagesChip"));
    m_previousChip = previous;
    connect(previous, &QToolButton::clicked, this, [this] {
        if (m_chat)
            m_chat->setShowPreviousMessages(!m_chat->showPreviousMessages());
    });
    auto* agent = new ControlChip(kManageAccounts, 16, QStringLiteral("Switch agent"), this);
    agent->setObjectName(QStringLiteral("switchAgentChip"));
    m_agentChip = agent;
    connect(agent, &QToolButton::clicked, this, [] { FocusNav::instance().toggleAgentPicker(); });
    auto* history = new ControlChip(kFloatingHistory, 16, QStringLiteral("History"), this);
    history->setObjectName(QStringLiteral("historyChip"));
    m_historyChip = history;
    connect(history, &QToolButton::clicked, this, [] { FocusNav::instance().go(QStringLiteral("history")); });

    ChatInputOptions options;
    options.chat = m_chat;
    options.settings = m_settings;
    options.field = m_field;
    options.floating = true;
    options.onSend = [this](const QString& text, const ModelChoice& model) {
        if (m_chat)
            m_chat->sendMessageToCloud(text, model);
    };
    options.lastMessageBar = m_lastBar;
    options.leadingChip = m_newChatChip;
    options.controlBarLeading = {m_previousChip};
    options.controlBarTrailing = {m_agentChip, m_historyChip};
    m_composer = new ChatInputField(std::move(options), m_scroll);
    // A composer that grows or shrinks (a chip, the set-up panel, more lines) asks its
    // parent, the scroll view's viewport, for a new layout; the card follows.
    m_composer->installEventFilter(this);
    m_viewport = m_scroll->viewport();
    m_viewport->installEventFilter(this);
    m_scroll->setWidget(m_composer);
    column->addWidget(m_scroll, 1);
}

void FloatingChatInput::buildFab() {
    m_fab = new ComposerFab(this);
    m_pulseDot = new PulseDot(m_fab);
    // Upper right corner, 2 px from both edges: 56 - 12 - 2 puts it at x = 42.
    m_pulseDot->move(kFab - 12 - 2, 2);
    m_pulseDot->hide();
    connect(m_fab, &QToolButton::clicked, this, [this] { setCollapsed(false); });
    m_fab->hide();
}

bool FloatingChatInput::pulses() const {
    // Asks about the dot alone. While the card is open the round button is hidden, and isVisible()
    // would say false even during a reply.
    return m_pulseDot->isVisibleTo(m_fab);
}

// Setting the state it already has does nothing, not even move the focus, which is why
// _applyPrefill() focuses the field itself. On opening, place() shows the card before the field
// gets the focus.
void FloatingChatInput::setCollapsed(bool collapsed) {
    if (collapsed == m_collapsed)
        return;
    m_collapsed = collapsed;
    place();
    if (!collapsed)
        m_field->setFocus(Qt::OtherFocusReason);
}

// Reads everything afresh from the chat and the navigation state, so any signal may call it, in
// any order, without passing on what changed.
void FloatingChatInput::refreshBody() {
    const LastUser last = _lastUserAndPrevCount(m_chat, m_uid);
    // This cast and those below hold because buildCard() created exactly these classes; a chip or
    // bar of another type there must be changed here as well.
    auto* bar = static_cast<LastUserMessageBar*>(m_lastBar);
    // A last message without text hides the bar, yet its index still counts for the chip below.
    const bool hasLast = last.content && !last.content->isEmpty();
    if (hasLast)
        bar->setText(*last.content);
    bar->setVisible(hasLast);

    const int n = last.previousCount;
    auto* previous = static_cast<ControlChip*>(m_previousChip);
    const bool shown = m_chat && m_chat->showPreviousMessages();
    // A message at index 0 has nothing before it, so the chip is hidden. For n = 1 the tip says
    // "Show 1 previous message", for n = 3 "Show 3 previous messages".
    previous->setVisible(n > 0);
    previous->setGlyph(shown ? glyph::fold : glyph::unfold);
    previous->setTip(shown ? QStringLiteral("Hide previous messages")
                           : QStringLiteral("Show %1 previous message%2")
                                 .arg(n)
                                 .arg(n == 1 ? QString() : QStringLiteral("s")));
    previous->setLabel(shown ? QString() : QString::number(n));
    static_cast<ControlChip*>(m_agentChip)->setActive(FocusNav::instance().agentPickerOpen.value());
    static_cast<ControlChip*>(m_historyChip)->setActive(FocusNav::instance().historyOpen.value());

    // Without a chat this stays null, which leaves the input open to the mouse and the dot hidden.
    const std::shared_ptr<ChatRepository> repo = m_chat ? m_chat->getStateRepo() : nullptr;
    // Until the stream has an id there is nothing to stop, and a second send would race.
    m_scroll->setAttribute(Qt::WA_TransparentForMouseEvents,
                           repo && repo->isSending && !repo->activeStreamId);
    // Covers both the wait for the stream's id and the reply itself. As a child of the round
    // button the dot is seen only while the composer is collapsed.
    m_pulseDot->setVisible(repo && (repo->isSending || repo->activeStreamId));
}

void FloatingChatInput::refreshTheme() {
    const bool isDark = floatingDark();
    // The selectors name their objects because labels are QFrames too: a bare QFrame rule would
    // give each of them the card's fill and border.
    m_card->setStyleSheet(
        QStringLiteral("QFrame#floatingCard { background: %1; border: 1px solid %2; border-radius: 16px; }"
                       "QScrollArea#floatingBody, QScrollArea#floatingBody > QWidget > QWidget"
                       " { background: transparent; }")
            .arg(AppTheme::css(AppTheme::floatingCardBg(isDark)),
                 AppTheme::css(AppTheme::mutedMark(isDark), 0.25)));
    // Relies on the object name given in buildCard(); with another name findChild() returns null,
    // and the call goes through that result unchecked.
    m_handle->findChild<QLabel*>(QStringLiteral("dragGrip"))
        ->setStyleSheet(QStringLiteral("font-family: \"%1\"; font-size: 16px; color: %2;")
                            .arg(AppTheme::iconFontFamily(), AppTheme::css(AppTheme::iconMuted(isDark))));
    m_handleTitle->setStyleSheet(QStringLiteral("color: %1; font-weight: 600; font-size: 12px;")
                                     .arg(AppTheme::css(AppTheme::onBg(isDark), 0.75)));
    static_cast<IconButton*>(m_collapse)->setColors(AppTheme::iconMuted(isDark), QColor(), 16);
    for (QToolButton* chip : {m_newChatChip, m_previousChip, m_agentChip, m_historyChip})
        static_cast<ControlChip*>(chip)->refresh();
    static_cast<LastUserMessageBar*>(m_lastBar)->refresh();
    update();
}

// Opens a collapsed composer for text that has just arrived. The prefill is cleared while it is
// taken, so should that raise the change signal again, the nested call finds nothing and returns.
void FloatingChatInput::_applyPrefill() {
    if (!m_chat || !takeComposerPrefill(*m_chat, *m_field))
        return;
    setCollapsed(false);
    m_field->setFocus(Qt::OtherFocusReason);
}

// The inset is the distance on the side the card hangs from: the live y during a drag, else the
// stored top or bottom, else the margin. In a body 800 high, a stored top of 100 leaves 800 - 100
// - 16 = 684. While a card is dragged down the limit falls with it, so a tall card gets shorter
// near the bottom. The floor of 220 holds even in a lower body.
int FloatingChatInput::maxCardHeight() const {
    const double inset = m_drag ? m_drag->y() : m_top ? *m_top : m_bottom ? *m_bottom : kMargin;
    return std::max(220, int(height() - inset - kMargin));
}

// The home is the widget whose left edge an unmoved card lines up with. The former one loses the
// filter first, so its moves no longer shift the card.
void FloatingChatInput::setHome(QWidget* home) {
    if (m_home == home)
        return;
    if (m_home)
        m_home->removeEventFilter(this);
    m_home = home;
    if (m_home)
        m_home->installEventFilter(this);
    place();
}

// cardRect() is in this layer's coordinates; here the same rectangle is given in global ones.
QRect FloatingChatInput::coverRect() const {
    const QRect r = cardRect();
    return QRect(mapToGlobal(r.topLeft()), r.size());
}

// Each axis is settled on its own: a stored left or top comes first, then right or bottom, then
// the default at the home's edge and the body's bottom. With a body of 1000 x 800, a card of 500 x
// 200 and only m_right = 40 stored, x is 1000 - 40 - 500 = 460 and y is 800 - 16 - 200 = 584. It
// works from m_measured, so the card must have been measured before.
QPoint FloatingChatInput::restTopLeft() const {
    const double w = width(), h = height();
    double homeLeft = 0;
    // mapTo() needs the body to be an ancestor, and a hidden home gives no edge to follow. With a
    // body of 1000 and a card of 500 the home's edge counts up to 468, which puts the card at 484
    // and its right side at 984, one margin short of the end.
    if (m_home && m_home->isVisible() && m_body->isAncestorOf(m_home)) {
        // Only as far as the card still fits in the body.
        homeLeft = std::clamp(double(m_home->mapTo(m_body, QPoint(0, 0)).x()), 0.0,
                              double(std::max(0, width() - m_measured.width() - 2 * kMargin)));
    }
    const double x = m_left ? *m_left : m_right ? w - *m_right - m_measured.width() : homeLeft + kMargin;
    const double y = m_top ? *m_top : h - (m_bottom ? *m_bottom : kMargin) - m_measured.height();
    return QPointF(x, y).toPoint();
}

QRect FloatingChatInput::cardRect() const {
    return m_collapsed ? m_fab->geometry() : m_card->geometry();
}

// The steps build on each other: the size goes into m_measured, restTopLeft() works from that, and
// the mask is cut from the geometry set last.
void FloatingChatInput::place() {
    QSize size;
    if (m_collapsed) {
        size = QSize(kFab, kFab);
    } else {
        const int w = cardWidth(width());
        // The composer's own height at this width, never less than it asks for.
        const int composer = std::max({m_composer->heightForWidth(w - 4), m_composer->sizeHint().height(),
                                       m_composer->minimumSizeHint().height()});
        // Around it: the handle, the card's padding and its border.
        const QMargins pad = m_card->layout()->contentsMargins() + m_card->contentsMargins();
        const int natural = m_handle->height() + pad.top() + pad.bottom() + composer;
        // A natural height of 500 under a limit of 384 gives 384, and the composer scrolls inside
        // the card.
        size = QSize(w, std::min(natural, maxCardHeight()));
    }
    if (size.width() > 0 && size.height() > 0)
        m_measured = size;
    const QPoint at = m_drag ? m_drag->toPoint() : restTopLeft();
    m_card->setVisible(!m_collapsed);
    m_fab->setVisible(m_collapsed);
    // Read now because setMask() below replaces it; afterwards the area to repaint would be lost.
    const QRect before = mask().boundingRect();
    QWidget* shown = m_collapsed ? static_cast<QWidget*>(m_fab) : m_card;
    shown->setGeometry(QRect(at, m_measured));
    // Only the card takes the pointer, and only the card is drawn: the rest of the body
    // stays usable, and the diagram views under it are composed by the window untouched.
    setMask(QRegion(shown->geometry()));
    // What the card covered before shows the body again.
    m_body->update(before);
    // Sent at every call, moved or not, and only when geometry and visibility are set, so a
    // listener can ask for coverRect() at once.
    Q_EMIT placed();
}

// The first step of a drag starts from the resting place, later ones from m_drag. The card is kept
// whole inside the body: in a width of 1000, a card of 500 at x = 460 moved by 60 would come to
// 520 and is held at 500. Movement beyond an edge is not remembered, so the card comes back as
// soon as the pointer turns.
void FloatingChatInput::_onDragUpdate(QPointF delta) {
    const QPointF start = m_drag ? *m_drag : QPointF(restTopLeft());
    const QPointF moved = start + delta;
    const double x = std::clamp(moved.x(), 0.0, double(std::max(0, width() - m_measured.width())));
    const double y = std::clamp(moved.y(), 0.0, double(std::max(0, height() - m_measured.height())));
    m_drag = QPointF(x, y);
    place();
}

void FloatingChatInput::_onDragEnd() {
    // A press on the handle without movement never sets m_drag. The stored distances then stay as
    // they were, and an unmoved card goes on following its home.
    if (!m_drag)
        return;
    const double w = width(), h = height();
    const double x = m_drag->x(), y = m_drag->y();
    const QPointF centre(x + m_measured.width() / 2.0, y + m_measured.height() / 2.0);
    // The half that holds the card's centre decides which edge it sticks to, the exact middle
    // counting as right. In a body of 1000, a card of 500 at x = 300 has its centre at 550, so
    // m_right becomes 200. When the body grows to 1200 the card is 560 wide, starts at 440 and
    // still ends 200 from the right.
    if (centre.x() >= w / 2) {
        m_right = std::max(0.0, w - (x + m_measured.width()));
        // restTopLeft() looks at the left distance first, so an old one would override m_right.
        // The same goes for top and bottom below.
        m_left.reset();
    } else {
        m_left = std::max(0.0, x);
        m_right.reset();
    }
    if (centre.y() >= h / 2) {
        m_bottom = std::max(0.0, h - (y + m_measured.height()));
        m_top.reset();
    } else {
        m_top = std::max(0.0, y);
        m_bottom.reset();
    }
    // place() prefers m_drag to the stored distances, so it must be cleared first. The height
    // limit is then worked out again from the new edge.
    m_drag.reset();
    place();
}

// Swallows only the handle's mouse events that belong to a drag; all others go on to the watched
// widgets, which behave as usual. The queued calls run after the event at hand has been dealt
// with, not in the middle of it.
bool FloatingChatInput::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_home && (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
                              event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        // The side panel beside it opened or closed: a card that has not been moved follows.
        if (!m_drag && !m_left && !m_right)
            QMetaObject::invokeMethod(this, &FloatingChatInput::place, Qt::QueuedConnection);
    } else if (watched == m_body) {
        if (event->type() == QEvent::Resize) {
            // The layer takes the body's size first, since place() measures with its own width and
            // height.
            setGeometry(m_body->rect());
            place();
        } else if (event->type() == QEvent::ChildAdded) {
            // Views added to the body later must not cover the composer.
            QMetaObject::invokeMethod(this, &QWidget::raise, Qt::QueuedConnection);
        }
    } else if ((watched == m_composer || watched == m_viewport) && event->type() == QEvent::LayoutRequest) {
        // Resizing the card lays out these same widgets again, so it waits until the request now
        // being handled is over.
        QMetaObject::invokeMethod(this, &FloatingChatInput::place, Qt::QueuedConnection);
    } else if (watched == m_handle) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) {
                m_pressed = true;
                // Global coordinates, because the handle moves with the card and a position local
                // to it would shift under a resting pointer.
                m_pressAt = mouse->globalPosition();
                return true;
            }
            break;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (m_pressed) {
                const QPointF delta = mouse->globalPosition() - m_pressAt;
                // Each step counts from the last event and not from the press: a pointer going
                // from 100 to 130 to 145 gives 30 and then 15.
                m_pressAt = mouse->globalPosition();
                _onDragUpdate(delta);
                return true;
            }
            break;
        }
        case QEvent::MouseButtonRelease:
            if (m_pressed) {
                m_pressed = false;
                _onDragEnd();
                return true;
            }
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace ks::inline chat

#include "moc_floating_chat_input.cpp"
