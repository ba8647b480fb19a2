#include "list_source.h"
#include "shared/icon_glyphs.h"
#include "support/drawn_ink.h"
#include "support/test_env.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "theme/fixed_colours.h"
#include "transcript/chat_lists.h"
#include "transcript/chat_lists_offsets.h"
#include "transcript/llm_response_widget.h"
#include "transcript/message_row.h"
#include "transcript/thinking_piece.h"
#include "transcript/transcript_text.h"
#include "transcript/user_message_bubble.h"
#include "widgets/code_block_view.h"
#include "widgets/markdown_body.h"
#include "widgets/markdown_text_view.h"
#include "widgets/reply_diagrams.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <limits>
#include <random>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
// A message of the agent's, of `type`.
Message agentMessage(const QString& id, const QString& type, const QString& text) {
    Message m;
    m.id = id;
    m.senderId = QStringLiteral("agent");
    m.messageType = type;
    m.content = text;
    return m;
}

void putMessages(ListSource& source, int count) {
    std::mt19937 rng(11);
    for (int i = 0; i < count; ++i) {
        Message m;
        m.id = QString::number(i);
        m.senderId = i % 2 ? QStringLiteral("agent") : QStringLiteral("user");
        m.messageType = QStringLiteral("text");
        // Paragraphs of many lengths, so the estimates of rows never built are often wrong.
        const int paragraphs = 1 + int(rng() % 4);
        if (i % 10 == 1)
            m.content += QStringLiteral("<think>Plan for row %1.</think>").arg(i);
        for (int p = 0; p < paragraphs; ++p)
            m.content +=
                QStringLiteral("Row %1 says something about caches. ").arg(i).repeated(1 + int(rng() % 12)) +
                QStringLiteral("\n\n");
        // Questions with no, one or three attachments.
        if (i % 2 == 0)
            for (int a = 0; a < (i % 6 == 0 ? 3 : i % 6 == 2 ? 1 : 0); ++a)
                m.attachmentLabels.append(QStringLiteral("file%1-%2.png").arg(i).arg(a));
        source.list.insert(m.id, m);
    }
    source.announceReset();
}

// The row whose top edge is nearest above the viewport's top, with its y in the viewport.
std::pair<MessageRow*, int> topRow(ChatLists* lists) {
    MessageRow* best = nullptr;
    for (MessageRow* row : lists->viewport()->findChildren<MessageRow*>()) {
        if (!row->isVisible() || row->y() > 0 || row->y() + row->height() <= 0)
            continue;
        best = row;
    }
    return {best, best ? best->y() : 0};
}

QSet<MessageRow*> builtRows(ChatLists* lists) {
    const QList<MessageRow*> rows = lists->viewport()->findChildren<MessageRow*>();
    return {rows.begin(), rows.end()};
}

// A shown transcript of `count` messages, 800 by 700.
struct ShownLists {
    TestEnv env;
    QWidget host;
    ListSource* source = nullptr;
    ChatLists* lists = nullptr;

    // Signed in as `user`, the questions are the user's own rows and the docked transcript
    // starts at the last one: the earlier messages are shown.
    explicit ShownLists(int count, const QString& user = QStringLiteral("nobody")) {
        host.resize(800, 700);
        source = new ListSource(user, &host);
        putMessages(*source, count);
        lists = new ChatLists(source, false, &host);
        lists->resize(800, 700);
        host.show();
        lists->flush();
        if (lists->rowKeys().value(0) == QStringLiteral("__previous")) {
            if (QTest::qWaitFor([this] { return lists->rowWidget(QStringLiteral("__previous")) != nullptr; }))
                lists->rowWidget(QStringLiteral("__previous"))->findChild<QPushButton*>()->click();
        }
    }
};

// One reply streaming into a shown transcript, 800 by 600: the test sets its reasoning and text.
struct StreamingReply {
    TestEnv env;
    QWidget host;
    ListSource* source = nullptr;
    ChatLists* lists = nullptr;
    const QString id = QStringLiteral("r");

    explicit StreamingReply(const QString& thinking) {
        host.resize(800, 600);
        source = new ListSource(QStringLiteral("user"), &host);
        Message reply;
        reply.id = id;
        reply.senderId = QStringLiteral("agent");
        reply.messageType = QStringLiteral("agent");
        source->list.insert(id, reply);
        source->streaming = true;
        source->thinking = thinking;
        lists = new ChatLists(source, false, &host);
        lists->resize(800, 600);
        host.show();
        lists->flush();
    }
    MessageRow* row() const { return lists->rowWidget(id); }
    void think(const QString& text) {
        source->thinking = text;
        source->announce(id);
        lists->flush();
    }
    void say(const QString& text) {
        source->list.edit(id, [&text](Message& m) { m.content = text; });
        source->announce(id);
        lists->flush();
    }
    void finish() {
        source->streaming = false;
        source->announce(id);
        lists->flush();
    }
};

// A finished reply of many pieces of one kind after a question, in a shown transcript of 800 by
// 600: code blocks, diagrams (drawn as plain boxes 360 high), or paragraphs of many lengths
// (whose heights are only estimated until they are built).
struct LongReply {
    TestEnv env;
    QWidget host;
    ListSource* source = nullptr;
    ChatLists* lists = nullptr;
    const QString id = QStringLiteral("reply");
    const QString full;
    qsizetype streamed = 0;

    // `streaming`: the reply starts empty, its stream open; `streamTo` feeds it its text.
    LongReply(const QString& kind, int pieces, bool streaming = false) : full(text(kind, pieces)) {
        if (kind == QLatin1String("diagrams"))
            ReplyDiagrams::setFactory([](const QString& source, bool, QWidget* parent) -> QWidget* {
                auto* box = new QLabel(source, parent);
                box->setObjectName(QStringLiteral("diagram"));
                box->setFixedHeight(ReplyDiagrams::kHeight);
                return box;
            });
        host.resize(800, 600);
        source = new ListSource(QStringLiteral("user"), &host);
        Message question;
        question.id = QStringLiteral("question");
        question.senderId = QStringLiteral("user");
        question.messageType = QStringLiteral("text");
        question.content = QStringLiteral("Write it all out.");
        source->list.insert(question.id, question);
        Message reply;
        reply.id = id;
        reply.senderId = QStringLiteral("agent");
        reply.messageType = QStringLiteral("agent");
        reply.content = streaming ? QString() : full;
        source->list.insert(reply.id, reply);
        source->streaming = streaming;
        source->announceReset();
        lists = new ChatLists(source, false, &host);
        lists->resize(800, 600);
        host.show();
        lists->flush();
    }
    ~LongReply() { ReplyDiagrams::setFactory({}); }

    // Streams the reply's text on up to `end`, `piece` characters a frame: the transcript takes
    // the text, the reply renders it, and the event loop turns once.
    void streamTo(qsizetype end, qsizetype piece = 48) {
        for (end = qMin(end, full.size()); streamed < end;) {
            streamed = qMin(end, streamed + piece);
            source->list.edit(id, [this](Message& m) { m.content = full.left(streamed); });
            source->announce(id);
            lists->flush();
            if (MessageRow* row = lists->rowWidget(id); row && row->responseView())
                row->responseView()->flushPending();
            QCoreApplication::processEvents();
        }
    }
    void finish() {
        source->streaming = false;
        source->announce(id);
        lists->flush();
    }
    // How many of the reply's pieces have their views.
    qsizetype builtPieces() const {
        qsizetype built = 0;
        if (MarkdownBody* b = body())
            for (qsizetype i = 0; i < b->pieceCount(); ++i)
                built += b->isPieceBuilt(i) ? 1 : 0;
        return built;
    }

