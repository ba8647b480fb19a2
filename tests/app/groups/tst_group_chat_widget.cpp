#include "groups_state/board_meeting_cubit.h"
#include "groups/group_chat_widget.h"
#include "support/test_env.h"
#include "transcript/chat_lists.h"
#include "transcript/llm_response_widget.h"
#include "transcript/message_row.h"

#include <QLabel>
#include <QScrollBar>
#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

BoardMessage said(const QString& role, const QString& label, int round, const QString& content) {
    BoardMessage m;
    m.role = role;
    m.roleLabel = label;
    m.round = round;
    m.content = content;
    return m;
}

BoardMeetingRunning running(const QString& id, QList<BoardMessage> transcript) {
    BoardMeeting meeting;
    meeting.meetingId = id;
    meeting.groupName = QStringLiteral("Launch board");
    meeting.topic = QStringLiteral("Pricing");
    meeting.transcript = std::move(transcript);
    return BoardMeetingRunning{meeting};
}

// The row at the top of the view and where it lies: what the reader is reading.
std::pair<QString, int> readingAt(ChatLists* lists) {
    for (const QString& key : lists->rowKeys()) {
        MessageRow* row = lists->rowWidget(key);
        if (row && row->isVisible() && row->geometry().bottom() > 0)
            return {key, row->geometry().top()};
    }
    return {};
}

QString speakerOf(MessageRow* row) {
    auto* name = row ? row->findChild<QLabel*>(QStringLiteral("agentName")) : nullptr;
    return name ? name->text() : QString();
}

} // namespace

class TstGroupChatWidget : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void showsWhatWasSaidThroughTheTranscript();
    void keepsTheReadersPlace();
};

// The meeting's entries are replies under their speakers' names; a poll that brings more adds
// rows and keeps the ones built; another meeting lists its own.
void TstGroupChatWidget::showsWhatWasSaidThroughTheTranscript() {
    TestEnv env;
    BoardMeetingCubit meetings;
    meetings.emitState(
        running(QStringLiteral("m-1"),
                {said(QStringLiteral("cfo"), QStringLiteral("CFO"), 1, QStringLiteral("Costs **first**.")),
                 said(QStringLiteral("cto"), QString(), 1, QStringLiteral("Then the stack."))}));
    GroupChatWidget view(
        meetings, [] {}, false);
    view.resize(700, 800);
    view.show();
    ChatLists* lists = view.transcript();
    QVERIFY(lists);
    lists->flush();
    QCOMPARE(lists->rowKeys(), (QStringList{QStringLiteral("entry-0"), QStringLiteral("entry-1")}));
    MessageRow* first = lists->rowWidget(QStringLiteral("entry-0"));
    QTRY_VERIFY(first && lists->rowWidget(QStringLiteral("entry-1")));
    QCOMPARE(first->kind(), TranscriptRow::Kind::Finished);
    QCOMPARE(speakerOf(first), QStringLiteral("CFO"));
    // Without a label the speaker's role names it.
    QCOMPARE(speakerOf(lists->rowWidget(QStringLiteral("entry-1"))), QStringLiteral("cto"));
    QCOMPARE(first->responseView()->plainText(), QStringLiteral("Costs first."));
    // A meeting keeps no notes: its replies have no pin.
    QVERIFY(!first->findChild<QWidget*>(QStringLiteral("pinButton")));

    meetings.emitState(running(
        QStringLiteral("m-1"),
        {said(QStringLiteral("cfo"), QStringLiteral("CFO"), 1, QStringLiteral("Costs **first**.")),
         said(QStringLiteral("cto"), QString(), 1, QStringLiteral("Then the stack.")),
         said(QStringLiteral("synthesizer"), QStringLiteral("Synthesizer"), 0, QStringLiteral("Agreed."))}));
    lists->flush();
    QCOMPARE(lists->rowKeys().size(), 3);
    QCOMPARE(lists->rowWidget(QStringLiteral("entry-0")), first);
    QTRY_COMPARE(speakerOf(lists->rowWidget(QStringLiteral("entry-2"))), QStringLiteral("Synthesizer"));

    meetings.emitState(running(QStringLiteral("m-2"), {said(QStringLiteral("ceo"), QStringLiteral("CEO"), 1,
                                                            QStringLiteral("New topic."))}));
    lists->flush();
    QCOMPARE(lists->rowKeys(), QStringList{QStringLiteral("entry-0")});
    QTRY_COMPARE(speakerOf(lists->rowWidget(QStringLiteral("entry-0"))), QStringLiteral("CEO"));
    QTRY_COMPARE(lists->rowWidget(QStringLiteral("entry-0"))->responseView()->plainText(),
                 QStringLiteral("New topic."));
}

// A reader who scrolled up stays where they are through polls, new entries and the meeting's
// end; one at the bottom follows each new entry down.
void TstGroupChatWidget::keepsTheReadersPlace() {
    TestEnv env;
    BoardMeetingCubit meetings;
    QList<BoardMessage> said60;
    for (int i = 0; i < 60; ++i)
        said60 << said(QStringLiteral("cfo"), QStringLiteral("CFO"), 1 + i / 4,
                       QStringLiteral("Point %1 of the pricing discussion, said at some length.").arg(i));
    meetings.emitState(running(QStringLiteral("m-1"), said60));
    GroupChatWidget view(
        meetings, [] {}, false);
    view.resize(700, 600);
    view.show();
    ChatLists* lists = view.transcript();
    lists->flush();
    QScrollBar* bar = lists->verticalScrollBar();
    QCoreApplication::processEvents(); // the list opens at its end
    QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
    bar->setValue(bar->maximum() / 3);
    QVERIFY(!lists->follows());
    QCoreApplication::processEvents();
    const auto reading = readingAt(lists);
    QVERIFY(!reading.first.isEmpty());
    // A poll that brings nothing, then one that brings a new entry.
    meetings.emitState(running(QStringLiteral("m-1"), said60));
    lists->flush();
    QCoreApplication::processEvents();
    QCOMPARE(readingAt(lists), reading);
    said60 << said(QStringLiteral("cto"), QStringLiteral("CTO"), 16, QStringLiteral("One more thing."));
    meetings.emitState(running(QStringLiteral("m-1"), said60));
    lists->flush();
    QTRY_COMPARE(lists->rowKeys().size(), 61);
    QCoreApplication::processEvents();
    QCOMPARE(readingAt(lists), reading);
    QVERIFY(bar->value() < bar->maximum());
    // Back at the bottom, the next entry is followed.
    bar->setValue(bar->maximum());
    QVERIFY(lists->follows());
    said60 << said(QStringLiteral("ceo"), QStringLiteral("CEO"), 16,
                   QStringLiteral("Agreed, let us wrap up."));
    meetings.emitState(running(QStringLiteral("m-1"), said60));
    lists->flush();
    QTRY_COMPARE(lists->rowKeys().size(), 62);
    QTRY_COMPARE(bar->value(), bar->maximum());
    // Scrolled up again: the meeting's end leaves the reader there too.
    bar->setValue(0);
    QCoreApplication::processEvents();
    const auto top = readingAt(lists);
    BoardMeeting done = running(QStringLiteral("m-1"), said60).meeting;
    done.status = QStringLiteral("completed");
    meetings.emitState(BoardMeetingComplete{done});
    lists->flush();
    QCoreApplication::processEvents();
    QCOMPARE(readingAt(lists), top);
}

KS_TEST_MAIN(TstGroupChatWidget)
} // namespace KS_TEST_UNIT

#include "tst_group_chat_widget.moc"
