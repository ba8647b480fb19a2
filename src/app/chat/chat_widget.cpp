#include "chat/chat_widget.h"

#include "agents_state/agents_cubit.h"
#include "chat/chat_input_field.h"
#include "chat/chat_transcript_source.h"
#include "chat/composer_prefill.h"
#include "chat/context_indicator_widget.h"
#include "chat/floating_chat_input.h"
#include "chat_state/chat_cubit.h"
#include "settings_state/settings_cubit.h"
#include "shared/watch.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "transcript/chat_lists.h"
#include "ui/frame_clock.h"
#include "ui/progress_ring.h"
#include "ui/text_label.h"

#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace ks::inline chat {

ChatWidget::ChatWidget(const ChatPanelDeps& deps, QString currentUserId, bool floatingMode, QWidget* parent)
    : QWidget(parent), m_currentUserId(std::move(currentUserId)), m_floating(floatingMode), m_chat(deps.chat),
      m_settings(deps.settings) {
    setObjectName(QStringLiteral("chatWidget"));
    if (m_chat)
        m_chat->initChat();

    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(4);
    const bool dark = AppliedTheme::instance().isDark();

    m_loading = new QWidget(this);
    m_loading->setObjectName(QStringLiteral("chatLoading"));
    auto* loadingColumn = new QVBoxLayout(m_loading);
    loadingColumn->addStretch(1);
    loadingColumn->addWidget(new ProgressRing(28, 3, m_loading), 0, Qt::AlignHCenter);
    loadingColumn->addWidget(new TextLabel(QStringLiteral("Loading messages…"), m_loading), 0,
                             Qt::AlignHCenter);
    loadingColumn->addStretch(1);
    m_column->addWidget(m_loading, 1);

    m_intro = new QWidget(this);
    m_intro->setObjectName(QStringLiteral("chatIntro"));
    auto* introColumn = new QVBoxLayout(m_intro);
    introColumn->addStretch(1);
    m_introTitle = new TextLabel(m_intro);
    m_introTitle->setObjectName(QStringLiteral("introTitle"));
    m_introTitle->setAlignment(Qt::AlignHCenter);
    // The application style sheet sets label fonts, so the size goes through a style sheet too.
    const KsTextStyle& headline = AppliedTheme::instance().theme().style(KsTextRole::HeadlineSmall);
    m_introTitle->setStyleSheet(
        QStringLiteral("font-size: %1px; font-weight: 700;").arg(qRound(qMax(22.0, headline.size))));
    const QString& name = deps.greetingName;
    m_introTitle->setText(name.isEmpty() ? QStringLiteral("Hi there 👋")
                                         : QStringLiteral("Hi, ") + name + QStringLiteral(" 👋"));
    auto* sub = new TextLabel(QStringLiteral("How can I help you today?"), m_intro);
    sub->setAlignment(Qt::AlignHCenter);
    QColor subColor = AppTheme::onBg(dark);
    subColor.setAlphaF(0.55);
    sub->setStyleSheet(QStringLiteral("color: %1;").arg(subColor.name(QColor::HexArgb)));
    introColumn->addWidget(m_introTitle);
    introColumn->addSpacing(8);
    introColumn->addWidget(sub);
    introColumn->addStretch(1);
    m_column->addWidget(m_intro, 1);

    m_lists = new ChatLists(new ChatTranscriptSource(m_chat, m_currentUserId, this), m_floating, this);
    m_column->addWidget(m_lists, 1);
    if (m_chat && m_floating) {
        // The floating composer's control unfolds the messages before the last question.
        m_lists->setShowsEarlierMessages(m_chat->showPreviousMessages());
        connect(m_chat, &ChatCubit::showPreviousMessagesChanged, m_lists,
                [this] { m_lists->setShowsEarlierMessages(m_chat->showPreviousMessages()); });
    }

    if (m_floating)
        m_lists->installEventFilter(this);
    if (!m_floating) {
        m_context = new ContextIndicatorWidget(0, 0, QStringLiteral("ok"), this);
        m_column->addWidget(m_context);

        m_field = new QPlainTextEdit(this);
        ChatInputOptions options;
        options.chat = m_chat;
        options.agents = deps.agents;
        options.settings = deps.settings;
        options.field = m_field;
        options.onSend = [this](const QString& text, const ModelChoice& model) {
            if (m_chat)
                m_chat->sendMessageToCloud(text, model);
        };
        m_composer = new ChatInputField(std::move(options), this);
        m_column->addWidget(m_composer);
        setFocusProxy(m_field);

        if (m_chat)
            connect(m_chat, &ChatCubit::composerPrefillChanged, this, [this] { applyPrefill(); });
        if (m_settings)
            connect(m_settings, &CubitBase::stateChanged, this, [this] { rebuild(); });
    }

    if (m_chat) {
        // What this body shows of the chat state: which view, the context line and whether
        // the composer takes clicks. A streamed token changes none of it.
        watch(
            m_chat.data(),
            [](const ChatCubit& chat) {
                const std::shared_ptr<ChatRepository> repo = chat.getStateRepo();
                return std::make_tuple(repo->stateConfig, repo->messages.isEmpty(), repo->contextUsed,
                                       repo->contextWindow, repo->warnLevel,
                                       repo->isSending && !repo->activeStreamId);
            },
            this, [this] { scheduleRebuild(); });
    }
    rebuild();
    if (!m_floating)
        applyPrefill();
}

