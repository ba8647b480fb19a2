#include "agents_state/agents_cubit.h"
#include "agents_state/agents_state.h"
#include "auth/id_token_source.h"
#include "groups/board_artifact_card.h"
#include "groups/group_chat_widget.h"
#include "groups/group_pending_view.h"
#include "groups/meeting_palette.h"
#include "groups/synthesizer_output_widget.h"
#include "groups_state/board_meeting_cubit.h"
#include "support/drawn_ink.h"
#include "support/test_env.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "transcript/chat_lists.h"
#include "transcript/llm_response_widget.h"
#include "transcript/message_row.h"
#include "ui/elided_label.h"

#include <QLabel>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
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

// `count` long points of the CFO's, `perRound` to a round.
QList<BoardMessage> pricingTalk(int count, int perRound) {
    QList<BoardMessage> out;
    for (int i = 0; i < count; ++i)
        out << said(QStringLiteral("cfo"), QStringLiteral("CFO"), 1 + i / perRound,
                    QStringLiteral("Point %1 of the pricing discussion, said at some length.").arg(i));
    return out;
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

// The rows that show what was said (not the dividers, proposals or closing line).
QStringList entryKeys(ChatLists* lists) {
    return lists->rowKeys().filter(QRegularExpression(QStringLiteral("^entry-")));
}

QString textIn(MessageRow* row, const QString& name) {
    auto* label = row ? row->findChild<QLabel*>(name) : nullptr;
    return label ? label->text() : QString();
}

} // namespace

class TstGroupChatWidget : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void showsWhatWasSaidThroughTheTranscript();
    void keepsTheReadersPlace();
    void keepsTheReadersPlaceThroughTheEnd_data();
    void keepsTheReadersPlaceThroughTheEnd();
    void goingBackPageAfterPageBuildsNoRows();
    void roundsSpeakersAndTheSynthesis();
    void proposalsAndTheClosingLineAreInTheList_data();
    void proposalsAndTheClosingLineAreInTheList();
    void deliberatingLineAnimates();
    void failedCommandStaysUntilTheUserActs();
    void longTitleIsElided();
    void pendingViewNamesMembersAsTheCatalogue();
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
    QCOMPARE(lists->rowKeys(), (QStringList{QStringLiteral("round-1"), QStringLiteral("entry-0"),
                                            QStringLiteral("entry-1"), QStringLiteral("closing")}));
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
    // The synthesis (round 0) stands above round 1; the rows of round 1 keep their widgets.
    QCOMPARE(lists->rowKeys(),
             (QStringList{QStringLiteral("round-0"), QStringLiteral("entry-2"), QStringLiteral("round-1"),
                          QStringLiteral("entry-0"), QStringLiteral("entry-1"), QStringLiteral("closing")}));
    QTRY_COMPARE(lists->rowWidget(QStringLiteral("entry-0")), first);
    QTRY_COMPARE(speakerOf(lists->rowWidget(QStringLiteral("entry-2"))), QStringLiteral("Synthesizer"));

    meetings.emitState(running(QStringLiteral("m-2"), {said(QStringLiteral("ceo"), QStringLiteral("CEO"), 1,
                                                            QStringLiteral("New topic."))}));
    lists->flush();
    QCOMPARE(entryKeys(lists), QStringList{QStringLiteral("entry-0")});
    QTRY_COMPARE(speakerOf(lists->rowWidget(QStringLiteral("entry-0"))), QStringLiteral("CEO"));
    QTRY_COMPARE(lists->rowWidget(QStringLiteral("entry-0"))->responseView()->plainText(),
                 QStringLiteral("New topic."));
}

// A reader who scrolled up stays where they are through polls, new entries and the meeting's
// end; one at the bottom follows each new entry down.
void TstGroupChatWidget::keepsTheReadersPlace() {
    TestEnv env;
    BoardMeetingCubit meetings;
    QList<BoardMessage> said60 = pricingTalk(60, 4);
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
    QTRY_COMPARE(entryKeys(lists).size(), 61);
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
    QTRY_COMPARE(entryKeys(lists).size(), 62);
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

void TstGroupChatWidget::keepsTheReadersPlaceThroughTheEnd_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("synthesis"); // the synthesizer speaks (round 0, above round 1) at the end
    QTest::addColumn<bool>("proposals");
    QTest::newRow("complete, with the synthesis and the proposals") << "complete" << true << true;
    QTest::newRow("synthesizing, the synthesis said") << "synthesizing" << true << false;
    QTest::newRow("failed") << "failed" << false << false;
    QTest::newRow("stopped, with proposals") << "stopped" << false << true;
}

