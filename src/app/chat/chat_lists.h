#pragma once

#include "chat/chat_repository.h"
#include "chat/transcript_row.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <memory>
#include <vector>

class ChatCubit;
class MessageRow;

// The transcript of one chat session. Rows are laid out only near the viewport: every other
// row is an estimated or remembered height, so a long session builds and scrolls in time
// proportional to what is on screen. Updates of the chat data are applied once per frame.
class ChatLists : public QAbstractScrollArea {
    Q_OBJECT
public:
    ChatLists(ChatCubit* chat, QString currentUserId, bool floatingMode, QWidget* parent = nullptr);
    ~ChatLists() override;

    // Takes new chat data; applied on the next frame.
    void setRepository(std::shared_ptr<ChatRepository> repo);
    // Applies pending data now.
    void flush();

    // Row keys in order (the toggle row is "__previous").
    QStringList rowKeys() const;
    // The widget of a row when it is laid out (near the viewport), else null.
    MessageRow* rowWidget(const QString& key) const;
    int realizedCount() const { return int(m_widgets.size()); }
    bool follows() const { return m_follow; }
    bool showsPrevious() const { return m_showPrevious; }
    int contentHeight() const { return m_total; }
    void scrollToBottom();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;

private:
    struct Row {
        QString key;
        TranscriptRow::Kind kind = TranscriptRow::Kind::Empty;
        const void* contentData = nullptr;
        qsizetype contentSize = -1;
        quint64 stamp = 0; // changes whenever what the row shows changes
        int height = 0;
        int measuredWidth = -1;
        int offset = 0;
    };

    void sync();
    void buildRows();
    TranscriptRow describe(const Row& row) const;
    int estimateHeight(const TranscriptRow& row, int width) const;
    void layoutRows();
    void recomputeOffsets();
    void placeWidgets();
    void pin(const QString& key, const QString& content);

    QPointer<ChatCubit> m_chat;
    QString m_currentUserId;
    bool m_floating;
    std::shared_ptr<ChatRepository> m_repo;
    bool m_pending = false;
    QTimer m_frame;
    QTimer m_followTimer;
    std::vector<Row> m_rows;
    QHash<QString, int> m_indexOf;
    std::map<QString, MessageRow*> m_widgets;
    int m_total = 0;
    bool m_follow = true;
    bool m_showPrevious = false;
    size_t m_knownCount = 0;
    QSet<QString> m_pinning;
    QSet<QString> m_pinned;
    quint64 m_stateStamp = 0;
};
