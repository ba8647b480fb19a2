#pragma once

#include "chat/chat_repository.h"
#include "chat/transcript_row.h"

#include <QAbstractScrollArea>
#include <QFontMetrics>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <memory>
#include <vector>

namespace ks::inline chat {

class ChatCubit;
class MessageRow;

// The transcript of one chat session. Rows are laid out only near the viewport: every other
// row is an estimated or remembered height, so a long session builds and scrolls in time
// proportional to what is on screen. Updates of the chat data are applied once per frame of
// the window's frame clock; while the rows stay the same (a reply streams), only the rows
// that changed and the last one are looked at again.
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
    // How many times the rows were listed again from the whole transcript.
    int fullRebuilds() const { return m_fullRebuilds; }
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
        int estimatedWidth = -1;
        int offset = 0;
    };

    void requestFrame();
    void sync();
    void buildRows();
    // Looks again at the rows named in m_dirty and at the last row; false when that cannot
    // stand in for a full rebuild.
    bool refreshRows();
    TranscriptRow::Kind kindOf(const Message& m, bool isLast) const;
    quint64 stampOf(const QString& key, const Message& m, TranscriptRow::Kind kind, bool isLast) const;
    void dropWidget(const QString& key);
    TranscriptRow describe(const Row& row) const;
    int estimateHeight(const TranscriptRow& row, int width, const QFontMetrics& fm) const;
    void estimateRows(int width);
    void layoutRows();
    void recomputeOffsets(size_t from = 0);
    void placeWidgets();
    void pin(const QString& key);

    QPointer<ChatCubit> m_chat;
    QString m_currentUserId;
    bool m_floating;
    std::shared_ptr<ChatRepository> m_repo;
    bool m_pending = false;
    // The rows must be listed again: the transcript gained or lost rows, or what is listed
    // changed (the earlier messages were shown or hidden).
    bool m_needsRebuild = true;
    std::shared_ptr<ChatRepository> m_builtRepo;
    quint64 m_builtKeysStamp = 0;
    QSet<QString> m_dirty;
    // Estimates are due for rows never measured (new rows, another width).
    bool m_estimatesDue = true;
    int m_fullRebuilds = 0;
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

} // namespace ks::inline chat
