#pragma once

#include "chat/chat_panel_deps.h"

#include <QPointF>
#include <QPointer>
#include <QSize>
#include <QWidget>
#include <optional>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QToolButton;
class QVariantAnimation;

namespace ks::inline chat {

class ChatCubit;
class ChatInputField;

// The composer floating over the main window's body: a card the user drags anywhere, which
// rests anchored to the nearer corner, with the user's last message above the field and
// chips for a new chat, earlier messages, the agent picker and the history. Collapsed it is
// a round button that pulses while a reply is in progress.
//
// It covers the whole body so that it can place the card, but takes the pointer only over
// the card or the button: everything else reaches the views underneath.
class FloatingChatInput : public QWidget {
    Q_OBJECT
public:
    // `body` is the widget it floats over and fills; `currentUserId` the signed-in uid. Reads
    // the chat and settings holders of `deps`.
    FloatingChatInput(const ChatPanelDeps& deps, QString currentUserId, QWidget* body);
    ~FloatingChatInput() override;

    struct LastUser {
        std::optional<QString> content;
        int previousCount = 0;
    };
    // The content of the last message the user sent and how many messages came before it.
    static LastUser _lastUserAndPrevCount(const ChatCubit* chat, const QString& uid);
    // The card's width for a body width: half of it, within 320 and 560.
    static int cardWidth(int bodyWidth);

    bool isCollapsed() const { return m_collapsed; }
    void setCollapsed(bool collapsed);
    // The part of the body the card rests over until the user moves it (the workspace): a new
    // card rests 16 px inside its left edge instead of the body's, so that it leaves the side
    // rails and their buttons free. None: the body's own edge.
    void setHome(QWidget* home);
    // The card's (or button's) rectangle in global coordinates, for the views it lies over.
    QRect coverRect() const;
    // Where the card or button rests now (its top-left corner in the body).
    QPoint restTopLeft() const;
    // The card's (or button's) current rectangle in the body.
    QRect cardRect() const;
    int maxCardHeight() const;
    QSize measuredSize() const { return m_measured; }

    // A drag of the handle moved the pointer by `delta`; the drop ends it.
    void _onDragUpdate(QPointF delta);
    void _onDragEnd();

    ChatInputField* composer() const { return m_composer; }
    QPlainTextEdit* field() const { return m_field; }
    QFrame* card() const { return m_card; }
    QToolButton* fab() const { return m_fab; }
    QWidget* lastMessageBar() const { return m_lastBar; }
    QToolButton* previousChip() const { return m_previousChip; }
    bool pulses() const;

Q_SIGNALS:
    // The card or button was placed again (moved, resized, collapsed or shown).
    void placed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildCard();
    void buildFab();
    void refreshBody();
    void refreshTheme();
    void _applyPrefill();
    void place();

    QPointer<ChatCubit> m_chat;
    QPointer<SettingsCubit> m_settings;
    QString m_uid;
    QWidget* m_body;
    QPointer<QWidget> m_home;
    QPlainTextEdit* m_field = nullptr;
    QFrame* m_card = nullptr;
    QWidget* m_handle = nullptr;
    QLabel* m_handleTitle = nullptr;
    QToolButton* m_collapse = nullptr;
    QScrollArea* m_scroll = nullptr;
    QObject* m_viewport = nullptr;
    ChatInputField* m_composer = nullptr;
    QWidget* m_lastBar = nullptr;
    QToolButton* m_newChatChip = nullptr;
    QToolButton* m_previousChip = nullptr;
    QToolButton* m_agentChip = nullptr;
    QToolButton* m_historyChip = nullptr;
    QToolButton* m_fab = nullptr;
    QWidget* m_pulseDot = nullptr;

    bool m_collapsed = false;
    QSize m_measured{360, 120};
    std::optional<QPointF> m_drag;
    std::optional<double> m_left, m_right, m_top, m_bottom;
    QPointF m_pressAt;
    bool m_pressed = false;
};

} // namespace ks::inline chat