ChatWidget::~ChatWidget() = default;

void ChatWidget::scheduleRebuild() {
    FrameClock::schedule(this, [this] { rebuild(); });
}

void ChatWidget::rebuild() {
    FrameClock::of(this)->cancel(this);
    std::shared_ptr<ChatRepository> repo = m_chat ? m_chat->getStateRepo() : nullptr;
    const bool loading = repo && repo->stateConfig == EditorStateConfig::Loading;
    const bool empty = !repo || repo->messages.isEmpty();
    m_loading->setVisible(loading);
    m_intro->setVisible(!loading && empty);
    m_lists->setVisible(!loading && !empty);
    if (m_floating)
        return;
    m_composer->setVisible(!loading);

    // The indicator is shown or hidden once: a widget shown lays out every layout above it at
    // once, and the transcript below it with all its rows, even when it is hidden again next.
    const bool showIndicator = !m_settings || m_settings->state().showContextIndicator;
    const bool indicator = !loading && repo && showIndicator && repo->contextWindow;
    if (indicator)
        m_context->set(repo->contextUsed.value_or(0), *repo->contextWindow,
                       repo->warnLevel.value_or(QStringLiteral("ok")));
    m_context->setVisible(indicator);
    // Until the stream has an id there is nothing to stop, and a second send would race.
    const bool blockPointer = repo && repo->isSending && !repo->activeStreamId;
    m_composer->setAttribute(Qt::WA_TransparentForMouseEvents, blockPointer);
}

void ChatWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_floating)
        return;
    // The composer floats over the window's body, one of this view's ancestors; the view is
    // placed in the window after it is made, so the composer is looked for when it shows (a
    // composer made later attaches itself).
    if (!m_floatingComposer) {
        FloatingChatInput* found = nullptr;
        for (QWidget* up = parentWidget(); up && !found; up = up->parentWidget())
            found = up->findChild<FloatingChatInput*>(QString(), Qt::FindDirectChildrenOnly);
        if (found) {
            attachComposer(found);
            return;
        }
    }
    followComposer();
}

void ChatWidget::attachComposer(FloatingChatInput* composer) {
    if (!m_floating)
        return;
    if (m_floatingComposer && m_floatingComposer != composer)
        disconnect(m_floatingComposer, nullptr, this, nullptr);
    m_floatingComposer = composer;
    if (composer)
        connect(composer, &FloatingChatInput::placed, this, &ChatWidget::followComposer,
                Qt::UniqueConnection);
    followComposer();
}

bool ChatWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_lists &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move || event->type() == QEvent::Show))
        followComposer();
    return QWidget::eventFilter(watched, event);
}

void ChatWidget::followComposer() {
    if (!m_floating || !m_lists)
        return;
    QWidget* view = m_lists->viewport();
    const QRect shown(view->mapToGlobal(QPoint(0, 0)), view->size());
    const QRect cover =
        m_floatingComposer && m_floatingComposer->isVisible() ? m_floatingComposer->coverRect() : QRect();
    const QRect over = shown.intersected(cover);
    constexpr int kGap = 12;
    int top = 0;
    int bottom = 0;
    // The composer lies over one end of the list: that end gets the room to scroll every row
    // out from under it.
    if (!over.isEmpty()) {
        if (over.center().y() >= shown.center().y())
            bottom = shown.bottom() - over.top() + 1 + kGap;
        else
            top = over.bottom() - shown.top() + 1 + kGap;
    }
    m_lists->setInsets(top, bottom);
}

void ChatWidget::applyPrefill() {
    if (!m_chat || !m_field || !takeComposerPrefill(*m_chat, *m_field))
        return;
    if (isVisible())
        m_field->setFocus(Qt::OtherFocusReason);
}

} // namespace ks::inline chat

#include "moc_chat_widget.cpp"