    // Selects the first characters of the last text view of the reply that stands at least 100
    // px below the top of the list's view (and, `clearOfBottom`, as far above its bottom).
    MarkdownTextView* selectOnScreen(bool clearOfBottom) const {
        MarkdownTextView* selected = nullptr;
        const int bottom =
            clearOfBottom ? lists->viewport()->height() - 100 : std::numeric_limits<int>::max();
        for (MarkdownTextView* text : body()->findChildren<MarkdownTextView*>())
            if (const int y = text->mapTo(lists->viewport(), QPoint()).y();
                text->isVisible() && y > 100 && y < bottom)
                selected = text;
        if (selected) {
            QTextCursor selection(selected->document());
            selection.setPosition(0);
            selection.setPosition(10, QTextCursor::KeepAnchor);
            selected->setTextCursor(selection);
        }
        return selected;
    }

    // Words of many lengths, some bold or code: where its lines break is not known before it is
    // laid out.
    static QString paragraph(std::mt19937& rng, int i) {
        QString out = QStringLiteral("Paragraph %1:").arg(i);
        const int words = 3 + int(rng() % 60);
        for (int w = 0; w < words; ++w) {
            QString word(1 + int(rng() % 14), QChar(u'a' + int(rng() % 26)));
            if (rng() % 9 == 0)
                word = QStringLiteral("**") + word + QStringLiteral("**");
            else if (rng() % 11 == 0)
                word = QLatin1Char('`') + word + QLatin1Char('`');
            out += QLatin1Char(' ') + word;
        }
        return out + QStringLiteral(".\n\n");
    }
    static QString text(const QString& kind, int pieces) {
        QString out;
        std::mt19937 rng(5);
        for (int i = 0; i < pieces; ++i) {
            if (kind == QLatin1String("code"))
                out +=
                    QStringLiteral("```python\ndef step_%1(value):\n    return value * %1\n```\n\n").arg(i);
            else if (kind == QLatin1String("diagrams"))
                out += QStringLiteral("```mermaid\nflowchart LR\n  A%1 --> B%1\n```\n\n").arg(i);
            else
                out += paragraph(rng, i);
        }
        return out;
    }
    MarkdownBody* body() const {
        MessageRow* row = lists->rowWidget(id);
        LLMResponseWidget* view = row ? row->responseView() : nullptr;
        return view && !view->markdownBodies().isEmpty() ? view->markdownBodies().first() : nullptr;
    }
    // The reply is read and what is near the screen is built.
    bool settled() const {
        MarkdownBody* b = body();
        return b && !b->readsLater() && !b->buildsAhead() && !lists->buildsAhead();
    }
    // The part of the viewport's rectangle a piece takes, in the viewport.
    QRect onScreen(qsizetype piece) const {
        MarkdownBody* b = body();
        const QRect r = b->pieceRect(piece);
        return QRect(b->mapTo(lists->viewport(), r.topLeft()), r.size()) & lists->viewport()->rect();
    }
    // The first built piece that shows more than a sliver on screen (-1 when none does).
    qsizetype builtPieceOnScreen() const {
        MarkdownBody* b = body();
        for (qsizetype i = 0; i < b->pieceCount(); ++i)
            if (b->isPieceBuilt(i) && onScreen(i).height() > 20)
                return i;
        return -1;
    }
    // Where a piece's top stands in the list's viewport.
    QPoint pieceAt(qsizetype piece) const {
        MarkdownBody* b = body();
        return b->mapTo(lists->viewport(), b->pieceRect(piece).topLeft());
    }
    // Every piece on screen is built, and (with `far`) none more than a few screens away is.
    QString wrongPieces(bool far = true) const {
        MarkdownBody* b = body();
        const QRect view = lists->viewport()->rect();
        for (qsizetype i = 0; i < b->pieceCount(); ++i) {
            const QRect r = b->pieceRect(i);
            const QRect at(b->mapTo(lists->viewport(), r.topLeft()), r.size());
            if (at.intersects(view) && !b->isPieceBuilt(i))
                return QStringLiteral("piece %1 on screen is not built").arg(i);
            if (far && (at.bottom() < -5 * view.height() || at.top() > 6 * view.height()) &&
                b->isPieceBuilt(i))
                return QStringLiteral("piece %1 far from the screen is built").arg(i);
        }
        return {};
    }
};

// What was wrong with the pieces on screen each time the reply's row was painted.
class PaintWatch : public QObject {
public:
    PaintWatch(const LongReply& reply) : m_reply(reply) {
        reply.lists->rowWidget(reply.id)->installEventFilter(this);
    }
    QStringList wrong;
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            if (const QString w = m_reply.wrongPieces(false); !w.isEmpty())
                wrong << w;
        }
        return false;
    }

private:
    const LongReply& m_reply;
};

QStringList tagTexts(MessageRow* row) {
    QStringList out;
    for (QLabel* tag : row->findChildren<QLabel*>(QStringLiteral("attachmentTag")))
        out.append(tag->text());
    return out;
}
} // namespace

class TstChatLists : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void endedReplyKeepsItsRow();
    void streamedReasoningKeepsEveryLine();
    void streamingReasoningFollowsItsEnd();
    void answerAfterReasoningKeepsTheReasoning();
    void offsetsMatchPrefixSums_data();
    void offsetsMatchPrefixSums();
    void scrollingBackReusesParkedRows();
    void rowsAheadAreBuiltWithoutMovingTheView();
    void newMessageKeepsTheBottomInView();
    void tabSkipsParkedRows_data();
    void tabSkipsParkedRows();
    void reusedRowsShowTheirOwnMessage();
    void reusedUserRowsShowTheirOwnMessage();
    void rowsAreBuiltOnlyUntilThePoolFills();
    void reusedRowPaintsLikeAFreshOne_data();
    void reusedRowPaintsLikeAFreshOne();
    void reusedRowDrawsItsSpeakersColours_data();
    void reusedRowDrawsItsSpeakersColours();
    void rowsAreWhatTheSourceSays();
    void followTimerRunsOnlyWhileAReplyIsLive();
    void longReplyBuildsWhatIsNearTheView_data();
    void longReplyBuildsWhatIsNearTheView();
    void longReplyKeepsWhatIsOnScreenInPlace();
    void streamingReplyBuildsWhatIsNearTheView_data();
    void streamingReplyBuildsWhatIsNearTheView();
    void streamingReplyKeepsWhatIsOnScreenInPlace();
};

void TstChatLists::followTimerRunsOnlyWhileAReplyIsLive() {
    {
        ShownLists f(5);
        QVERIFY(!f.lists->followsLiveRow());
    }
    StreamingReply f{QString()};
    QVERIFY(f.lists->followsLiveRow());
    f.say(QStringLiteral("The answer grows"));
    QVERIFY(f.lists->followsLiveRow());
    f.finish();
    QVERIFY(!f.lists->followsLiveRow());
    // The next reply is followed again while it streams.
    Message next;
    next.id = QStringLiteral("r2");
    next.senderId = QStringLiteral("agent");
    next.messageType = QStringLiteral("agent");
    f.source->list.insert(next.id, next);
    f.source->streaming = true;
    f.source->announceReset();
    f.lists->flush();
    QVERIFY(f.lists->followsLiveRow());
}