// A reader halfway up a live meeting stays on the line they read when it ends: its synthesis
// lands above the first round, its proposals and closing line below the last, the controls
// change and the way back to the chat comes in under the list.
void TstGroupChatWidget::keepsTheReadersPlaceThroughTheEnd() {
    QFETCH(QString, status);
    QFETCH(bool, synthesis);
    QFETCH(bool, proposals);
    TestEnv env;
    BoardMeetingCubit meetings;
    QList<BoardMessage> said40 = pricingTalk(40, 4);
    meetings.emitState(running(QStringLiteral("m-1"), said40));
    GroupChatWidget view(
        meetings, [] {}, false);
    view.resize(500, 600);
    view.show();
    ChatLists* lists = view.transcript();
    lists->flush();
    QScrollBar* bar = lists->verticalScrollBar();
    QCoreApplication::processEvents(); // the list opens at its end
    QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
    bar->setValue(bar->maximum() / 2);
    QVERIFY(!lists->follows());
    QCoreApplication::processEvents();
    const auto reading = readingAt(lists);
    QVERIFY(!reading.first.isEmpty());

    BoardMeeting ended = running(QStringLiteral("m-1"), said40).meeting;
    ended.status = status;
    if (synthesis)
        ended.transcript << said(QStringLiteral("synthesizer"), QStringLiteral("Synthesizer"), 0,
                                 QStringLiteral("The board agrees.\n\n**create-tasks**\n```json\n{\"tasks\": "
                                                "[{\"title\": \"Write the rollback plan\"}, {\"title\": "
                                                "\"Add the flag\"}]}\n```\n\n**log-summary**\n```\nA "
                                                "flagged first slice.\n```"));
    if (proposals) {
        BoardArtifact plan;
        plan.title = QStringLiteral("First slice");
        BoardArtifact task;
        task.artifactType = QStringLiteral("task");
        task.title = QStringLiteral("Write the rollback plan");
        ended.artifacts = {plan, task};
    }
    if (status == QLatin1String("synthesizing"))
        meetings.emitState(BoardMeetingRunning{ended});
    else if (status == QLatin1String("stopped"))
        meetings.emitState(BoardMeetingStopped{ended});
    else
        meetings.emitState(BoardMeetingComplete{ended});
    lists->flush();
    QTRY_VERIFY(!synthesis || lists->rowKeys().startsWith(QStringLiteral("round-0")));
    QCoreApplication::processEvents();
    QCOMPARE(readingAt(lists), reading);
    QVERIFY(!lists->follows());
}

// Going back over a long meeting page after page, the rows of the pages left behind show the
// pages ahead: once those are far enough behind no row is built, and every row shows its own
// message.
void TstGroupChatWidget::goingBackPageAfterPageBuildsNoRows() {
    TestEnv env;
    BoardMeetingCubit meetings;
    QList<BoardMessage> said200 = pricingTalk(200, 200);
    meetings.emitState(running(QStringLiteral("m-1"), said200));
    GroupChatWidget view(
        meetings, [] {}, false);
    view.resize(480, 600);
    view.show();
    ChatLists* lists = view.transcript();
    lists->flush();
    QScrollBar* bar = lists->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
    int pages = 0;
    int builtByThirdPage = 0;
    // Down to the round's divider at the start (an aside, not a row any message shows in).
    while (bar->value() > 2 * bar->pageStep()) {
        bar->setValue(bar->value() - bar->pageStep());
        lists->flush();
        if (++pages == 3)
            builtByThirdPage = lists->builtCount();
        for (const QString& key : entryKeys(lists)) {
            MessageRow* row = lists->rowWidget(key);
            if (!row)
                continue;
            QCOMPARE(row->property("rowKey").toString(), key);
            QVERIFY2(row->responseView()->content().startsWith(QStringLiteral("Point %1 ").arg(key.mid(6))),
                     qPrintable(key));
        }
    }
    QVERIFY(pages > 10);
    QCOMPARE(lists->builtCount(), builtByThirdPage);
}

