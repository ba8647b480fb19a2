#include "chat/chat_transcript_source.h"
#include "chat_screen_host.h"
#include "support/test_env.h"
#include "support/window_pictures.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "transcript/chat_lists.h"
#include "transcript/llm_response_widget.h"
#include "transcript/message_row.h"
#include "ui/grow_in_place.h"
#include "widgets/markdown_text_view.h"

#include <QApplication>
#include <QFrame>
#include <QGraphicsEffect>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <QWindow>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

// The start of a reply that is still streaming, under a question, in a transcript the size of
// the docked panel's.
const QString kReplyId = QStringLiteral("1");
const QString kReplyStart = QStringLiteral("Here it is.\n\n");

// A transcript whose last row is a reply still streaming, shown; its row once it is built (null
// when it never is).
struct StreamingReply {
    ChatLists* lists = nullptr;
    MessageRow* row = nullptr;
};

StreamingReply showStreamingReply(ChatScreenHost& host) {
    auto repo = host.chat->getStateRepo();
    Message question;
    question.id = QStringLiteral("0");
    question.senderId = QStringLiteral("nobody");
    question.messageType = QStringLiteral("text");
    question.content = QStringLiteral("Tell me everything about caches.");
    repo->messages.insert(question.id, question);
    Message reply;
    reply.id = kReplyId;
    reply.senderId = QStringLiteral("agent");
    reply.messageType = QStringLiteral("text");
    reply.content = kReplyStart;
    repo->messages.insert(reply.id, reply);
    repo->isSending = true;
    host.chat->reloadState();
    auto* lists =
        new ChatLists(new ChatTranscriptSource(host.chat, QStringLiteral("nobody"), &host), false, &host);
    lists->resize(700, 420);
    host.resize(700, 420);
    host.show();
    if (!QTest::qWaitForWindowExposed(&host))
        return {lists, nullptr};
    lists->flush();
    if (!QTest::qWaitFor([lists] { return lists->rowWidget(kReplyId) != nullptr; }))
        return {lists, nullptr};
    return {lists, lists->rowWidget(kReplyId)};
}

// Counts the frames in which the streaming row was painted over most of the transcript.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(int viewHeight) : m_viewHeight(viewHeight) {}
    int frames = 0;
    int wholeRepaints = 0;
    // Off while the test paints the window anew itself to compare.
    bool counting = true;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && counting) {
            ++frames;
            if (static_cast<QPaintEvent*>(event)->region().boundingRect().height() > m_viewHeight * 3 / 4)
                ++wholeRepaints;
        }
        return false;
    }

private:
    int m_viewHeight;
};

// A reply of headings, paragraphs, a list, a table and code that streams in small tokens.
QStringList replyTokens() {
    QString text;
    for (int section = 0; section < 4; ++section) {
        text += QStringLiteral("## Part %1\n\n").arg(section);
        text +=
            QStringLiteral("Words that keep arriving with **bold text** and `code` in them. ").repeated(7) +
            QStringLiteral("\n\n");
        text += QStringLiteral("- a list item that wraps onto a second line when the row is narrow enough\n"
                               "- [x] a finished task\n\n");
        if (section == 1)
            text += QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |\n\n");
        if (section == 2)
            text += QStringLiteral("```python\ndef f(x):\n    return x * 2\n\nprint(f(3))\n```\n\n");
    }
    QStringList out;
    for (qsizetype i = 0; i < text.size(); i += 5)
        out << text.mid(i, 5);
    return out;
}

} // namespace

class TstStreamingReplyPaint : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void copiedRowsLookPainted_data();
    void copiedRowsLookPainted();
    void earlierPartsStayPutAsPartsArrive();
    void backdropIsWhatShowsThrough();
};

void TstStreamingReplyPaint::copiedRowsLookPainted_data() {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("selection");
    QTest::newRow("light") << false << false;
    QTest::newRow("dark") << true << false;
    QTest::newRow("light, with a selection above") << false << true;
}