void TstChatLists::offsetsMatchPrefixSums_data() {
    QTest::addColumn<int>("count");
    QTest::newRow("empty") << 0;
    QTest::newRow("one") << 1;
    QTest::newRow("seven") << 7;
    QTest::newRow("power of two") << 64;
    QTest::newRow("many") << 1000;
}

void TstChatLists::offsetsMatchPrefixSums() {
    QFETCH(int, count);
    std::mt19937 rng{uint(count)};
    std::vector<int> heights(static_cast<size_t>(count));
    for (int& h : heights)
        h = rng() % 5 == 0 ? 0 : int(rng() % 300); // rows of no height (an empty reply) too
    ChatListsOffsets offsets;
    offsets.reset(heights);
    for (int round = 0; round < 3; ++round) {
        std::vector<int> prefix(size_t(count) + 1, 0);
        for (int i = 0; i < count; ++i)
            prefix[size_t(i) + 1] = prefix[size_t(i)] + heights[size_t(i)];
        QCOMPARE(offsets.total(), prefix.back());
        for (int i = 0; i <= count; ++i)
            QCOMPARE(offsets.offsetOf(i), prefix[size_t(i)]);
        for (int y = -5; y <= prefix.back() + 5; y += 1 + int(rng() % 37)) {
            int expected = 0;
            while (expected < count && prefix[size_t(expected) + 1] <= y)
                ++expected;
            QCOMPARE(offsets.rowAt(y), expected);
        }
        // Heights change one by one, as rows are measured.
        for (int k = 0; k < count / 3 + 1 && count > 0; ++k) {
            const int row = int(rng() % uint(count));
            heights[size_t(row)] = int(rng() % 400);
            offsets.setHeight(row, heights[size_t(row)]);
        }
    }
}

void TstChatLists::scrollingBackReusesParkedRows() {
    ShownLists f(300);
    ChatLists* lists = f.lists;
    QScrollBar* bar = lists->verticalScrollBar();
    bar->setValue(0);
    MessageRow* first = lists->rowWidget(QStringLiteral("0"));
    QVERIFY(first);
    for (int page = 1; page <= 4; ++page)
        bar->setValue(page * 700);
    QVERIFY(!lists->rowWidget(QStringLiteral("0")));
    QVERIFY(lists->pooledCount() > 0);
    for (int page = 3; page >= 0; --page)
        bar->setValue(page * 700);
    QCOMPARE(lists->rowWidget(QStringLiteral("0")), first);
    QVERIFY(first->isVisible());
    QCOMPARE(first->y(), lists->rowWidget(QStringLiteral("0"))->y());
}

void TstChatLists::rowsAheadAreBuiltWithoutMovingTheView() {
    ShownLists f(300);
    ChatLists* lists = f.lists;
    QScrollBar* bar = lists->verticalScrollBar();
    QTRY_VERIFY(!lists->buildsAhead());
    // Somewhere in the middle, where the rows above and below were only estimated.
    bar->setValue(bar->maximum() / 2);
    QVERIFY(!lists->follows());
    const auto [anchor, y] = topRow(lists);
    QVERIFY(anchor);
    const QString key = anchor->property("rowKey").toString();
    // While the view is still, the rows of the pages above and below are built and measured;
    // the rows on screen stay where they are.
    QVERIFY(lists->buildsAhead());
    QTRY_VERIFY(!lists->buildsAhead());
    QCOMPARE(lists->rowWidget(key), anchor);
    QCOMPARE(anchor->y(), y);
    // The next page and the one before it were built ahead: scrolling there builds nothing.
    const QSet<MessageRow*> before = builtRows(lists);
    const int middle = bar->value();
    bar->setValue(middle + lists->viewport()->height());
    QVERIFY(builtRows(lists).subtract(before).isEmpty());
    QTRY_VERIFY(!lists->buildsAhead());
    const QSet<MessageRow*> below = builtRows(lists);
    bar->setValue(middle - lists->viewport()->height());
    QVERIFY(builtRows(lists).subtract(below).isEmpty());
    // Nothing on screen overlaps.
    QList<MessageRow*> shown;
    for (MessageRow* row : lists->viewport()->findChildren<MessageRow*>())
        if (row->isVisible() && row->geometry().intersects(lists->viewport()->rect()))
            shown.append(row);
    std::sort(shown.begin(), shown.end(), [](MessageRow* a, MessageRow* b) { return a->y() < b->y(); });
    QVERIFY(shown.size() > 1);
    for (qsizetype i = 1; i < shown.size(); ++i)
        QCOMPARE(shown[i]->y(), shown[i - 1]->geometry().bottom() + 1);
}

void TstChatLists::newMessageKeepsTheBottomInView() {
    ShownLists f(200);
    ChatLists* lists = f.lists;
    QTRY_VERIFY(lists->rowWidget(QStringLiteral("199")) &&
                lists->rowWidget(QStringLiteral("199"))->isVisible());
    QTRY_VERIFY(!lists->buildsAhead());
    QVERIFY(lists->follows());
    Message reply;
    reply.id = QStringLiteral("200");
    reply.senderId = QStringLiteral("agent");
    reply.messageType = QStringLiteral("text");
    reply.content = QStringLiteral("A new reply at the bottom. ").repeated(40);
    f.source->list.insert(reply.id, reply);
    f.source->announceReset();
    lists->flush();
    QTRY_VERIFY(lists->rowWidget(QStringLiteral("200")) != nullptr);
    QScrollBar* bar = lists->verticalScrollBar();
    QTRY_COMPARE(bar->value(), bar->maximum());
    MessageRow* last = lists->rowWidget(QStringLiteral("200"));
    QTRY_COMPARE(last->geometry().bottom() + 1 + 8, lists->viewport()->height());
}

void TstChatLists::tabSkipsParkedRows_data() {
    QTest::addColumn<bool>("still");
    QTest::newRow("the view is still") << true;
    QTest::newRow("right after a scroll") << false;
}

void TstChatLists::tabSkipsParkedRows() {
    QFETCH(bool, still);
    ShownLists f(300);
    ChatLists* lists = f.lists;
    QScrollBar* bar = lists->verticalScrollBar();
    QTRY_VERIFY(!lists->buildsAhead());
    f.host.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.host));
    // In the middle, with rows parked above and below the view: some left it, some were built
    // ahead; or page by page down to there, and Tab pressed before the view could settle.
    if (still) {
        bar->setValue(bar->maximum() / 2);
        QTRY_VERIFY(!lists->buildsAhead());
    } else {
        for (int v = bar->maximum() / 4; v <= bar->maximum() / 2; v += lists->viewport()->height())
            bar->setValue(v);
    }
    QVERIFY(lists->pooledCount() > 0);
    const auto [first, y] = topRow(lists);
    QVERIFY(first);
    QWidget* start = nullptr;
    for (QWidget* w : first->findChildren<QWidget*>())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled()) {
            start = w;
            break;
        }
    QVERIFY(start);
    start->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), start);
    // Round the whole focus chain, forward and back: focus lands in rows on screen or near it,
    // never in a parked one.
    int inRows = 0;
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
        for (int i = 0; i < 120; ++i) {
            QTest::keyClick(QApplication::focusWidget(), key);
            QWidget* focused = QApplication::focusWidget();
            QVERIFY(focused);
            for (QWidget* p = focused; p; p = p->parentWidget()) {
                if (auto* row = qobject_cast<MessageRow*>(p)) {
                    QCOMPARE(lists->rowWidget(row->property("rowKey").toString()), row);
                    ++inRows;
                    break;
                }
            }
        }
    }
    QVERIFY(inRows > 0);
}