// Rounds come in ascending order under their dividers, whatever order they were said in; each
// agent has an avatar and colour of its own and its time; the synthesizer's bubble is its own,
// and a synthesis with action markers shows as its section cards, not as its markdown.
void TstGroupChatWidget::roundsSpeakersAndTheSynthesis() {
    TestEnv env;
    BoardMeetingCubit meetings;
    BoardMessage cfo = said(QStringLiteral("cfo"), QStringLiteral("CFO"), 2, QStringLiteral("Costs."));
    cfo.timestamp = QDateTime(QDate(2026, 3, 5), QTime(14, 3, 9));
    const QString synthesis =
        QStringLiteral("Done.\n**create-tasks**\n```json\n{\"tasks\": [{\"title\": \"A\"}]}\n```");
    meetings.emitState(
        running(QStringLiteral("m-1"),
                {cfo, said(QStringLiteral("cto"), QStringLiteral("CTO"), 1, QStringLiteral("Stack.")),
                 said(QStringLiteral("qa"), QStringLiteral("QA"), 2, QStringLiteral("Tests.")),
                 said(QStringLiteral("synthesizer"), QStringLiteral("Synthesizer"), 0, synthesis)}));
    GroupChatWidget view(
        meetings, [] {}, false);
    view.resize(700, 1400);
    view.show();
    ChatLists* lists = view.transcript();
    lists->flush();
    QCOMPARE(lists->rowKeys(),
             (QStringList{QStringLiteral("round-0"), QStringLiteral("entry-3"), QStringLiteral("round-1"),
                          QStringLiteral("entry-1"), QStringLiteral("round-2"), QStringLiteral("entry-0"),
                          QStringLiteral("entry-2"), QStringLiteral("closing")}));
    QTRY_VERIFY(lists->rowWidget(QStringLiteral("closing")));
    QCOMPARE(textIn(lists->rowWidget(QStringLiteral("round-0")), QStringLiteral("roundDivider")),
             QStringLiteral("── Synthesizing ──"));
    QCOMPARE(textIn(lists->rowWidget(QStringLiteral("round-2")), QStringLiteral("roundDivider")),
             QStringLiteral("── Round 2 ──"));

    MessageRow* agent = lists->rowWidget(QStringLiteral("entry-0"));
    QCOMPARE(textIn(agent, QStringLiteral("agentTime")), QStringLiteral("14:03"));
    QCOMPARE(textIn(agent, QStringLiteral("agentAvatar")), QString(QChar(0xf06c)));
    // Each name in its speaker's colour, as that colour reads on the page.
    const bool dark = AppliedTheme::instance().isDark();
    QVERIFY(nearColour(drawnInk(agent->findChild<QLabel*>(QStringLiteral("agentName"))),
                       AppTheme::readableInk(AppTheme::agentColor(QStringLiteral("CFO")), dark)));
    QVERIFY(nearColour(
        drawnInk(
            lists->rowWidget(QStringLiteral("entry-1"))->findChild<QLabel*>(QStringLiteral("agentName"))),
        AppTheme::readableInk(AppTheme::agentColor(QStringLiteral("CTO")), dark)));

    MessageRow* synth = lists->rowWidget(QStringLiteral("entry-3"));
    QCOMPARE(synth->kind(), TranscriptRow::Kind::Aside);
    QVERIFY(synth->findChild<SynthesizerOutputWidget*>());
    QVERIFY(!synth->findChild<LLMResponseWidget*>());
    QCOMPARE(textIn(synth, QStringLiteral("agentAvatar")), QString(QChar(0xe65f)));
    QCOMPARE(textIn(synth, QStringLiteral("agentName")), QStringLiteral("Synthesizer"));

    // A synthesizer's message without markers is a reply in the synthesizer's colours.
    meetings.emitState(running(QStringLiteral("m-2"), {said(QStringLiteral("synthesizer"), QString(), 0,
                                                            QStringLiteral("Nothing to create."))}));
    lists->flush();
    QTRY_VERIFY(lists->rowWidget(QStringLiteral("entry-0")));
    MessageRow* plain = lists->rowWidget(QStringLiteral("entry-0"));
    QCOMPARE(plain->kind(), TranscriptRow::Kind::Finished);
    QCOMPARE(textIn(plain, QStringLiteral("agentAvatar")), QString(QChar(0xe65f)));
    QVERIFY(nearColour(drawnInk(plain->findChild<QLabel*>(QStringLiteral("agentName"))),
                       AppTheme::readableInk(meetingPalette::deepPurple(), dark)));
}

