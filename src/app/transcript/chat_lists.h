#pragma once

#include "shared/insertion_ordered_map.h"
#include "transcript/chat_lists_offsets.h"
#include "transcript/llm_response_widget.h"
#include "transcript/transcript_row.h"
#include "transcript/transcript_source.h"

#include <QAbstractScrollArea>
#include <QFontMetrics>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <optional>
#include <vector>

namespace ks::inline transcript {

class MessageRow;

// The transcript of one conversation, read from its source. Rows are laid out only near the viewport: every
// other row is an estimated or remembered height, kept in a tree of partial sums, so a long session builds
// and scrolls in time proportional to what is on screen. Rows that leave the viewport are parked in a small
// pool (scrolling back is free), and once the view has been still for a moment the rows of the next page are
// built ahead into that pool. Updates of the chat data are applied once per frame of the window's frame
// clock; while the rows stay the same (a reply streams), only the rows that changed and the last one are
// looked at again.
//
// The docked form folds the messages before the user's last one under a toggle row; the
// floating form shows only the replies after it (or every message, when asked) without cards.
class ChatLists : public QAbstractScrollArea {
    Q_OBJECT
public:
    ChatLists(TranscriptSource* source, bool floatingMode, QWidget* parent = nullptr);
    ~ChatLists() override;

    TranscriptSource* source() const { return m_source; }
    // Applies pending data now.
    void flush();
    // The floating form: whether the messages before the user's last one are shown too.
    void setShowsEarlierMessages(bool show);

    // Row keys in order (the toggle row is "__previous").
    QStringList rowKeys() const;
    // The widget of a row when it is laid out (near the viewport), else null.
    MessageRow* rowWidget(const QString& key) const;
    int realizedCount() const { return int(m_live.size()); }
    // Built rows parked out of sight: ones that left the viewport and ones built ahead.
    int pooledCount() const { return int(m_pool.size()); }
    // Rows ahead are still to be built while the view is still.
    bool buildsAhead() const { return m_idleTimer.isActive(); }
    bool follows() const { return m_follow; }
    // The end is followed on a timer only while the last row moves on its own (a reply that
    // waits or streams); a transcript at rest runs no timer.
    bool followsLiveRow() const { return m_followTimer.isActive(); }
    bool showsPrevious() const { return m_showPrevious; }
    int contentHeight() const;
    // How many times the rows were listed again from the whole transcript.
    int fullRebuilds() const { return m_fullRebuilds; }
    // How many row widgets were built; a row that shows another message is not counted again.
    int builtCount() const { return m_builtCount; }
    void scrollToBottom();
    // Shows the first rows and stops following the end (a list read from its start).
    void scrollToTop();
    // Room kept free above the first row and below the last one, on top of the margins: what
    // floats over the list (the floating composer) can be scrolled clear of every row.
    void setInsets(int top, int bottom);
    int topInset() const { return m_insetTop; }
    int bottomInset() const { return m_insetBottom; }
    // New messages scroll the list down only while it is at its bottom (else always).
    void setFollowsOnlyAtBottom(bool only) { m_followOnlyAtBottom = only; }
    // Rows parked far from the view show other messages at once, not only once the pool is
    // nearly full: for a list read page after page, where going back pages is rare and a row
    // built anew costs the page far more than one shown again.
    void setReusesFarRowsAtOnce(bool atOnce) { m_reuseFarAtOnce = atOnce; }

    // Where the reader is, for a list made afresh over the same conversation (the window's body
    // built again in another theme) to show the same place.
    struct ReadingPlace {
        // The view follows the end: there is no row to keep.
        bool atEnd = true;
        // The row at the view's top and how far down it the top stands; in a reply's prose, the
        // text there, which a height from the row's top would not name in a view whose pieces
        // above it are built otherwise.
        QString key;
        int delta = 0;
        std::optional<LLMResponseWidget::ProsePlace> prose;
        // The messages before the user's last one are unfolded.
        bool showsPrevious = false;
    };
    ReadingPlace readingPlace() const;
    // Shows `place` and keeps it where it is while the rows and pieces around it are built and
    // measured, until the user scrolls, the list is sent to an end or a message comes.
    void setReadingPlace(const ReadingPlace& place);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Row {
        QString key;
        TranscriptRow::Kind kind = TranscriptRow::Kind::Empty;
        quint64 stamp = 0; // changes whenever what the row shows changes
        int measuredWidth = -1;
        int estimatedWidth = -1;
        // What an estimate at any width needs of the text, counted once per text.
        int lineBreaks = -1;
        int chars = 0;
    };
    // A built row widget and the stamp of the row it shows.
    struct Built {
        MessageRow* widget = nullptr;
        quint64 stamp = 0;
    };
    // What decides how much of a reply view a reused row builds again: its paragraphs and
    // code fences.
    struct ReplyShape {
        int blocks = 0;
        int fences = 0;
        // What showing this shape costs a row that shows `shown`.
        int costFrom(const ReplyShape& shown) const;
    };
    static ReplyShape shapeOf(const QString& content);
    struct Parked {
        QString key;
        Built built;
        ReplyShape shape; // of a finished reply
    };