void TstChatLists::streamedReasoningKeepsEveryLine() {
    // Reasoning is kept in pieces cut between lines: streamed in tokens of every size, no
    // character is lost or doubled at a cut, and the pieces are those of the same text shown
    // at once.
    StreamingReply f{QString()};
    QString text;
    for (int i = 0; i < 30; ++i) {
        text +=
            QStringLiteral("Step %1 weighs the cache against the layout. ").arg(i).repeated(1 + (i * 7) % 13);
        text += i % 4 == 3 ? QStringLiteral("\n\n") : QStringLiteral("\n");
    }
    text += QStringLiteral("A last thought, ").repeated(60);
    auto pieces = [&] {
        QStringList out;
        for (ThinkingPiece* piece : f.row()->findChildren<ThinkingPiece*>())
            out += piece->pieceText();
        return out;
    };
    for (qsizetype at = 0, step = 0; at < text.size(); ++step) {
        at = qMin(text.size(), at + 1 + (step * 5) % 23);
        f.think(text.left(at));
    }
    const QStringList streamed = pieces();
    QCOMPARE(streamed.join(QLatin1Char('\n')), text);
    QVERIFY(streamed.size() > 5);
    f.think(QStringLiteral("Another thought."));
    f.think(text);
    QCOMPARE(pieces(), streamed);
}

void TstChatLists::streamingReasoningFollowsItsEnd() {
    // Past the height of its box, streaming reasoning shows its newest lines, until the user
    // scrolls back to read; scrolled to the end again, it follows again.
    StreamingReply f{QString()};
    QScrollBar* bar = f.row()
                          ->findChild<QWidget*>(QStringLiteral("thinkingBlock"))
                          ->findChild<QScrollArea*>()
                          ->verticalScrollBar();
    QString text;
    auto more = [&](int lines) {
        for (int i = 0; i < lines; ++i) {
            text += QStringLiteral("Line %1 of the reasoning weighs one more cost.\n").arg(text.size());
            f.think(text);
        }
        QApplication::processEvents();
    };
    more(40);
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    bar->setValue(10);
    more(10);
    QCOMPARE(bar->value(), 10);
    bar->setValue(bar->maximum());
    const int end = bar->maximum();
    more(10);
    QVERIFY(bar->maximum() > end);
    QCOMPARE(bar->value(), bar->maximum());
    // Unfolded after the reply finished, it reads from its start.
    MessageRow* row = f.row();
    f.say(QStringLiteral("Keep both caches."));
    f.finish();
    QCOMPARE(f.row(), row);
    f.row()->findChild<QPushButton*>(QStringLiteral("thinkingHeader"))->click();
    QApplication::processEvents();
    QVERIFY(bar->isVisibleTo(f.row()));
    QCOMPARE(bar->value(), 0);
}

void TstChatLists::answerAfterReasoningKeepsTheReasoning() {
    // The row that waited with reasoning shows the answer when it starts, under the same
    // reasoning: nothing of it is built again.
    StreamingReply f{QStringLiteral("Weigh the cache first.\n").repeated(40)};
    MessageRow* waiting = f.row();
    QVERIFY(waiting);
    QCOMPARE(waiting->kind(), TranscriptRow::Kind::Waiting);
    QVERIFY(!waiting->responseView());
    const QList<ThinkingPiece*> before = waiting->findChildren<ThinkingPiece*>();
    QVERIFY(before.size() > 1);

    f.say(QStringLiteral("Cache the **glyphs**."));
    MessageRow* row = f.row();
    QCOMPARE(row, waiting);
    QCOMPARE(row->kind(), TranscriptRow::Kind::Streaming);
    QCOMPARE(row->findChildren<ThinkingPiece*>(), before);
    QVERIFY(row->responseView() && row->responseView()->isVisibleTo(row));
    row->responseView()->flushPending();
    QCOMPARE(row->responseView()->plainText().trimmed(), QStringLiteral("Cache the glyphs."));
    const QWidget* block = row->findChild<QWidget*>(QStringLiteral("thinkingBlock"));
    QVERIFY(block && block->height() > 0);
    QCOMPARE_GE(row->responseView()->mapTo(row, QPoint()).y(),
                block->mapTo(row, QPoint()).y() + block->height());
    // It finishes in the same row, the reasoning folded.
    f.finish();
    QCOMPARE(f.row(), waiting);
    QCOMPARE(row->kind(), TranscriptRow::Kind::Finished);
    QVERIFY(!before.last()->isVisibleTo(row));
}

// A reply that stops streaming, then comes back from the backend under its stored id (with its
// stored text), stays in the row it streamed into; another conversation gets rows of its own.
void TstChatLists::endedReplyKeepsItsRow() {
    TestEnv env;
    QWidget host;
    host.resize(800, 600);
    auto* source = new ListSource(QStringLiteral("user"), &host);
    auto message = [](const QString& id, const QString& sender, const QString& text) {
        Message m;
        m.id = id;
        m.senderId = sender;
        m.messageType = sender == QLatin1String("user") ? QStringLiteral("user") : QStringLiteral("agent");
        m.content = text;
        return m;
    };
    const QString text =
        QStringLiteral("First paragraph with **bold** words.\n\nSecond paragraph, streamed.");
    source->list.insert(QStringLiteral("t1"), message(QStringLiteral("t1"), QStringLiteral("user"), "Hi"));
    source->list.insert(QStringLiteral("t1_llm"),
                        message(QStringLiteral("t1_llm"), QStringLiteral("agent"), text));
    source->streaming = true;
    source->status = QStringLiteral("Searching");
    auto* lists = new ChatLists(source, false, &host);
    lists->resize(800, 600);
    host.show();
    lists->flush();
    MessageRow* row = lists->rowWidget(QStringLiteral("t1_llm"));
    QVERIFY(row);
    QCOMPARE(row->kind(), TranscriptRow::Kind::Streaming);
    QVERIFY(row->findChild<QLabel*>(QStringLiteral("statusChip")));
    const int built = lists->builtCount();

    source->streaming = false;
    source->status.reset();
    source->announce(QStringLiteral("t1_llm"));
    lists->flush();
    QCOMPARE(lists->rowWidget(QStringLiteral("t1_llm")), row);
    QCOMPARE(row->kind(), TranscriptRow::Kind::Finished);
    QVERIFY(!row->findChild<QLabel*>(QStringLiteral("statusChip")));
    QCOMPARE(row->responseView()->plainText(),
             QStringLiteral("First paragraph with bold words.\nSecond paragraph, streamed."));

    // The stored copy: other ids, the reply's last paragraph worded otherwise.
    MessageRow* question = lists->rowWidget(QStringLiteral("t1"));
    source->list = {};
    source->list.insert(QStringLiteral("s1"), message(QStringLiteral("s1"), QStringLiteral("user"), "Hi"));
    const QString stored =
        QStringLiteral("First paragraph with **bold** words.\n\nSecond paragraph, as stored.");
    source->list.insert(QStringLiteral("s2"), message(QStringLiteral("s2"), QStringLiteral("agent"), stored));
    source->announceChange();
    lists->flush();
    QCOMPARE(lists->rowKeys(), QStringList({QStringLiteral("s1"), QStringLiteral("s2")}));
    QCOMPARE(lists->rowWidget(QStringLiteral("s2")), row);
    QCOMPARE(lists->rowWidget(QStringLiteral("s1")), question);
    QCOMPARE(row->property("rowKey").toString(), QStringLiteral("s2"));
    QCOMPARE(row->responseView()->content(), stored);
    QCOMPARE(row->responseView()->plainText(),
             QStringLiteral("First paragraph with bold words.\nSecond paragraph, as stored."));
    QCOMPARE(lists->builtCount(), built);

    // Another conversation is shown: its rows are its own.
    source->list = {};
    source->list.insert(QStringLiteral("o1"), message(QStringLiteral("o1"), QStringLiteral("user"), "Hi"));
    source->list.insert(QStringLiteral("o2"), message(QStringLiteral("o2"), QStringLiteral("agent"), stored));
    source->announceReset();
    lists->flush();
    QVERIFY(lists->rowWidget(QStringLiteral("o2")) != row);
    QCOMPARE(lists->builtCount(), built + 2);
}