void TstGroupChatWidget::proposalsAndTheClosingLineAreInTheList_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("tail");
    QTest::addColumn<QString>("closing");
    QTest::newRow("complete") << "complete" << QStringList{"proposals", "artifact-0", "artifact-1", "closing"}
                              << "summary";
    QTest::newRow("paused") << "paused" << QStringList{"proposals", "artifact-0", "artifact-1", "closing"}
                            << "⏸ Discussion paused — checkpoint saved.";
    QTest::newRow("stopped") << "stopped" << QStringList{"entry-39", "proposals", "artifact-0", "artifact-1"}
                             << "";
}

// The proposals and the closing line follow the rounds in the one list, which keeps the view's
// height: no second scroll area squeezes it.
void TstGroupChatWidget::proposalsAndTheClosingLineAreInTheList() {
    QFETCH(QString, status);
    QFETCH(QStringList, tail);
    TestEnv env;
    BoardMeetingCubit meetings;
    QList<BoardMessage> said40;
    for (int i = 0; i < 40; ++i)
        said40 << said(QStringLiteral("cfo"), QStringLiteral("CFO"), 1 + i / 10,
                       QStringLiteral("Point %1.").arg(i));
    BoardMeeting meeting = running(QStringLiteral("m-1"), said40).meeting;
    meeting.status = status;
    BoardArtifact plan;
    plan.title = QStringLiteral("Launch plan");
    BoardArtifact task;
    task.artifactType = QStringLiteral("task");
    task.title = QStringLiteral("Write the notes");
    meeting.artifacts = {plan, task};
    if (status == QLatin1String("paused"))
        meetings.emitState(BoardMeetingPaused{meeting});
    else if (status == QLatin1String("stopped"))
        meetings.emitState(BoardMeetingStopped{meeting});
    else
        meetings.emitState(BoardMeetingComplete{meeting});
    GroupChatWidget view(
        meetings, [] {}, false);
    view.resize(500, 700);
    view.show();
    ChatLists* lists = view.transcript();
    lists->flush();
    QCOMPARE(lists->rowKeys().mid(lists->rowKeys().size() - tail.size()), tail);
    QFETCH(QString, closing);
    if (closing == QLatin1String("summary"))
        closing = QStringLiteral("✅ Board meeting complete — ") + meeting.artifactSummary();
    QCOMPARE(view.closingText(), closing);
    // One scroll: no other scroll bar shows in the view.
    for (QAbstractScrollArea* area : view.findChildren<QAbstractScrollArea*>())
        QVERIFY(area == lists || !area->verticalScrollBar()->isVisible());
    QTRY_VERIFY(lists->isVisible() && lists->height() > view.height() / 2);
    // The list ends with them: scrolled to its end, the last proposal is on screen.
    lists->scrollToBottom();
    QTRY_VERIFY(lists->rowWidget(QStringLiteral("artifact-1")) &&
                lists->rowWidget(QStringLiteral("artifact-1"))->isVisible());
    QVERIFY(lists->rowWidget(QStringLiteral("artifact-1"))->findChild<BoardArtifactCard*>());
}

// While the board deliberates, the closing line counts its dots up and down; the meeting's end
// puts its summary in that place.
void TstGroupChatWidget::deliberatingLineAnimates() {
    TestEnv env;
    BoardMeetingCubit meetings;
    const QList<BoardMessage> one{
        said(QStringLiteral("cfo"), QStringLiteral("CFO"), 1, QStringLiteral("Costs."))};
    meetings.emitState(running(QStringLiteral("m-1"), one));
    GroupChatWidget view(
        meetings, [] {}, false);
    view.resize(500, 700);
    view.show();
    ChatLists* lists = view.transcript();
    lists->flush();
    QTRY_VERIFY(lists->rowWidget(QStringLiteral("closing")));
    auto* line = lists->rowWidget(QStringLiteral("closing"))
                     ->findChild<QLabel*>(QStringLiteral("groupChatDeliberatingText"));
    QVERIFY(line);
    QSet<QString> seen;
    QTRY_VERIFY_WITH_TIMEOUT((seen.insert(line->text()), seen.size() == 3), 20000);
    QCOMPARE(seen, (QSet<QString>{QStringLiteral("Board is deliberating."),
                                  QStringLiteral("Board is deliberating.."),
                                  QStringLiteral("Board is deliberating...")}));
    QCOMPARE(view.closingText(), QStringLiteral("… Board is deliberating"));

    BoardMeeting done = running(QStringLiteral("m-1"), one).meeting;
    done.status = QStringLiteral("complete");
    meetings.emitState(BoardMeetingComplete{done});
    lists->flush();
    QTRY_COMPARE(textIn(lists->rowWidget(QStringLiteral("closing")), QStringLiteral("groupChatClosing")),
                 QStringLiteral("✅ Board meeting complete — ") + done.artifactSummary());
    QVERIFY(!lists->rowWidget(QStringLiteral("closing"))
                 ->findChild<QWidget*>(QStringLiteral("groupChatDeliberating")));
}

