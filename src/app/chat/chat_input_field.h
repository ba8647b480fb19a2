#pragma once

#include "chat_state/model_choice.h"
#include "shared/observable.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class QShortcut;

namespace ks::inline agents {
class AgentsCubit;
}
namespace ks::inline settings {
class SettingsCubit;
}
namespace ks::inline ui {
class Dictation;
class IconButton;
} // namespace ks::inline ui
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QVariantAnimation;

namespace ks::inline chat {

class AttachmentChipsRow;
class ChatCubit;
class ComposerAttachments;
class ComposerModelSelection;
class VoiceMicButton;

// What a host gives its composer. The host owns the text field and decides what a send does.
struct ChatInputOptions {
    ChatCubit* chat = nullptr;
    // The agent catalogue: its selection is the agent addressed while the chat names none.
    AgentsCubit* agents = nullptr;
    // The set-up panel's switch between the docked and the floating layout flips its setting.
    SettingsCubit* settings = nullptr;
    QPlainTextEdit* field = nullptr;
    // With the trimmed text and the model chosen in the composer.
    std::function<void(const QString& text, const ModelChoice& model)> onSend;
    bool floating = false;
    QWidget* lastMessageBar = nullptr;
    QWidget* leadingChip = nullptr;
    QList<QWidget*> controlBarLeading;
    QList<QWidget*> controlBarTrailing;
};

// The message composer: text field with Send/Stop, control bar, pinned-folder bar, drop
// banner and the set-up panel with the provider, model and mode choices.
class ChatInputField : public QFrame {
    Q_OBJECT
public:
    explicit ChatInputField(ChatInputOptions options, QWidget* parent = nullptr);
    ~ChatInputField() override;

    // Bumped by the settings screens after they change the provider and model keys.
    static Observable<int>& prefsChangedNotifier();
    // The model the last successful load selected.
    static ObservableText& globalModelNotifier();

    static QString agentHint(const std::optional<QString>& agentId);
    // Below 600 logical pixels of window width the composer is compact.
    static bool isCompactWidth(int windowWidth) { return windowWidth < 600; }

    ComposerModelSelection* selection() const { return m_selection; }
    ComposerAttachments* attachments() const { return m_attachments; }
    AttachmentChipsRow* chipsRow() const { return m_chips; }
    // The composer's dictation; none when the shell registered none.
    Dictation* voice() const { return m_voice; }
    VoiceMicButton* micButton() const { return m_mic; }
    QPlainTextEdit* field() const { return m_field; }
    bool isSetupOpen() const { return m_setupOpen; }
    bool isDragging() const { return m_dragging; }
    bool isCompact() const { return m_compact; }
    void setSetupOpen(bool open);

    // The agent the composer addresses: the chat's selected agent, else the catalogue's.
    std::optional<QString> currentAgent() const;
    QString currentMode() const;
    // How often the composer was rebuilt from the chat state (it follows only the parts it
    // shows, never the transcript).
    int refreshCount() const { return m_refreshCount; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void refresh();
    void refreshPinnedBar();
    void refreshSetupPanel();
    void refreshFrame();
    void showSetupPanel(bool show);
    void fitFieldHeight();
    void sendMessage();
    void appendLineBreak();
    void onSendStopClicked();
    void showProviderMenu();
    void showModelMenu();
    void applyCompact(bool compact);
    void setBanner(const QString& text);

    ChatInputOptions m_opts;
    QPointer<ChatCubit> m_chat;
    QPointer<AgentsCubit> m_agents;
    int m_refreshCount = 0;
    QPlainTextEdit* m_field = nullptr;
    ComposerModelSelection* m_selection = nullptr;

    QVBoxLayout* m_column = nullptr;
    QFrame* m_pinnedBar = nullptr;
    QLabel* m_pinnedIcon = nullptr;
    QLabel* m_pinnedText = nullptr;
    IconButton* m_unpin = nullptr;
    ComposerAttachments* m_attachments = nullptr;
    AttachmentChipsRow* m_chips = nullptr;
    IconButton* m_attach = nullptr;
    Dictation* m_voice = nullptr;
    VoiceMicButton* m_mic = nullptr;
    // The window whose hiding ends a recording.
    QPointer<QWidget> m_watchedWindow;
    QLabel* m_banner = nullptr;
    QFrame* m_setupPanel = nullptr;
    QVariantAnimation* m_panelAnimation = nullptr;
    QWidget* m_providerRow = nullptr;
    QToolButton* m_providerPicker = nullptr;
    QWidget* m_modelRow = nullptr;
    QToolButton* m_modelPicker = nullptr;
    QList<QPushButton*> m_modeRows;
    QWidget* m_controlBar = nullptr;
    QLabel* m_modeBadge = nullptr;
    // The floating composer's mode menu; null when docked.
    QToolButton* m_modeMenu = nullptr;
    IconButton* m_setupToggle = nullptr;
    IconButton* m_sendStop = nullptr;

    QShortcut* m_closeSetupKey = nullptr;
    bool m_setupOpen = false;
    bool m_dragging = false;
    bool m_compact = false;
    bool m_showsStop = false;
};

} // namespace ks::inline chat