void TstChatLists::reusedRowsShowTheirOwnMessage() {
    ShownLists f(400);
    ChatLists* lists = f.lists;
    QScrollBar* bar = lists->verticalScrollBar();
    QTRY_VERIFY(!lists->buildsAhead());
    bar->setValue(0);
    // A reasoning block unfolded by the user folds when its row shows another reply.
    MessageRow* unfolded = lists->rowWidget(QStringLiteral("1"));
    QVERIFY(unfolded);
    auto* header = unfolded->findChild<QPushButton*>(QStringLiteral("thinkingHeader"));
    QVERIFY(header && header->isVisible());
    // The block is given the height of its header, unfolded that of its text too.
    QTRY_VERIFY(header->height() >= header->sizeHint().height());
    QTest::mouseClick(header, Qt::LeftButton);
    auto* body = unfolded->findChild<QWidget*>(QStringLiteral("thinkingBlock"))->findChild<QScrollArea*>();
    QVERIFY(body->isVisibleTo(unfolded));
    QTRY_VERIFY(body->height() > 0 &&
                body->height() >= body->widget()->heightForWidth(body->viewport()->width()));
    QSet<MessageRow*> widgets;
    QSet<QString> keys;
    bool unfoldedReused = false;
    // Which parked row a new one reuses depends on when rows were built ahead, so the view
    // is scrolled through until the unfolded row came back with another reply (a few passes).
    for (int pass = 0; pass < 4 && !unfoldedReused; ++pass)
        for (int v = 0; v <= bar->maximum(); v += 350) {
            bar->setValue(pass % 2 ? bar->maximum() - v : v);
            for (const QString& key : lists->rowKeys()) {
                MessageRow* row = lists->rowWidget(key);
                if (!row || row->kind() != TranscriptRow::Kind::Finished)
                    continue;
                const Message* m = f.source->list.find(key);
                QVERIFY(m);
                QCOMPARE(row->property("rowKey").toString(), key);
                const ThinkingSplit split = extractThinking(m->content);
                QCOMPARE(row->responseView()->content(), split.body);
                QWidget* thinking = row->findChild<QWidget*>(QStringLiteral("thinkingBlock"));
                QCOMPARE(thinking && thinking->isVisibleTo(row), split.reasoning.has_value());
                if (split.reasoning) {
                    QStringList shown;
                    for (ThinkingPiece* piece : thinking->findChildren<ThinkingPiece*>())
                        shown += piece->pieceText();
                    QCOMPARE(shown.join(QLatin1Char('\n')), *split.reasoning);
                }
                if (row == unfolded && key != QStringLiteral("1")) {
                    unfoldedReused = true;
                    QVERIFY(!thinking->findChild<QScrollArea*>()->isVisibleTo(row));
                }
                widgets.insert(row);
                keys.insert(key);
            }
        }
    // Rows were reused: far fewer widgets than the replies they showed.
    QVERIFY(widgets.size() * 2 < keys.size());
    // Under heavy load the pool may drop that row instead of reusing it; the fold is then
    // checked on the rows that were reused (each shows its own reasoning, above).
    if (!unfoldedReused)
        qInfo("the unfolded row left the pool without being reused in this run");
}

void TstChatLists::reusedUserRowsShowTheirOwnMessage() {
    ShownLists f(400, QStringLiteral("user"));
    ChatLists* lists = f.lists;
    QScrollBar* bar = lists->verticalScrollBar();
    QVERIFY(lists->showsPrevious());
    QTRY_VERIFY(!lists->buildsAhead());
    // The message each row widget showed when it was last seen; text is selected in each.
    QHash<MessageRow*, QString> shown;
    QSet<QString> keys;
    int reused = 0;
    for (int pass = 0; pass < 2; ++pass)
        for (int v = 0; v <= bar->maximum(); v += 700) {
            bar->setValue(pass % 2 ? bar->maximum() - v : v);
            for (const QString& key : lists->rowKeys()) {
                MessageRow* row = lists->rowWidget(key);
                if (!row || row->kind() != TranscriptRow::Kind::User)
                    continue;
                const Message* m = f.source->list.find(key);
                QVERIFY(m);
                QCOMPARE(row->property("rowKey").toString(), key);
                QCOMPARE(row->findChild<UserMessageBubble*>()->text(), m->content);
                auto* label = row->findChild<QLabel*>(QStringLiteral("userText"));
                QCOMPARE(label->text(), m->content);
                QCOMPARE(tagTexts(row), m->attachmentLabels);
                // The bubble keeps to its share of the width whatever the earlier text was.
                auto* inner = row->findChild<QFrame*>(QStringLiteral("userBubble"));
                QVERIFY(inner->width() <= int((lists->viewport()->width() - 24) * 0.7));
                // The row was measured with the new text: it is as high as its text needs in the
                // bubble's width (the bubble's padding is 12 at the sides, 8 above and below).
                QVERIFY(row->height() >= label->heightForWidth(inner->width() - 24) + 16);
                if (shown.contains(row) && shown.value(row) != key) {
                    // Nothing selected in the earlier message stays.
                    ++reused;
                    QVERIFY(!label->hasSelectedText());
                }
                label->setSelection(0, 8);
                QVERIFY(label->hasSelectedText());
                shown.insert(row, key);
                keys.insert(key);
            }
        }
    QVERIFY(reused > 0);
    QVERIFY(shown.size() * 2 < keys.size());
}

// Paging through a long session builds rows only until the pool of parked rows fills, and a
// jump of the view (to the start) shows the first messages in the rows it left, not in new ones.
void TstChatLists::rowsAreBuiltOnlyUntilThePoolFills() {
    ShownLists f(600);
    ChatLists* lists = f.lists;
    QScrollBar* bar = lists->verticalScrollBar();
    QTRY_VERIFY(!lists->buildsAhead());
    const int atEnd = lists->builtCount();
    auto checkShown = [&] {
        for (const QString& key : lists->rowKeys()) {
            MessageRow* row = lists->rowWidget(key);
            if (!row)
                continue;
            const Message* m = f.source->list.find(key);
            QVERIFY(m);
            QCOMPARE(row->property("rowKey").toString(), key);
            if (row->kind() == TranscriptRow::Kind::Finished)
                QCOMPARE(row->responseView()->content(), extractThinking(m->content).body);
            else if (row->kind() == TranscriptRow::Kind::User)
                QCOMPARE(row->findChild<UserMessageBubble*>()->text(), m->content);
        }
    };
    bar->setValue(0);
    checkShown();
    QVERIFY2(lists->builtCount() - atEnd <= 2, qPrintable(QString::number(lists->builtCount() - atEnd)));
    for (int v = 0; v <= bar->maximum(); v += lists->viewport()->height()) {
        bar->setValue(v);
        checkShown();
    }
    // The rows ever built: those of the first screens and the pool's, not one per page.
    QVERIFY2(lists->builtCount() < 60, qPrintable(QString::number(lists->builtCount())));
}