    void requestFrame();
    void sync();
    // `sameConversation`: the rows show the conversation shown until now.
    void buildRows(bool sameConversation);
    // Looks again at the rows named in m_dirty and at the last row; false when that cannot
    // stand in for a full rebuild.
    bool refreshRows();
    const InsertionOrderedMap<QString, Message>* messages() const;
    bool isOwn(const Message& m) const;
    TranscriptRow::Kind kindOf(const Message& m, bool isLast) const;
    quint64 stampOf(const QString& key, const Message& m, TranscriptRow::Kind kind, bool isLast) const;
    void dropWidget(const QString& key);
    // The row's widget, live or parked.
    MessageRow* builtWidget(const QString& key) const;
    // Whether the row's built widget can show it as a row of `kind`.
    bool canShow(const QString& key, TranscriptRow::Kind kind) const;
    // The row's widget shows the message that took the place of its own.
    void moveWidget(const QString& from, const QString& to);
    void discard(MessageRow* widget);
    TranscriptRow describe(const Row& row) const;
    static void countText(Row& row, const QString& text);
    int estimateHeight(Row& row, int width, const QFontMetrics& fm) const;
    void estimateRows(int width);
    int offsetY(int row) const;
    int rowAtY(int y) const;
    // The viewport's top for the rows as they are now: the bottom while following, else the
    // anchor row kept where it was.
    int viewTopFor(int anchor, int anchorDelta) const;
    void layoutRows();
    MessageRow* makeWidget(const Row& row);
    // A parked row of the same kind taken out of the pool to show `row` (for a reply the one most
    // alike in shape): once the pool is nearly full any, and after a jump of the view one parked
    // far from it; else null.
    // Finished replies and the user's messages only: they are most of a long session and alike
    // in build.
    MessageRow* recycle(const Row& row);
    // Whether a parked row is near enough to the laid-out rows to be kept for the view.
    bool keptNear(const Parked& parked) const;
    // The row's widget, live in the viewport, taken from the pool or built; true when its
    // height changed.
    bool realize(int index, int width);
    // Gives a new row its width and its content, then shows it.
    void prepare(MessageRow* widget, int width, int height);
    void park(const QString& key, Built built);
    // Takes the parked rows out of the keyboard's reach.
    void disableParked();
    void trimPool();
    void placeWidgets();
    void buildAhead();
    // The view moved or changed size: rows ahead are built once it stays still.
    void settle();
    void pin(const QString& key);
    // Starts or stops the follow timer as the last row is live or not.
    void followLiveRow();
    // How far down the held row its place stands now, read off the row's view when the place
    // is in its prose and that piece is read; else the height kept with it.
    int heldDelta() const;
    // Holds the place being read, unless the view follows the end or holds one already.
    void holdReadingPlace();

    QPointer<TranscriptSource> m_source;
    bool m_floating;
    bool m_showEarlier = false;
    int m_insetTop = 0;
    int m_insetBottom = 0;
    bool m_pending = false;
    // The rows must be listed again: the transcript gained or lost rows, another
    // conversation is shown, or what is listed changed (the earlier messages were shown or
    // hidden).
    bool m_needsRebuild = true;
    quint64 m_builtKeysStamp = 0;
    QSet<QString> m_dirty;
    // Estimates are due for rows never measured (new rows, another width).
    bool m_estimatesDue = true;
    int m_fullRebuilds = 0;
    int m_builtCount = 0;
    QTimer m_followTimer;
    // Started by every scroll: when it runs out the view is still and rows ahead are built.
    QTimer m_idleTimer;
    int m_aheadBudget = 0;
    bool m_inLayout = false;
    // The view's top when the rows were last placed.
    int m_placedTop = 0;
    // The window is painting what waited before rows move (a row moved meanwhile waits).
    bool m_paintingAhead = false;
    // The content band laid out last, from its top to its bottom.
    int m_bandTop = 0;
    int m_bandBottom = 0;
    // The band being laid out shares no row with the one before it.
    bool m_jumped = false;
    // How far rows measured above the view moved it since the last layout pass.
    int m_shiftAbove = 0;
    // The row at the view's top before the rows were listed again, and how far into it the
    // view was: rows that came or went above it leave it where it was on screen.
    QString m_readingKey;
    int m_readingDelta = 0;
    // A place given to the list (setReadingPlace), kept until the reader moves away from it.
    std::optional<ReadingPlace> m_held;
    std::vector<Row> m_rows;
    ChatListsOffsets m_offsets;
    QHash<QString, int> m_indexOf;
    QHash<QString, Built> m_live;
    std::vector<Parked> m_pool; // oldest first
    int m_previousCount = 0;
    bool m_follow = true;
    bool m_followOnlyAtBottom = false;
    bool m_reuseFarAtOnce = false;
    bool m_showPrevious = false;
    size_t m_knownCount = 0;
    // Parked rows may still be enabled: Tab keys are watched for.
    bool m_keysWatched = false;
    QSet<QString> m_pinning;
    QSet<QString> m_pinned;
    quint64 m_stateStamp = 0;
};

} // namespace ks::inline transcript