// While a reply streams at the bottom of the transcript, what moved up is copied on screen and
// only what is new is painted: at every step the window shows exactly what painting it anew
// shows, and most frames paint far less than the transcript's height.
void TstStreamingReplyPaint::copiedRowsLookPainted() {
    QFETCH(bool, dark);
    QFETCH(bool, selection);
    TestEnv env;
    AppliedTheme::instance().apply(AppTheme::build(dark, 1000));
    ChatScreenHost host;
    auto repo = host.chat->getStateRepo();
    const auto [lists, row] = showStreamingReply(host);
    QVERIFY(row);
    QVERIFY(row->backdrop().isValid());
    // The agent's name pulses while the reply streams: held still, two pictures can match.
    for (QWidget* w : row->findChildren<QWidget*>())
        if (w->graphicsEffect())
            w->graphicsEffect()->setEnabled(false);
    PaintWatch watch(lists->viewport()->height());
    row->installEventFilter(&watch);

    QString soFar = kReplyStart;
    const QStringList tokens = replyTokens();
    bool selected = false;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        soFar += tokens[i];
        repo->messages.edit(kReplyId, [&](Message& m) { m.content = soFar; });
        host.chat->reloadState();
        lists->flush();
        QCoreApplication::processEvents();
        if (selection && !selected && i > tokens.size() / 3) {
            // Text selected in a finished paragraph moves up with the rest.
            MarkdownTextView* view = nullptr;
            for (MarkdownTextView* v : row->findChildren<MarkdownTextView*>())
                if (!view && v->document()->characterCount() > 40)
                    view = v;
            QVERIFY(view);
            view->settle();
            QTextCursor cursor(view->document());
            cursor.setPosition(2);
            cursor.setPosition(30, QTextCursor::KeepAnchor);
            view->setTextCursor(cursor);
            selected = true;
        }
        if (i % 23 == 22 || i == tokens.size() - 1) {
            // A repaint may still be on its way (a highlight from the worker, the next frame of
            // the clock); a strip left stale by a copy never mends itself, so waiting is fair.
            watch.counting = false;
            QTRY_COMPARE(onScreen(host), painted(host));
            watch.counting = true;
        }
    }
    QVERIFY(lists->follows());
    QScrollBar* bar = lists->verticalScrollBar();
    QVERIFY(bar->maximum() > 200); // the reply really outgrew the view and moved up
    QVERIFY(watch.frames > 50);
    // Frames repaint only the strip that changed, also those in which the reply grows a line
    // and the rows move up, and those in which a new block of the reply (a paragraph, a list,
    // a code block: a view of its own) arrives below the others. About one frame in fifty
    // still repaints it all when a loaded machine runs the frames late; painting rows anew as
    // they move up is one in ten.
    QVERIFY2(watch.wholeRepaints * 20 < watch.frames,
             qPrintable(QStringLiteral("%1 of %2 frames painted the whole row")
                            .arg(watch.wholeRepaints)
                            .arg(watch.frames)));
    AppliedTheme::instance().apply(AppTheme::build(false, 1000));
}

// Counts the times a widget was moved or resized.
class PlaceWatch : public QObject {
public:
    int changes = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move)
            ++changes;
        return false;
    }
};

// A long reply is kept in groups of parts; while new parts (paragraphs) arrive at its end, the
// groups above keep their place and size: none is squeezed into the old height of the reply
// and stretched back, which would lay out and paint every part of them again.
void TstStreamingReplyPaint::earlierPartsStayPutAsPartsArrive() {
    TestEnv env;
    ChatScreenHost host;
    auto repo = host.chat->getStateRepo();
    const auto [lists, row] = showStreamingReply(host);
    QVERIFY(row);

    QString soFar = kReplyStart;
    auto stream = [&](int paragraphs) {
        for (int p = 0; p < paragraphs; ++p) {
            const QString paragraph =
                QStringLiteral("Paragraph %1 keeps arriving word by word with `code` in it. ")
                    .arg(p)
                    .repeated(3) +
                QStringLiteral("\n\n");
            for (qsizetype i = 0; i < paragraph.size(); i += 7) {
                soFar += paragraph.mid(i, 7);
                repo->messages.edit(kReplyId, [&](Message& m) { m.content = soFar; });
                host.chat->reloadState();
                lists->flush();
                QCoreApplication::processEvents();
            }
        }
    };
    stream(36);
    const QList<QWidget*> groups = row->findChildren<QWidget*>(QStringLiteral("mdGroup"));
    QVERIFY(groups.size() >= 3);
    PlaceWatch watch;
    for (QWidget* group : groups.first(groups.size() - 1))
        group->installEventFilter(&watch);
    stream(20);
    QVERIFY(row->findChildren<QWidget*>(QStringLiteral("mdGroup")).size() > groups.size());
    QCOMPARE(watch.changes, 0);
}

// A row paints the colour of the nearest widget behind it that paints one, and nothing when that
// is not one plain colour.
void TstStreamingReplyPaint::backdropIsWhatShowsThrough() {
    QWidget window;
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(0x20, 0x30, 0x40));
    window.setPalette(palette);
    auto* plain = new QWidget(&window);
    auto* inPlain = new QWidget(plain);
    QCOMPARE(GrowInPlace::backdropColor(inPlain), QColor(0x20, 0x30, 0x40));

    auto* styled = new QFrame(&window);
    styled->setStyleSheet(QStringLiteral("QFrame { background: #123456; }"));
    auto* inStyled = new QWidget(styled);
    window.show();
    styled->ensurePolished();
    QCOMPARE(GrowInPlace::backdropColor(inStyled), QColor(0x12, 0x34, 0x56));

    auto* clear = new QFrame(&window);
    clear->setStyleSheet(QStringLiteral("QFrame { background: transparent; border: 1px solid red; }"));
    clear->ensurePolished();
    QVERIFY(!GrowInPlace::backdropColor(new QWidget(clear)).isValid());

    QWidget seeThrough;
    seeThrough.setAttribute(Qt::WA_TranslucentBackground);
    QVERIFY(!GrowInPlace::backdropColor(new QWidget(&seeThrough)).isValid());
}

KS_TEST_MAIN(TstStreamingReplyPaint)
} // namespace KS_TEST_UNIT

#include "tst_streaming_reply_paint.moc"