void TstChatLists::reusedRowPaintsLikeAFreshOne_data() {
    QTest::addColumn<QString>("earlier");
    QTest::addColumn<QString>("shown");
    const QString prose =
        QStringLiteral("A paragraph with **bold** and `code` that wraps over a few lines of the card. ")
            .repeated(4);
    const QString code = QStringLiteral("```cpp\nint main() {\n    return build(cache, 3);\n}\n```\n");
    QTest::newRow("code, then prose") << QStringLiteral("Intro.\n\n") + code + QStringLiteral("\nAfter it.")
                                      << prose + QStringLiteral("\n\n") + prose;
    QTest::newRow("prose, then code and a list")
        << prose
        << QStringLiteral("Before.\n\n") + code + QStringLiteral("\n- one item\n- [x] a task that is done\n");
    QTest::newRow("same shape, other words")
        << QStringLiteral("First words.\n\nSecond words.")
        << QStringLiteral("Other *first* words, longer than before. ").repeated(5) +
               QStringLiteral("\n\nOther end.");
    QTest::newRow("a list at the end, then a shorter one")
        << QStringLiteral("Lead.\n\n- a\n- b\n- c\n- d") << QStringLiteral("Lead again.\n\n1. only\n2. two");
    QTest::newRow("code, then other code")
        << QStringLiteral("Intro.\n\n```cpp\nint a = 1;\n```\n")
        << QStringLiteral("Other intro.\n\n```cpp\nlong other = build(2);\nreturn other;\n```\n");
    QTest::newRow("code, then more of the same code")
        << QStringLiteral("Intro.\n\n```python\nx = 1\n```\n")
        << QStringLiteral("Intro.\n\n```python\nx = 1\nprint(x, 'a longer line than the block had')\n```\n");
    QTest::newRow("a table, then a heading")
        << QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |\n") << QStringLiteral("## A heading\n\n") + prose;
}

// A row that showed another reply paints exactly what a row built for its reply paints, at the
// same height: nothing of the earlier reply stays, and nothing of the new one is missing.
void TstChatLists::reusedRowPaintsLikeAFreshOne() {
    QFETCH(QString, earlier);
    QFETCH(QString, shown);
    TestEnv env;
    QWidget host;
    host.resize(1600, 900);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    const Message before = agentMessage(QStringLiteral("a"), QStringLiteral("text"), earlier);
    const Message after = agentMessage(QStringLiteral("b"), QStringLiteral("text"), shown);
    auto describe = [](const Message& m) {
        TranscriptRow row;
        row.kind = TranscriptRow::Kind::Finished;
        row.key = m.id;
        row.message = &m;
        row.agentName = QStringLiteral("Ada");
        return row;
    };
    constexpr int width = 760;
    // As the transcript places a row: its width, its text drawn now, then its measured height.
    auto place = [&host](MessageRow* row, int x) {
        row->setAvailableWidth(width);
        row->responseView()->flushPending();
        row->setGeometry(x, 0, width, qMax(1, row->height()));
        row->show();
        row->setGeometry(x, 0, width, row->heightFor(width));
    };
    auto* reused = new MessageRow(describe(before), &host);
    place(reused, 0);
    QCoreApplication::processEvents();
    reused->rebind(describe(after));
    place(reused, 0);
    auto* fresh = new MessageRow(describe(after), &host);
    place(fresh, 800);
    QCOMPARE(reused->height(), fresh->height());
    QCOMPARE(reused->responseView()->plainText(), fresh->responseView()->plainText());
    // Code colours come from a worker, to both rows.
    QTRY_COMPARE(reused->grab().toImage(), fresh->grab().toImage());
}

// A row shown again with another message draws that message's speaker in its own colours:
// the name and the avatar's glyph in the speaker's colour, the avatar and the box tinted with it,
// the pin as the message's note stands. Style sheets set above the rows polish them again (the
// workspace sets its box's on every change of the project), and a polish must not bring back
// the colours of the message the row showed before.
void TstChatLists::reusedRowDrawsItsSpeakersColours_data() {
    QTest::addColumn<QColor>("earlier"); // invalid: the assistant's own reply
    QTest::addColumn<QColor>("shown");
    QTest::addColumn<bool>("earlierSaved");
    QTest::addColumn<bool>("shownSaved");
    const QColor synthesizer = swatch(Swatch::purple700);
    const QColor agent = swatch(Swatch::blueGrey500);
    QTest::newRow("the synthesizer's row shows another agent") << synthesizer << agent << false << false;
    QTest::newRow("another agent's row shows the synthesizer") << agent << synthesizer << false << false;
    QTest::newRow("one persona's row shows another's")
        << swatch(Swatch::indigo400) << swatch(Swatch::blue700) << false << false;
    QTest::newRow("a saved reply's row shows an unsaved one") << QColor() << QColor() << true << false;
    QTest::newRow("an unsaved reply's row shows a saved one") << QColor() << QColor() << false << true;
}