// A refused command's message outlives the polls that follow; pressing a control, or a
// command that goes through, takes it away.
void TstGroupChatWidget::failedCommandStaysUntilTheUserActs() {
    TestEnv env;
    BoardMeetingCubit meetings;
    const auto state =
        running(QStringLiteral("m-1"),
                {said(QStringLiteral("cfo"), QStringLiteral("CFO"), 1, QStringLiteral("Costs."))});
    meetings.emitState(state);
    GroupChatWidget view(
        meetings, [] {}, false);
    view.resize(500, 700);
    view.show();
    const QString refused = QStringLiteral("Could not pause the meeting: HTTP 500");
    Q_EMIT meetings.commandFailed(refused);
    QVERIFY(view.statusLabel()->isVisible());
    QCOMPARE(view.statusLabel()->text(), refused);
    meetings.emitState(state); // the next poll
    QVERIFY(view.statusLabel()->isVisible());
    QCOMPARE(view.statusLabel()->text(), refused);
    QTest::mouseClick(view.control(QStringLiteral("Stop")), Qt::LeftButton);
    QVERIFY(!view.statusLabel()->isVisible());

    Q_EMIT meetings.commandFailed(refused);
    meetings.emitState(state);
    QCOMPARE(view.statusLabel()->text(), refused);
    Q_EMIT meetings.commandSucceeded();
    QVERIFY(!view.statusLabel()->isVisible());
}

// A topic longer than the header ends in an ellipsis; the whole of it is the tooltip.
void TstGroupChatWidget::longTitleIsElided() {
    TestEnv env;
    BoardMeetingCubit meetings;
    auto state = running(QStringLiteral("m-1"), {});
    const QString topic =
        QStringLiteral("Should the next release wait for the migration of every staging server?");
    state.meeting.topic = topic;
    meetings.emitState(state);
    GroupChatWidget view(
        meetings, [] {}, false);
    view.resize(320, 600);
    view.show();
    auto* title = view.findChild<ElidedLabel*>(QStringLiteral("groupChatTitle"));
    QVERIFY(title);
    QCOMPARE(title->fullText(), topic);
    QTRY_VERIFY(title->text().endsWith(QChar(0x2026)) && title->text().size() < topic.size());
    QCOMPARE(title->toolTip(), topic);
}

// The pending view names the members as the agent catalogue does, reads the catalogue when
// nobody has yet, and follows it once it has loaded.
void TstGroupChatWidget::pendingViewNamesMembersAsTheCatalogue() {
    TestEnv env;
    BoardMeetingCubit meetings;
    AgentsCubit agents(env.backend(), idTokenSourceOf(nullptr));
    AgentGroup group;
    group.name = QStringLiteral("Trip board");
    group.memberAgentNames = {QStringLiteral("travel-planner"), QStringLiteral("budget-agent")};
    GroupPendingView view(meetings, group, {}, false, &agents);
    view.resize(500, 700);
    view.show();
    auto* members = view.findChild<ElidedLabel*>(QStringLiteral("groupPendingMembers"));
    QCOMPARE(members->fullText(), QStringLiteral("✨ chat-agent (auto) · travel-planner · budget-agent"));
    // A catalogue nobody has read yet is read for the names (the answer, whatever it is, comes
    // before the one this test hands it).
    QVERIFY(!std::holds_alternative<AgentsInitial>(agents.state()));
    QTRY_VERIFY(!std::holds_alternative<AgentsLoading>(agents.state()));
    AgentInfo planner;
    planner.agentName = QStringLiteral("travel-planner");
    planner.displayName = QStringLiteral("Travel Planner");
    agents.emitState(AgentsLoaded{{planner}, std::nullopt, {}});
    QCOMPARE(members->fullText(), QStringLiteral("✨ chat-agent (auto) · Travel Planner · budget-agent"));
    QCOMPARE(view.findChild<QLabel*>(QStringLiteral("groupPendingCentreMembers"))->text(),
             members->fullText());
}

KS_TEST_MAIN(TstGroupChatWidget)
} // namespace KS_TEST_UNIT

#include "tst_group_chat_widget.moc"