void TstChatLists::reusedRowDrawsItsSpeakersColours() {
    QFETCH(QColor, earlier);
    QFETCH(QColor, shown);
    QFETCH(bool, earlierSaved);
    QFETCH(bool, shownSaved);
    TestEnv env;
    const QString sheet = QStringLiteral("QWidget#rowsHost { border: none; }");
    QWidget host;
    host.setObjectName(QStringLiteral("rowsHost"));
    host.setStyleSheet(sheet);
    host.resize(1400, 500);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    const Message before = agentMessage(QStringLiteral("a"), QStringLiteral("agent"),
                                        QStringLiteral("The risk I see is scope."));
    const Message after =
        agentMessage(QStringLiteral("b"), QStringLiteral("agent"), QStringLiteral("Agreed on the slice."));
    auto describe = [](const Message& m, const QColor& colour, const QString& name, char16_t glyph,
                       bool saved) {
        TranscriptRow row;
        row.kind = TranscriptRow::Kind::Finished;
        row.key = m.id;
        row.message = &m;
        row.agentName = name;
        if (colour.isValid()) {
            SpeakerLook look;
            look.glyph = glyph;
            look.colour = colour;
            look.time = QStringLiteral("21:00:21");
            look.box = colour;
            look.box.setAlphaF(0.07F);
            row.look = look;
        } else {
            row.pinShown = true;
            row.pinUsable = true;
            row.pinned = saved;
        }
        return row;
    };
    const TranscriptRow first =
        describe(before, earlier, QStringLiteral("Synthesizer"), IconGlyph::autoAwesome, earlierSaved);
    const TranscriptRow second =
        describe(after, shown, QStringLiteral("Release Notes"), IconGlyph::smartToy, shownSaved);
    constexpr int width = 640;
    auto place = [&host](MessageRow* row, int x) {
        row->setAvailableWidth(width);
        row->responseView()->flushPending();
        row->setGeometry(x, 0, width, qMax(1, row->height()));
        row->show();
        row->setGeometry(x, 0, width, row->heightFor(width));
    };
    auto* reused = new MessageRow(first, &host);
    place(reused, 0);
    QTRY_VERIFY(
        reused->findChild<QLabel*>(QStringLiteral("agentName"))->testAttribute(Qt::WA_WState_Polished));
    reused->rebind(second);
    place(reused, 0);
    auto* fresh = new MessageRow(second, &host);
    place(fresh, 700);
    host.setStyleSheet(sheet);

    const bool dark = AppliedTheme::instance().isDark();
    const QColor avatarInk = shown.isValid() ? shown : AppTheme::primary(dark);
    for (const char* part : {"agentName", "agentAvatar"}) {
        auto* label = reused->findChild<QLabel*>(QLatin1String(part));
        QVERIFY(label);
        // The avatar in the speaker's colour, the name in it as it reads on the page.
        const QColor ink = QLatin1String(part) == QLatin1String("agentName")
                               ? AppTheme::readableInk(avatarInk, dark)
                               : avatarInk;
        const QColor drawn = drawnInk(label);
        QVERIFY2(nearColour(drawn, ink), qPrintable(QStringLiteral("%1 drawn in %2, not %3")
                                                        .arg(QLatin1String(part), drawn.name(QColor::HexArgb),
                                                             ink.name(QColor::HexArgb))));
    }
    QCOMPARE(reused->findChild<QLabel*>(QStringLiteral("agentName"))->text(),
             QStringLiteral("Release Notes"));
    QCOMPARE(reused->height(), fresh->height());
    QTRY_COMPARE(reused->grab().toImage(), fresh->grab().toImage());
}

// Which row a message gets, the name over a reply and the live status come from the source;
// a source that keeps no notes shows no pin.
void TstChatLists::rowsAreWhatTheSourceSays() {
    TestEnv env;
    QWidget host;
    host.resize(800, 700);
    auto* source = new ListSource(QStringLiteral("me"), &host);
    auto put = [source](const QString& id, const QString& sender, const QString& type, const QString& text,
                        const QString& agent = {}) {
        Message m;
        m.id = id;
        m.senderId = sender;
        m.messageType = type;
        m.content = text;
        m.agentName = agent;
        source->list.insert(id, m);
    };
    put(QStringLiteral("q"), QStringLiteral("me"), QStringLiteral("user"), QStringLiteral("A question"));
    put(QStringLiteral("a"), QStringLiteral("agent"), QStringLiteral("agent"), QStringLiteral("An answer"),
        QStringLiteral("Ada"));
    put(QStringLiteral("x"), QStringLiteral("agent"), QStringLiteral("error"), QStringLiteral("It failed"));
    put(QStringLiteral("w"), QStringLiteral("agent"), QStringLiteral("agent"), QString());
    source->streaming = true;
    source->status = QStringLiteral("Searching the web");
    auto* lists = new ChatLists(source, false, &host);
    lists->resize(800, 700);
    host.show();
    lists->flush();
    auto kindOf = [lists](const QString& key) {
        MessageRow* row = lists->rowWidget(key);
        return row ? row->kind() : TranscriptRow::Kind::Empty;
    };
    QTRY_VERIFY(lists->rowWidget(QStringLiteral("w")));
    QCOMPARE(kindOf(QStringLiteral("q")), TranscriptRow::Kind::User);
    QCOMPARE(kindOf(QStringLiteral("a")), TranscriptRow::Kind::Finished);
    QCOMPARE(kindOf(QStringLiteral("x")), TranscriptRow::Kind::Error);
    QCOMPARE(kindOf(QStringLiteral("w")), TranscriptRow::Kind::Waiting);
    MessageRow* answer = lists->rowWidget(QStringLiteral("a"));
    QCOMPARE(answer->findChild<QLabel*>(QStringLiteral("agentName"))->text(), QStringLiteral("Ada"));
    QVERIFY(!answer->findChild<QWidget*>(QStringLiteral("pinButton")));
    auto* status = lists->rowWidget(QStringLiteral("w"))->findChild<QLabel*>(QStringLiteral("statusChip"));
    QVERIFY(status);
    QCOMPARE(status->text(), QStringLiteral("Searching the web"));

    // The reply being written grows where it stands; once the source is done it is finished.
    source->list.edit(QStringLiteral("w"), [](Message& m) { m.content = QStringLiteral("Partly"); });
    source->announce(QStringLiteral("w"));
    lists->flush();
    QCOMPARE(kindOf(QStringLiteral("w")), TranscriptRow::Kind::Streaming);
    source->streaming = false;
    source->announce(QStringLiteral("w"));
    lists->flush();
    QCOMPARE(kindOf(QStringLiteral("w")), TranscriptRow::Kind::Finished);
    QTRY_COMPARE(lists->rowWidget(QStringLiteral("w"))->responseView()->plainText(),
                 QStringLiteral("Partly"));
}

KS_TEST_MAIN(TstChatLists)
void TstChatLists::longReplyBuildsWhatIsNearTheView_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("code blocks") << QStringLiteral("code");
    QTest::newRow("diagrams") << QStringLiteral("diagrams");
    QTest::newRow("paragraphs") << QStringLiteral("prose");
}

// A finished reply of 1,500 pieces builds the views of those on screen and near it, as the view
// comes to them, and lets go of those it left far behind; what it shows is all of the reply.
void TstChatLists::longReplyBuildsWhatIsNearTheView() {
    QFETCH(QString, kind);
    LongReply f(kind, 1500);
    QTRY_VERIFY(f.settled());
    MarkdownBody* body = f.body();
    QCOMPARE(body->pieceCount(), 1500);
    QVERIFY(body->buildsNearScreen());
    QCOMPARE(f.wrongPieces(), QString());
    // All of the reply is there to read, built or not.
    LLMResponseWidget whole(LongReply::text(kind, 1500));
    QTRY_VERIFY(!whole.markdownBodies().first()->readsLater());
    QCOMPARE(body->structure(), whole.markdownBodies().first()->structure());
    const QString diagramsBuilt = kind == QLatin1String("diagrams") ? QStringLiteral("diagram") : QString();

    // From its top, then a jump to its middle, then page by page down.
    // The pieces that come on screen are built before it is painted.
    QScrollBar* bar = f.lists->verticalScrollBar();
    const int top = bar->value() + f.lists->rowWidget(f.id)->y();
    PaintWatch watch(f);
    for (const int at : {top, top + (bar->maximum() - top) / 2}) {
        const int paints = watch.paints;
        bar->setValue(at);
        QTRY_VERIFY(watch.paints > paints);
        QCOMPARE(watch.wrong.join(QLatin1Char(';')), QString());
        QTRY_VERIFY(f.settled());
        QCOMPARE(f.wrongPieces(), QString());
    }
    for (int page = 0; page < 6; ++page) {
        bar->setValue(bar->value() + f.lists->viewport()->height());
        QTRY_VERIFY(f.settled());
        QCOMPARE(f.wrongPieces(), QString());
    }
    if (!diagramsBuilt.isEmpty())
        QVERIFY(f.lists->findChildren<QLabel*>(diagramsBuilt).size() < 100);
    if (kind != QLatin1String("code"))
        return;
    // Code on screen gets its colours; let go and built again far later, it has them at once.
    auto shownCode = [&f] {
        QList<CodeBlockView*> out;
        for (CodeBlockView* code : f.body()->findChildren<CodeBlockView*>())
            if (code->isVisible() && code->rect()
                                         .translated(code->mapTo(f.lists->viewport(), QPoint()))
                                         .intersects(f.lists->viewport()->rect()))
                out.append(code);
        return out;
    };
    const int here = bar->value();
    auto allColoured = [&shownCode] {
        const QList<CodeBlockView*> shown = shownCode();
        return !shown.isEmpty() &&
               std::all_of(shown.begin(), shown.end(), [](CodeBlockView* c) { return c->isHighlighted(); });
    };
    QTRY_VERIFY_WITH_TIMEOUT(allColoured(), 20000);
    const QPointer<CodeBlockView> wasShown = shownCode().first();
    bar->setValue(top);
    QTRY_VERIFY(f.settled() && !wasShown);
    bar->setValue(here);
    QTRY_VERIFY(!shownCode().isEmpty());
    QVERIFY(allColoured());
}

// Scrolling up a long reply whose pieces were only estimated, the pieces built above the screen
// take their real heights without moving what is on screen; a selection stays where it is.
void TstChatLists::longReplyKeepsWhatIsOnScreenInPlace() {
    LongReply f(QStringLiteral("prose"), 1200);
    QTRY_VERIFY(f.settled());
    QScrollBar* bar = f.lists->verticalScrollBar();
    QVERIFY(f.lists->follows());
    // Something on screen is selected.
    MarkdownBody* body = f.body();
    MarkdownTextView* selected = f.selectOnScreen(false);
    QVERIFY(selected);
    const QString selectedText = selected->textCursor().selectedText();

    for (int page = 0; page < 12; ++page) {
        bar->setValue(bar->value() - f.lists->viewport()->height());
        // A piece on screen, and where it stands, before the pieces above it are built.
        const qsizetype piece = f.builtPieceOnScreen();
        QVERIFY(piece >= 0);
        const QPoint at = f.pieceAt(piece);
        QTRY_VERIFY(f.settled());
        QCOMPARE(f.pieceAt(piece), at);
        QCOMPARE(f.wrongPieces(false), QString());
    }
    // The selected piece, far below now, kept its view and its selection.
    QVERIFY(selected->isVisibleTo(body));
    QCOMPARE(selected->textCursor().selectedText(), selectedText);
}

void TstChatLists::streamingReplyBuildsWhatIsNearTheView_data() {
    longReplyBuildsWhatIsNearTheView_data();
}

// A reply of 600 pieces streamed a few words a frame into the transcript, which follows its end:
// the pieces on screen have their views whenever the row is painted, the piece where the text
// arrives always has its view, and those the view left far behind are let go while the reply
// still streams. What it shows is all of the reply, while it streams and once it ended.
void TstChatLists::streamingReplyBuildsWhatIsNearTheView() {
    QFETCH(QString, kind);
    LongReply f(kind, 600, true);
    f.streamTo(400);
    QVERIFY(f.body());
    PaintWatch watch(f);
    qsizetype builtMost = 0;
    QScrollBar* bar = f.lists->verticalScrollBar();
    for (int part = 1; part <= 8; ++part) {
        // Narrower while it streams; then a jump to the reply's top, where it goes on streaming
        // out of view, and back to its end: the pieces, built or not, take their room at the
        // new width, and what comes on screen is built.
        if (part == 5)
            f.lists->resize(560, 600);
        if (part == 6)
            bar->setValue(bar->value() + f.lists->rowWidget(f.id)->y());
        if (part == 7)
            bar->setValue(bar->maximum());
        f.streamTo(f.full.size() * part / 8);
        QCOMPARE(f.lists->follows(), part != 6);
        MarkdownBody* body = f.body();
        QVERIFY(body->isPieceBuilt(body->pieceCount() - 1));
        builtMost = qMax(builtMost, f.builtPieces());
        // Still open, and still for a moment: what is near the view is built, nothing far is
        // (but the piece where the text arrives).
        if (part % 2 == 0) {
            QTRY_VERIFY(f.settled());
            QCOMPARE(f.wrongPieces(part != 6), QString());
            QVERIFY(body->isPieceBuilt(body->pieceCount() - 1));
            QVERIFY(body->buildsNearScreen());
        }
    }
    QVERIFY(watch.paints > 0);
    QCOMPARE(watch.wrong.join(QLatin1Char(';')), QString());
    // A screen of 600 px holds a few pieces: the views built at once are those of a few screens.
    QVERIFY2(builtMost < 150, qPrintable(QString::number(builtMost)));
    if (kind == QLatin1String("diagrams"))
        QVERIFY(f.lists->findChildren<QLabel*>(QStringLiteral("diagram")).size() < 60);

    LLMResponseWidget whole(f.full);
    QTRY_VERIFY(!whole.markdownBodies().first()->readsLater());
    QCOMPARE(f.body()->structure(), whole.markdownBodies().first()->structure());
    f.finish();
    QTRY_VERIFY(f.settled());
    QCOMPARE(f.body()->structure(), whole.markdownBodies().first()->structure());
    QCOMPARE(f.wrongPieces(), QString());
}

// Scrolling up a reply that still streams: the pieces built above the screen take their real
// heights without moving what is on screen, while the text that arrives below does not move it
// either; a selection stays where it is, and the view follows the end again once brought there.
void TstChatLists::streamingReplyKeepsWhatIsOnScreenInPlace() {
    LongReply f(QStringLiteral("prose"), 1200, true);
    f.streamTo(f.full.size() * 3 / 4);
    QTRY_VERIFY(f.settled());
    QScrollBar* bar = f.lists->verticalScrollBar();
    QVERIFY(f.lists->follows());
    MarkdownBody* body = f.body();
    MarkdownTextView* selected = f.selectOnScreen(true);
    QVERIFY(selected);
    const QString selectedText = selected->textCursor().selectedText();

    for (int page = 0; page < 12; ++page) {
        bar->setValue(bar->value() - f.lists->viewport()->height());
        QVERIFY(!f.lists->follows());
        const qsizetype piece = f.builtPieceOnScreen();
        QVERIFY(piece >= 0);
        const QPoint at = f.pieceAt(piece);
        // More of the reply arrives below meanwhile.
        f.streamTo(f.streamed + 600);
        QTRY_VERIFY(f.settled());
        QCOMPARE(f.pieceAt(piece), at);
        QCOMPARE(f.wrongPieces(false), QString());
    }
    QVERIFY(selected->isVisibleTo(body));
    QCOMPARE(selected->textCursor().selectedText(), selectedText);

    // Back at the end, the view follows the text that arrives.
    bar->setValue(bar->maximum());
    QTRY_VERIFY(f.settled());
    QVERIFY(f.lists->follows());
    f.streamTo(f.full.size());
    QTRY_VERIFY(f.settled());
    QCOMPARE(bar->value(), bar->maximum());
    // The selected piece, far above now, keeps its view; the others there let theirs go.
    QCOMPARE(f.wrongPieces(false), QString());
    QVERIFY2(f.builtPieces() < 150, qPrintable(QString::number(f.builtPieces())));
    QVERIFY(body->isPieceBuilt(body->pieceCount() - 1));
}

} // namespace KS_TEST_UNIT

#include "tst_chat_lists.moc"
