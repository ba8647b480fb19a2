#include "groups/board_artifact_card.h"
#include "groups/group_chat_widget.h"
#include "groups/group_pending_view.h"
#include "groups/meeting_detail_view.h"
#include "groups/meeting_transcript_source.h"
#include "groups/synth_sections.h"
#include "groups/synthesizer_output_widget.h"
#include "groups_state/agent_group_api.h"
#include "groups_state/board_meeting_cubit.h"
#include "groups_state/meeting_minutes.h"
#include "routes/group_store.h"
#include "shared/clock.h"
#include "support/drawn_ink.h"
#include "support/test_env.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "transcript/chat_lists.h"
#include "transcript/llm_response_widget.h"
#include "transcript/message_row.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

// Tests that move time by hand; the system clock comes back afterwards.
class VirtualTime {
public:
    // The raw pointer has to be taken before the move: afterwards `clock` is empty and `Clock`
    // holds the object.
    VirtualTime() {
        auto clock = std::make_unique<VirtualClock>();
        m_clock = clock.get();
        Clock::setInstance(std::move(clock));
    }
    // Restoring in a destructor matters because a failed QVERIFY or QCOMPARE returns from the test
    // function at once; lines at the end of a test would then be skipped and the next test would
    // inherit the stopped clock.
    ~VirtualTime() { Clock::setInstance(nullptr); }
    VirtualClock* operator->() { return m_clock; }

private:
    // Not owned. It points at the clock handed to `Clock::setInstance()`, so it must not be used
    // once another instance has been set.
    VirtualClock* m_clock;
};

// The timestamp is the same for every message, 5 March 2026 at 14:03:09. The tests of the row time
// and of the minutes compare against it as literal text, so a change here must be made there too.
BoardMessage said(const QString& role, const QString& label, int round, const QString& content) {
    BoardMessage m;
    m.role = role;
    m.roleLabel = label;
    m.round = round;
    m.content = content;
    m.timestamp = QDateTime(QDate(2026, 3, 5), QTime(14, 3, 9));
    return m;
}

// Makes one CEO message per number in `rounds`, in that order, so {1, 1, 2} gives three entries
// and {} an empty transcript. The status, topic and artifacts keep their defaults for the caller
// to fill in.
BoardMeeting meetingOf(QList<int> rounds) {
    BoardMeeting m;
    m.meetingId = QStringLiteral("m1");
    m.startedAt = QDateTime(QDate(2026, 3, 5), QTime(14, 3, 9));
    for (int r : rounds)
        m.transcript.append(said(QStringLiteral("ceo"), QStringLiteral("CEO"), r, QStringLiteral("x")));
    return m;
}

Json seededGroup(BackendStandin& s, QStringList members, int rounds) {
    Json g{{"groupId", "g1"},
           {"name", "Launch board"},
           {"memberAgentNames", json::stringList(members)},
           {"discussionRounds", rounds},
           {"autoTrigger", false},
           {"projectId", "p1"}};
    GroupStore::of(s).groups.push_back(g);
    return g;
}

AgentGroup groupOf(const Json& j) {
    return AgentGroup::fromJson(j);
}

} // namespace

// Qt Test finds the tests through the private slots: a slot named like another plus "_data" fills
// the table, and its partner runs once per row. A new test therefore has to be declared here as a
// slot, not just defined below.
class TstBoardMeetings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsMeetings_data();
    void readsMeetings();
    void artifactSummary_data();
    void artifactSummary();
    void triggerBodies();
    void meetingRunsToCompletion();
    void longMeetingOpensAtItsEnd();
    void cadencesFollowCommands();
    void failedCommandSaysSo();
    void resetDuringStartDropsTheAnswer();
    void startErrors();
    void sections_data();
    void sections();
    void synthesizerView();
    void artifactCards_data();
    void artifactCards();
    void minutesAsWritten();
    void detailDividers_data();
    void detailDividers();
    void detailReplay();
    void detailRefreshInPlace();
    void detailRowsReused();
    void detailRowsFitAfterJumps();
    void detailRowsKeepTheirSpeakersColours();
    void personas_data();
    void personas();
    void pendingView();
    void liveView_data();
    void liveView();
};

void TstBoardMeetings::readsMeetings_data() {
    QTest::addColumn<QByteArray>("json");
    // True where reading must throw. The other rows must give a meeting with defaults, which
    // `readsMeetings()` checks field by field.
    QTest::addColumn<bool>("fails");
    QTest::newRow("only id") << QByteArray(R"({"meetingId":"m"})") << false;
    // Here "tags" has a text value and "completedAt" is null, yet the meeting still reads; compare
    // the last row, where a text in "pausedAtRound" is an error.
    QTest::newRow("dropped keys")
        << QByteArray(R"({"meetingId":"m","pausedAtRound":2,"tags":"x","completedAt":null})") << false;
    // From here on the JSON is well formed but one value has the wrong type. Such a value has to
    // be refused, not replaced by a default.
    QTest::newRow("topic as number") << QByteArray(R"({"meetingId":"m","topic":3})") << true;
    QTest::newRow("round as text") << QByteArray(R"({"meetingId":"m","transcript":[{"round":"1"}]})") << true;
    QTest::newRow("transcript not a list") << QByteArray(R"({"meetingId":"m","transcript":"x"})") << true;
    QTest::newRow("artifact not an object") << QByteArray(R"({"meetingId":"m","artifacts":[1]})") << true;
    QTest::newRow("paused round as text") << QByteArray(R"({"meetingId":"m","pausedAtRound":"2"})") << true;
}

void TstBoardMeetings::readsMeetings() {
    QFETCH(QByteArray, json);
    QFETCH(bool, fails);
    if (fails) {
        QVERIFY_THROWS_EXCEPTION(FormatException, BoardMeeting::fromJson(json::parse(json)));
        return;
    }
    // None of the passing rows carries a start time, so it must come out as about now. The second
    // of slack keeps rounding of the time from failing the comparison.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const BoardMeeting m = BoardMeeting::fromJson(json::parse(json));
    QCOMPARE(m.status, QStringLiteral("running"));
    QVERIFY(!m.topic && !m.groupName);
    QVERIFY(m.transcript.isEmpty() && m.artifacts.isEmpty());
    QVERIFY(m.startedAt >= before);
    // An empty object is a readable message. Its round is 0, the same number the synthesis entry
    // carries in the other tests.
    const BoardMessage message = BoardMessage::fromJson(Json::object());
    QCOMPARE(message.round, 0);
    // The paused check is sensitive to case while the resumable check still accepts this status,
    // so the two must not be folded into one.
    BoardMeeting shouted;
    shouted.status = QStringLiteral("PAUSED");
    QVERIFY(!shouted.isPaused());
    QVERIFY(shouted.isResumable());
}

void TstBoardMeetings::artifactSummary_data() {
    QTest::addColumn<QStringList>("types");
    QTest::addColumn<QString>("summary");
    QTest::newRow("none") << QStringList() << "No artifacts";
    // A kind the summary has no word for adds nothing, so a meeting holding just a risk reads like
    // an empty one.
    QTest::newRow("only a risk") << QStringList{"risk"} << "No artifacts";
    QTest::newRow("singular") << QStringList{"plan", "decision"} << "1 plan · 1 decision";
    // The counts come in the fixed order plan, task, note, whatever order the artifacts arrived
    // in: the note is first in the list and last in the text.
    QTest::newRow("mixed, kind order")
        << QStringList{"note", "plan", "task", "plan"} << "2 plans · 1 task · 1 note";
    // The list names "plan" twice; the third plan counted is the entry that has no type.
    QTest::newRow("untyped counts as a plan")
        << QStringList{"note", "plan", "task", "", "plan"} << "3 plans · 1 task · 1 note";
    QTest::newRow("plurals") << QStringList{"decision", "decision", "decision"} << "3 decisions";
}

void TstBoardMeetings::artifactSummary() {
    QFETCH(QStringList, types);
    Json artifacts = Json::array();
    // An empty entry in the table makes an artifact without the "artifactType" key, which is how
    // an untyped one is produced.
    for (const QString& t : types)
        artifacts.push_back(t.isEmpty() ? Json{{"title", "x"}} : Json{{"artifactType", json::toStd(t)}});
    // Built through `fromJson()` and not by filling the struct, so that the default for a missing
    // type is part of what is tested.
    const BoardMeeting m = BoardMeeting::fromJson(Json{{"meetingId", "m"}, {"artifacts", artifacts}});
    QTEST(m.artifactSummary(), "summary");
}

// The bodies are compared byte for byte, so both the key order (topic, groupId, contextRefs) and
// the omissions count: without a topic or references their keys are left out altogether, not sent
// as null or as an empty list.
void TstBoardMeetings::triggerBodies() {
    QCOMPARE(
        json::dump(AgentGroupApi::triggerBody(QStringLiteral("g"), std::nullopt, QList<ProjectContextRef>())),
        QByteArray(R"({"groupId":"g"})"));
    QCOMPARE(
        json::dump(
            AgentGroupApi::triggerBody(QStringLiteral("g"), QStringLiteral("Pricing"),
                                       QList<ProjectContextRef>{{QStringLiteral("NOTE"), QStringLiteral("n1"),
                                                                 QStringLiteral("Costs")}})),
        QByteArray(
            R"({"topic":"Pricing","groupId":"g","contextRefs":[{"type":"NOTE","id":"n1","title":"Costs"}]})"));
}

// The whole road over the stand-in: a start, rounds arriving at every poll, the synthesis, and
// the end with what it created.
void TstBoardMeetings::meetingRunsToCompletion() {
    TestEnv env;
    // Declared before the cubit and so destroyed after it: the cubit spends its whole life on the
    // virtual clock.
    VirtualTime time;
    auto& s = env.standin();
    const Json group = seededGroup(s, {QStringLiteral("ceo-agent"), QStringLiteral("cto-agent")}, 1);
    env.backend().setToken(QStringLiteral("t"));
    BoardMeetingCubit meetings(env.backend(), nullptr);
    // The group has to be selected first. `startFromPending()` does nothing when no group is
    // pending, as `startErrors()` shows.
    meetings.selectGroup(groupOf(group), QStringLiteral("p1"));
    await(meetings.startFromPending(QString(), std::nullopt));
    // The null topic passed above must not turn up as an empty "topic" key.
    QCOMPARE(s.lastRequest()->body, QByteArray(R"({"groupId":"g1"})"));
    // A successful start alone does not show the meeting as running; the state stays at starting
    // until a poll brings the meeting itself.
    QVERIFY(std::holds_alternative<BoardMeetingStarting>(meetings.state()));
    QCOMPARE(meetings.pollPeriod(), BoardMeetingCubit::kPollMs);
    // Created after the start, so the changes it records are those that follow it.
    QSignalSpy polled(&meetings, &CubitBase::stateChanged);
    qsizetype said = 0;
    // The limit of ten ticks keeps a meeting that never ends from looping forever; the wait after
    // the loop then reports the failure.
    for (int tick = 0; tick < 10 && !std::holds_alternative<BoardMeetingComplete>(meetings.state()); ++tick) {
        // The count is taken before the clock moves. Advancing it makes the poll due, but the
        // reply needs the event loop, which QTRY_VERIFY keeps running until a further state change
        // is recorded.
        const auto before = polled.size();
        time->advance(BoardMeetingCubit::kPollMs);
        QTRY_VERIFY(polled.size() > before);
        const BoardMeeting* now = BoardMeetingCubit::meetingOf(meetings.state());
        QVERIFY(now);
        // Every poll brings what was said so far, never less.
        QVERIFY(now->transcript.size() >= said);
        said = now->transcript.size();
    }
    QTRY_VERIFY(std::holds_alternative<BoardMeetingComplete>(meetings.state()));
    const BoardMeeting& done = std::get<BoardMeetingComplete>(meetings.state()).meeting;
    // Two members speaking in one round give two entries, and the synthesis adds the third, which
    // carries round 0.
    QCOMPARE(done.transcript.size(), 3);
    QCOMPARE(done.transcript.last().round, 0);
    QCOMPARE(done.artifactSummary(), QStringLiteral("1 plan · 2 tasks · 1 note"));
    // An ended meeting must stop asking the backend.
    QVERIFY(!meetings.isPolling());
}

// A long meeting of the stand-in opens in the view at its end, building only the rows on
// screen, and its next message arrives as one more row.
void TstBoardMeetings::longMeetingOpensAtItsEnd() {
    TestEnv env;
    VirtualTime time;
    auto& s = env.standin();
    GroupStore::of(s).longMeeting = 500;
    seededGroup(s, {QStringLiteral("ceo-agent"), QStringLiteral("cto-agent")}, 2);
    env.backend().setToken(QStringLiteral("t"));
    BoardMeetingCubit meetings(env.backend(), nullptr);
    await(meetings.startMeeting(QStringLiteral("p1"), std::nullopt, QStringLiteral("g1"), QString()));
    QSignalSpy polled(&meetings, &CubitBase::stateChanged);
    time->advance(BoardMeetingCubit::kPollMs);
    QTRY_VERIFY(std::holds_alternative<BoardMeetingRunning>(meetings.state()));
    // Kept as the baseline: the next poll has to bring exactly one entry more.
    const qsizetype said = BoardMeetingCubit::meetingOf(meetings.state())->transcript.size();
    QVERIFY(said >= 494);
    GroupChatWidget view(
        meetings, [] {}, false);
    view.resize(480, 800);
    view.show();
    ChatLists* lists = view.transcript();
    lists->flush();
    // The first condition is needed because value and maximum are both 0 before the list has any
    // height, and the second would then hold without anything being shown.
    QTRY_VERIFY(lists->verticalScrollBar()->maximum() > 0 &&
                lists->verticalScrollBar()->value() == lists->verticalScrollBar()->maximum());
    // With at least 494 messages in the transcript, a limit of 60 shows that rows are made for the
    // neighbourhood of the view and not for the whole meeting.
    QVERIFY(lists->builtCount() < 60);
    const auto before = polled.size();
    time->advance(BoardMeetingCubit::kPollMs);
    QTRY_VERIFY(polled.size() > before);
    lists->flush();
    QCOMPARE(BoardMeetingCubit::meetingOf(meetings.state())->transcript.size(), said + 1);
    // Row keys count from zero, so the old size is the index of the new entry: with 494 messages
    // before, the new one is entry 494.
    QVERIFY(lists->rowKeys().contains(MeetingTranscriptSource::keyOf(int(said))));
    // The new row makes the range longer, so a reader at the end stays there only if the list
    // moves the bar along.
    QTRY_COMPARE(lists->verticalScrollBar()->value(), lists->verticalScrollBar()->maximum());
}

// Follows one meeting through pause, resume and stop. A command changes the polling at once, while
// the state changes with the next poll that reports it; the checks therefore come in pairs, first
// the period and then the state after the clock has moved.
void TstBoardMeetings::cadencesFollowCommands() {
    TestEnv env;
    VirtualTime time;
    auto& s = env.standin();
    seededGroup(s, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, 3);
    env.backend().setToken(QStringLiteral("t"));
    BoardMeetingCubit meetings(env.backend(), nullptr);
    await(meetings.startMeeting(QStringLiteral("p1"), std::nullopt, QStringLiteral("g1"),
                                QStringLiteral("Ship")));
    time->advance(2000);
    QTRY_VERIFY(std::holds_alternative<BoardMeetingRunning>(meetings.state()));
    await(meetings.pauseMeeting());
    QCOMPARE(meetings.pollPeriod(), BoardMeetingCubit::kPausedPollMs);
    // This is long enough for a poll at the running pace but not at the paused one, so the state
    // must still be the old one.
    time->advance(2000);
    QVERIFY(std::holds_alternative<BoardMeetingRunning>(meetings.state()));
    // Together with the step before, 2000 + 1000 = 3000 ms have passed since the pause, and the
    // slower poll is due.
    time->advance(1000);
    QTRY_VERIFY(std::holds_alternative<BoardMeetingPaused>(meetings.state()));
    await(meetings.resumeMeeting());
    // The faster pace returns with the command itself; otherwise the resumed meeting would show up
    // only after a paused period.
    QCOMPARE(meetings.pollPeriod(), BoardMeetingCubit::kPollMs);
    time->advance(2000);
    QTRY_VERIFY(std::holds_alternative<BoardMeetingRunning>(meetings.state()));
    await(meetings.stopMeeting());
    // The poll that reports the stop is also the last one: once the stopped state is in, polling
    // is off.
    time->advance(2000);
    QTRY_VERIFY(std::holds_alternative<BoardMeetingStopped>(meetings.state()));
    QVERIFY(!meetings.isPolling());
    // A command restarts following an ended meeting.
    await(meetings.resumeMeeting());
    // Polling has to be switched on again by the command, since the stopped state had ended it and
    // nothing else would notice the meeting's return.
    QVERIFY(meetings.isPolling());
}

void TstBoardMeetings::failedCommandSaysSo() {
    TestEnv env;
    VirtualTime time;
    auto& s = env.standin();
    seededGroup(s, {QStringLiteral("a")}, 2);
    env.backend().setToken(QStringLiteral("t"));
    BoardMeetingCubit meetings(env.backend(), nullptr);
    await(meetings.startMeeting(QStringLiteral("p1"), std::nullopt, QStringLiteral("g1"), std::nullopt));
    // Failures of commands are announced by this signal, apart from the state, so a view can show
    // the message and keep the meeting on screen.
    QSignalSpy failed(&meetings, &BoardMeetingCubit::commandFailed);
    s.script("POST", QStringLiteral("/api/v1/project/{pid}/board-meetings/{mid}/stop"),
             StandinReply::json(500, "{}"), 1);
    await(meetings.stopMeeting());
    QCOMPARE(failed.size(), 1);
    // The text is ready to show: the command that failed, then the general wording for a server
    // error, without the status code.
    QCOMPARE(
        failed.first().first().toString(),
        QStringLiteral("Could not stop the meeting: The server ran into a problem. Please try again in a "
                       "moment."));
    // A stop that failed leaves the meeting going, so the cubit must keep following it at the
    // running pace.
    QCOMPARE(meetings.pollPeriod(), BoardMeetingCubit::kPollMs);
    QVERIFY(meetings.isPolling());
}

// Leaving while the start is on its way: the meeting it started never comes back.
void TstBoardMeetings::resetDuringStartDropsTheAnswer() {
    TestEnv env;
    auto& s = env.standin();
    seededGroup(s, {QStringLiteral("a")}, 2);
    env.backend().setToken(QStringLiteral("t"));
    StandinReply slow = StandinReply::json(200, R"({"meetingId":"late"})");
    // The delay holds the reply back long enough for `reset()` to come between the request and its
    // answer.
    slow.delayMs = 200;
    s.script("POST", QStringLiteral("/api/v1/project/{pid}/strategy/trigger"), slow, 1);
    BoardMeetingCubit meetings(env.backend(), nullptr);
    // Not awaited yet on purpose. A QCoro task begins running when called and returns at its first
    // suspension, so the starting state is already visible on the next line while the request is
    // under way.
    QCoro::Task<void> start =
        meetings.startMeeting(QStringLiteral("p1"), std::nullopt, QStringLiteral("g1"), QStringLiteral("T"));
    QVERIFY(std::holds_alternative<BoardMeetingStarting>(meetings.state()));
    meetings.reset();
    // The task is run to its end before anything is checked, so the late reply has been dealt with
    // by then. It also keeps the coroutine from outliving the cubit it works on.
    await(std::move(start));
    // The three checks belong together: an id or a running poll left behind would bring the
    // abandoned meeting back even with an idle state.
    QVERIFY(std::holds_alternative<BoardMeetingIdle>(meetings.state()));
    QVERIFY(!meetings.isPolling());
    QVERIFY(!meetings.meetingId());
}

void TstBoardMeetings::startErrors() {
    TestEnv env;
    auto& s = env.standin();
    env.backend().setToken(QStringLiteral("t"));
    BoardMeetingCubit meetings(env.backend(), nullptr);
    // Nothing pending: nothing happens.
    QSignalSpy changes(&meetings, &CubitBase::stateChanged);
    await(meetings.startFromPending(QStringLiteral("x"), std::nullopt));
    QCOMPARE(changes.size(), 0);
    s.script("POST", QStringLiteral("/api/v1/project/{pid}/strategy/trigger"),
             StandinReply::json(200, R"({"meetingId":""})"), 1);
    AgentGroup group;
    group.groupId = QStringLiteral("g1");
    // The group has no project of its own and none is passed, so the request has to fall back to a
    // default.
    meetings.selectGroup(group, std::nullopt);
    await(meetings.startFromPending(std::nullopt, std::nullopt));
    // A group of no project, picked without one, meets in the default project.
    QCOMPARE(s.lastRequest()->rawPath, QByteArray("/api/v1/project/__default__/strategy/trigger"));
    // A reply with status 200 is not enough to count as started: without a usable meeting id the
    // cubit ends in the error state and does not begin to poll.
    QCOMPARE(std::get<BoardMeetingError>(meetings.state()).message,
             QString::fromLatin1(BoardMeetingCubit::kNoMeetingId));
    QVERIFY(!meetings.isPolling());
    // No group was seeded in this test, so the id is unknown. The reason for the refusal becomes
    // the message of the error state as it is.
    await(meetings.startMeeting(QStringLiteral("p1"), std::nullopt, QStringLiteral("nope"), std::nullopt));
    QCOMPARE(std::get<BoardMeetingError>(meetings.state()).message, QStringLiteral("group not found"));
}

void TstBoardMeetings::sections_data() {
    QTest::addColumn<QString>("content");
    // The first number is the integer value of `SynthSection::Type`, so reordering that enum
    // breaks these rows. "1:1:A" reads as type 1 (tasks), one item, titled A; in the rows below
    // plans are 0, decisions 2, notes 3 and the log 4.
    QTest::addColumn<QStringList>("shape"); // per section: type:itemCount:raw-or-first-title
    QTest::newRow("tasks in a fenced object")
        << "Intro\n**create-tasks**\n```json\n{\"tasks\": [{\"title\": \"A\", \"priority\": \"high\"}]}\n```"
        << QStringList{"1:1:A"};
    // "items" wins because it is the first key in the text whose value is a list: "meta" holds a
    // number and is passed over, and "tasks" comes later. A parser that sorts the keys or prefers
    // "tasks" would fail here.
    QTest::newRow("first array key in document order")
        << "**propose-plans** {\"meta\": 1, \"items\": [{\"title\": \"P\"}], \"tasks\": []}"
        << QStringList{"0:1:P"};
    // The log section keeps its text in place of items, with the fence lines and outer line breaks
    // removed.
    QTest::newRow("summary without fences")
        << "**log-summary**\n```\nAll agreed.\n```" << QStringList{"4:0:All agreed."};
    // A notes marker with nothing after it still gives one item, without a title. The log marker
    // in the next row gives a section with no items.
    QTest::newRow("marker at the end") << "**create-notes**" << QStringList{"3:1:"};
    QTest::newRow("empty summary at the end") << "**write-micro-log**" << QStringList{"4:0:"};
    // Each occurrence of a marker opens its own section. Text that does not parse is not lost: it
    // becomes the single item of its section.
    QTest::newRow("plain array and repeat")
        << "**append-decisions** [{\"decision\": \"D\"}] **append-decisions** not json"
        << QStringList{"2:1:D", "2:1:not json"};
    // The marker must match in full; the singular "create-task" is ordinary text.
    QTest::newRow("no marker") << "**create-task** nothing" << QStringList();
}

void TstBoardMeetings::sections() {
    QFETCH(QString, content);
    QFETCH(QStringList, shape);
    const QList<SynthSection> parsed = SynthSection::parse(content);
    QStringList got;
    for (const SynthSection& s : parsed) {
        // Log sections are described by their raw text and the others by their first item, whose
        // wording sits under a different key depending on how it was written. It stays empty when
        // there is neither.
        QString first;
        if (s.type == SynthSection::Type::MicroLog)
            first = s.raw;
        else if (!s.items.empty())
            first = SynthSection::str(s.items.front(), {"title", "decision", "text"});
        got << QStringLiteral("%1:%2:%3").arg(int(s.type)).arg(s.items.size()).arg(first);
    }
    QCOMPARE(got, shape);
    // `matches()` has to agree with `parse()` on every row: true exactly when at least one section
    // comes out.
    QCOMPARE(SynthSection::matches(content), !shape.isEmpty());
}

void TstBoardMeetings::synthesizerView() {
    TestEnv env;
    // One section with an item and one whose list is empty, with text in front, so that both the
    // hidden card and the full copy can be told apart.
    const QString content = QStringLiteral(
        "Before\n**create-tasks**\n```json\n{\"tasks\": [{\"title\": \"A\", \"priority\": \"high\"}]}\n```\n"
        "**create-notes** {\"notes\": []}");
    SynthesizerOutputWidget view(content, false, AppTheme::hardestSurface(false));
    const auto titles = view.findChildren<QLabel*>(QStringLiteral("synthSectionTitle"));
    QCOMPARE(titles.size(), 1); // a section without items shows no card
    QCOMPARE(titles.first()->text(), QStringLiteral("Tasks (1)"));
    QCOMPARE(view.findChild<QLabel*>(QStringLiteral("synthItemPriority"))->text(), QStringLiteral("high"));
    QTest::mouseClick(view.copyButton(), Qt::LeftButton);
    // Copying hands over the whole message as it was received, including the text before the first
    // marker and the section that has no card.
    QCOMPARE(QGuiApplication::clipboard()->text(), content);
    QCOMPARE(view.copyButton()->text(), QStringLiteral("Copied"));
}

void TstBoardMeetings::artifactCards_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("priority");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("chip");
    QTest::newRow("task high") << "task"
                               << "high"
                               << "Task Created"
                               << "🔴 HIGH";
    // The priority is given in upper case here and in lower case in the row above; the chip shows
    // capitals for both.
    QTest::newRow("decision") << "decision"
                              << "MEDIUM"
                              << "Decision Recorded"
                              << "🟡 MEDIUM";
    QTest::newRow("note low") << "note"
                              << "LOW"
                              << "Note"
                              << "⚪ LOW";
    // Neither value is known to the card: the type falls back to the wording of a plan, and the
    // priority gives an empty chip instead of an invented level.
    QTest::newRow("risk urgent") << "risk"
                                 << "urgent"
                                 << "Plan Created"
                                 << "";
}

void TstBoardMeetings::artifactCards() {
    QFETCH(QString, type);
    QFETCH(QString, priority);
    TestEnv env;
    BoardArtifact a;
    a.artifactType = type;
    a.priority = priority;
    a.title = QStringLiteral("T");
    BoardArtifactCard card(a, false);
    QTEST(card.findChild<QLabel*>(QStringLiteral("artifactKind"))->text(), "label");
    // The label is looked up by its object name and must exist even when its text is empty, as in
    // the row with the unknown priority.
    QTEST(card.findChild<QLabel*>(QStringLiteral("artifactPriority"))->text(), "chip");
}

// Pins the exported text to the character, blank lines included. The first meeting has every part;
// the second lacks topic, transcript and priority, to show that their lines and headings disappear
// instead of staying empty.
void TstBoardMeetings::minutesAsWritten() {
    BoardMeeting m = meetingOf({});
    m.topic = QStringLiteral("Pricing");
    m.status = QStringLiteral("complete");
    m.transcript = {
        said(QStringLiteral("ceo"), QStringLiteral("CEO"), 1, QStringLiteral("Raise prices")),
        said(QStringLiteral("synthesizer"), QStringLiteral("Synthesizer"), 0, QStringLiteral("Agreed"))};
    // No type is set, and the export still lists it as PLAN: an artifact counts as a plan by
    // default.
    BoardArtifact plan;
    plan.title = QStringLiteral("Launch plan");
    plan.priority = QStringLiteral("HIGH");
    m.artifacts = {plan};
    QCOMPARE(meetingMinutes(m), QStringLiteral("# Board Meeting Minutes\n"
                                               "**Date:** March 5, 2026 14:03:09\n"
                                               "**Topic:** Pricing\n"
                                               "**Status:** complete\n"
                                               "\n"
                                               "\n"
                                               "## Round 1\n"
                                               "\n"
                                               "**CEO:** Raise prices\n"
                                               "\n"
                                               "\n"
                                               "## Synthesis\n"
                                               "\n"
                                               "**Synthesizer:** Agreed\n"
                                               "\n"
                                               "\n"
                                               "## Artifacts Created\n"
                                               "\n"
                                               "- **PLAN · HIGH**: Launch plan\n"));
    // With no priority the separator goes too, so the entry reads "**NOTE**" and not "**NOTE ·
    // **".
    BoardMeeting bare = meetingOf({});
    bare.status = QStringLiteral("failed");
    BoardArtifact note;
    note.artifactType = QStringLiteral("note");
    note.title = QStringLiteral("Idea");
    bare.artifacts = {note};
    QCOMPARE(meetingMinutes(bare),
             QStringLiteral("# Board Meeting Minutes\n**Date:** March 5, 2026 14:03:09\n"
                            "**Status:** failed\n\n\n## Artifacts Created\n\n- **NOTE**: Idea\n"));
}

void TstBoardMeetings::detailDividers_data() {
    QTest::addColumn<QList<int>>("rounds");
    QTest::addColumn<QStringList>("dividers");
    // Equal rounds next to each other share one divider, so four entries give three. Round 0 is
    // named as the synthesis and not by its number.
    QTest::newRow("1 1 2 0") << QList<int>{1, 1, 2, 0}
                             << QStringList{"── Round 1 ──", "── Round 2 ──", "── Synthesizing ──"};
    // The divider depends on the entry before, not on the rounds already seen: going back to round
    // 1 gives a second "Round 1".
    QTest::newRow("1 2 1") << QList<int>{1, 2, 1}
                           << QStringList{"── Round 1 ──", "── Round 2 ──", "── Round 1 ──"};
}

void TstBoardMeetings::detailDividers() {
    QFETCH(QList<int>, rounds);
    TestEnv env;
    MeetingDetailView view(meetingOf(rounds), false, {}, false);
    QTEST(view.dividerLabels(), "dividers");
    // Dividers are rows of the same list but do not count as bubbles: four entries with three
    // dividers still give four.
    QCOMPARE(view.bubbleCount(), rounds.size());
}

void TstBoardMeetings::detailReplay() {
    TestEnv env;
    BoardMeeting m = meetingOf({1});
    BoardArtifact a;
    a.title = QStringLiteral("P");
    m.artifacts = {a};
    MeetingDetailView one(m, false, {}, false);
    // The two checks cover the start and the end of the line and leave whatever stands between
    // them open.
    QVERIFY(one.infoLine()->text().startsWith(QStringLiteral("Mar 5, 2026 · 14:03:09")));
    QVERIFY(one.infoLine()->text().endsWith(QStringLiteral("1 messages · 1 plan")));

    MeetingDetailView view(meetingOf({1, 1, 2}), false, {}, false);
    view.show();
    // Replay begins before the first message: step n shows the first n entries, so at step 0 of 3
    // there is no bubble and no way back.
    view.toggleReplay();
    QCOMPARE(view.stepLabel()->text(), QStringLiteral("Step 0 of 3"));
    QCOMPARE(view.bubbleCount(), 0);
    QVERIFY(!view.prevButton()->isEnabled());
    // One click per entry; the third reaches the last of the three, where the button for the next
    // step has to switch off.
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(view.nextButton(), Qt::LeftButton);
    QCOMPARE(view.bubbleCount(), 3);
    QVERIFY(!view.nextButton()->isEnabled());
    // Leaving replay at step 3 and entering it again must start from the beginning, not from the
    // remembered step.
    view.toggleReplay();
    view.toggleReplay();
    QCOMPARE(view.stepLabel()->text(), QStringLiteral("Step 0 of 3"));

    // The view is in replay at step 0 here, with no message shown, and the export still has to
    // produce the minutes.
    view.exportMinutes();
    QVERIFY(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("# Board Meeting Minutes\n")));
}

// The 3 s refresh of an opened meeting: one that brings nothing new builds no row and leaves
// the reader where they were; one that brings an entry adds its row (and its round's divider)
// at the end, keeps every row built, and brings the reader of a live meeting to the end.
void TstBoardMeetings::detailRefreshInPlace() {
    TestEnv env;
    QList<int> rounds;
    // Eight entries per round: 0 to 7 are round 1, 8 to 15 round 2, and 16 to 23 round 3.
    for (int i = 0; i < 24; ++i)
        rounds << 1 + i / 8;
    BoardMeeting m = meetingOf(rounds);
    MeetingDetailView view(m, false, {}, true);
    view.resize(600, 400);
    view.show();
    ChatLists* list = view.list();
    QScrollBar* bar = list->verticalScrollBar();
    // It opens at the start of the transcript.
    QTRY_VERIFY(bar->maximum() > 200);
    QTRY_COMPARE(bar->value(), 0);
    bar->setValue(150);
    list->flush();
    // Collects the message rows as widget pointers, without the dividers. Comparing such sets
    // tells a kept row from a new one showing the same text.
    const auto bubbles = [&] {
        QSet<MessageRow*> found;
        for (MessageRow* row : view.findChildren<MessageRow*>())
            if (row->kind() == TranscriptRow::Kind::Finished)
                found.insert(row);
        return found;
    };
    const QSet<MessageRow*> before = bubbles();
    QVERIFY(!before.isEmpty());
    // Read as well as the set of rows, because a refresh could build a row that is not among the
    // bubbles compared.
    const int built = list->builtCount();
    view.setMeeting(m, true);
    list->flush();
    QCOMPARE(bubbles(), before);
    QCOMPARE(list->builtCount(), built);
    QCOMPARE(bar->value(), 150);
    QCOMPARE(view.dividerLabels(), (QStringList{"── Round 1 ──", "── Round 2 ──", "── Round 3 ──"}));

    m.transcript << meetingOf({4}).transcript;
    view.setMeeting(m, true);
    list->flush();
    // Nothing may be left when the present rows are taken from the earlier ones. The test is
    // one-sided because new rows are expected now.
    QVERIFY((before - bubbles()).isEmpty());
    QCOMPARE(view.bubbleCount(), 25);
    QCOMPARE(view.dividerLabels(),
             (QStringList{"── Round 1 ──", "── Round 2 ──", "── Round 3 ──", "── Round 4 ──"}));
    // The first condition proves that the view moved on from where the reader was, so that the
    // equality stands for a real scroll to the end.
    QTRY_VERIFY(bar->value() > 150 && bar->value() == bar->maximum());
}

// A message shows as a reply under its speaker's persona (glyph, colour, time with its seconds)
// in a box tinted with that colour, and the rows that scroll away show the messages that scroll
// in: reading a long meeting to its end builds a fraction of its rows.
void TstBoardMeetings::detailRowsReused() {
    TestEnv env;
    // Round brackets matter here: this is a list of 200 ones, while braces would give two entries,
    // 200 and 1.
    BoardMeeting m = meetingOf(QList<int>(200, 1));
    // Just the first entry gets another speaker. Its role is "qa-lead", while the expected colour
    // and icon below are looked up with "qa", so both roles have to lead to the same persona.
    m.transcript[0] =
        said(QStringLiteral("qa-lead"), QStringLiteral("QA Lead"), 1, QStringLiteral("Looks **fine**"));
    MeetingDetailView view(m, false, {}, false);
    view.resize(600, 400);
    view.show();
    ChatLists* list = view.list();
    // The list makes its row widgets as needed, so the row may not exist directly after `show()`;
    // it is fetched only once it is there.
    QTRY_VERIFY(list->rowWidget(QStringLiteral("entry-0")));
    MessageRow* first = list->rowWidget(QStringLiteral("entry-0"));
    QCOMPARE(first->kind(), TranscriptRow::Kind::Finished);
    auto* name = first->findChild<QLabel*>(QStringLiteral("agentName"));
    QCOMPARE(name->text(), QStringLiteral("QA Lead"));
    // The name in the persona's colour, made dark enough to read on the light theme.
    QVERIFY(nearColour(drawnInk(name),
                       AppTheme::readableInk(MeetingDetailView::personaOf(QStringLiteral("qa")).colour,
                                             AppliedTheme::instance().isDark())));
    QCOMPARE(first->findChild<QLabel*>(QStringLiteral("agentAvatar"))->text(),
             QString(QChar(MeetingDetailView::personaOf(QStringLiteral("qa")).icon)));
    QCOMPARE(first->findChild<QLabel*>(QStringLiteral("agentTime"))->text(), QStringLiteral("14:03:09"));
    // The box sits below the speaker's line.
    QWidget* box = first->findChild<QWidget*>(QStringLiteral("agentCard"));
    QVERIFY(box->geometry().top() >= name->geometry().bottom());
    QVERIFY(!box->isAncestorOf(name));

    // Paged back to back, with no pause in which rows are built ahead: once the pages it left are
    // far enough behind, each page shows its messages in their rows and builds none.
    QScrollBar* bar = list->verticalScrollBar();
    int pages = 0;
    int builtByThirdPage = 0;
    while (bar->value() < bar->maximum()) {
        // The bar limits the value to its maximum, so the last step lands exactly on the end and
        // the loop finishes.
        bar->setValue(bar->value() + bar->pageStep());
        list->flush();
        // The first three pages are a warm-up in which new rows may still be built. The total
        // reached here must not have grown by the end.
        if (++pages == 3)
            builtByThirdPage = list->builtCount();
        // A reused row has to take over the key of the message it now shows; a stale key would
        // mean that the list finds the wrong widget for an entry.
        for (const QString& key : list->rowKeys())
            if (MessageRow* row = list->rowWidget(key))
                QCOMPARE(row->property("rowKey").toString(), key);
    }
    QTRY_VERIFY(list->rowWidget(QStringLiteral("entry-199")));
    // Guards the comparison that follows: with at least 11 pages, eight or more came after the
    // warm-up and had to manage with the rows already built.
    QVERIFY(pages > 10);
    QCOMPARE(list->builtCount(), builtByThirdPage);
}

// Rows that show another message after a jump of the view (to the end, to the start, by the bar)
// are as high as that message needs at the list's width, and lay it out whole: no text cut off,
// no room left below it. Messages of many shapes make the reused rows change height.
void TstBoardMeetings::detailRowsFitAfterJumps() {
    TestEnv env;
    const QString sentence = QStringLiteral("The risk I see is scope, so we write down what waits. ");
    const QStringList shapes = {
        sentence,
        sentence.repeated(3),
        sentence + QStringLiteral("\n\n") + sentence.repeated(2),
        QStringLiteral("Plan:\n\n- one\n- two\n- three"),
        QStringLiteral("Code:\n\n```json\n{\"a\": 1,\n \"b\": [1, 2, 3]}\n```\n\nDone."),
        QStringLiteral("## Heading\n\n") + sentence.repeated(5),
        QStringLiteral("**Bold** and `code` and ") + sentence,
    };
    const QStringList roles = {"ceo", "cto", "pm", "qa", "synthesizer", "release-notes"};
    BoardMeeting m = meetingOf({});
    // Spreads speakers and shapes in patterns of different length. The speaker changes with every
    // entry and passes through all six roles. As there are seven shapes, `i * 7` drops out of the
    // remainder and the shape follows `i / 3`: entries 0 to 2 have the first shape, 3 to 5 the
    // second, and entry 21 begins again. Four entries make a round.
    for (int i = 0; i < 300; ++i) {
        const QString& role = roles[(i * 5) % roles.size()];
        m.transcript.append(said(role, role, 1 + i / 4, shapes[(i * 7 + i / 3) % shapes.size()]));
    }
    MeetingDetailView view(m, false, {}, false);
    view.resize(800, 600);
    view.show();
    ChatLists* list = view.list();
    QTRY_VERIFY(list->rowWidget(QStringLiteral("entry-0")));
    QScrollBar* bar = list->verticalScrollBar();
    const TranscriptSource* source = list->source();
    // Each row on screen, as high as the same message in a row of its own at that width.
    const auto rowsFit = [&](const QString& where) {
        const int width = list->viewport()->width();
        for (const QString& key : list->rowKeys()) {
            MessageRow* row = list->rowWidget(key);
            if (!row || row->kind() != TranscriptRow::Kind::Finished ||
                !row->geometry().intersects(list->viewport()->rect()))
                continue;
            // A fresh row is filled from the list's own source with the same message, speaker and
            // look. It has never shown anything else, so its height is the measure for a reused
            // one.
            TranscriptRow shown;
            shown.kind = row->kind();
            shown.key = key;
            shown.message = source->messages().find(key);
            shown.agentName = source->speakerName(*shown.message);
            shown.look = source->speakerLook(*shown.message);
            shown.source = source;
            MessageRow own(shown);
            // Order matters: the width has to be known and the pending text put in before the
            // height is asked for, or the measure would be that of an unfinished row.
            own.setAvailableWidth(width);
            own.responseView()->flushPending();
            const int needed = own.heightFor(width);
            // Compared for equality, since a row that is too high leaves a gap just as one that is
            // too low cuts off text.
            if (row->height() != needed) {
                qWarning().noquote() << where << key << row->height() << "high, needs" << needed;
                return false;
            }
            // The reply inside has the room its text takes.
            LLMResponseWidget* reply = row->responseView();
            if (reply->height() != reply->heightForWidth(reply->width())) {
                qWarning().noquote() << where << key << "reply" << reply->height() << "high, needs"
                                     << reply->heightForWidth(reply->width());
                return false;
            }
        }
        return true;
    };
    // Does not return to the event loop between moving and checking, so a check right after it
    // sees the rows as they were first placed, before later events can correct them.
    const auto jump = [&](int value) {
        bar->setValue(value);
        list->flush();
    };
    // The targets are functions because the maximum has to be read at the moment of the jump: it
    // can shift while rows take on their real heights, and a stored number could miss the end.
    const std::vector<std::pair<QString, std::function<int()>>> jumps = {
        {QStringLiteral("end"), [&] { return bar->maximum(); }},
        {QStringLiteral("start"), [] { return 0; }},
        {QStringLiteral("middle"), [&] { return bar->maximum() / 2; }},
        {QStringLiteral("a fifth"), [&] { return bar->maximum() / 5; }},
        {QStringLiteral("end again"), [&] { return bar->maximum(); }},
    };
    for (const auto& [where, value] : jumps) {
        jump(value());
        // As the rows are first placed, and once the view has laid them out.
        QVERIFY(rowsFit(where));
        QTRY_VERIFY(rowsFit(where));
    }
    // Back up by steps through the rows the jumps parked, then down again through rows built
    // ahead while the view stood still.
    for (int step = 0; step < 20; ++step) {
        // Steps of 170 are small against a view 600 high, so most of the content stays in sight
        // and rows enter a few at a time. Twenty steps cover up to 3400 pixels.
        jump(bar->value() - 170);
        QVERIFY(rowsFit(QStringLiteral("up")));
    }
    jump(0);
    // Waiting here changes what is tested: the way up used rows left from the jumps, and the way
    // down is to meet rows the list has prepared in the meantime.
    QTRY_VERIFY(!list->buildsAhead());
    for (int step = 0; step < 20; ++step) {
        jump(bar->value() + 170);
        QVERIFY(rowsFit(QStringLiteral("down")));
    }
}

// After each jump of a long meeting's list, the rows on screen show their own speakers'
// colours, also once a style sheet set above the list (as the workspace sets its box's) polishes
// every row again: no name or avatar keeps the colour of a message its row showed before.
void TstBoardMeetings::detailRowsKeepTheirSpeakersColours() {
    TestEnv env;
    const QStringList roles = {"synthesizer", "release-notes", "ceo", "qa"};
    BoardMeeting m = meetingOf({});
    // The order of speakers slips every seven entries, so it does not repeat every four: entry 6
    // gives 18 % 4 = 2 and entry 7 gives 22 % 4 = 2, the same speaker twice. A reused row thus
    // often moves to a message with another colour.
    for (int i = 0; i < 200; ++i) {
        const QString& role = roles[(i * 3 + i / 7) % roles.size()];
        m.transcript.append(said(role, role, 1 + i / 4, QStringLiteral("Point %1 of the review.").arg(i)));
    }
    // The rule matches the host alone and sets no colour, so any change of colour in the rows
    // comes from the polishing and not from the sheet.
    const QString sheet = QStringLiteral("QWidget#meetingHost { border: none; }");
    QWidget host;
    host.setObjectName(QStringLiteral("meetingHost"));
    host.setStyleSheet(sheet);
    host.resize(800, 600);
    // The host is the parent and deletes the view; since the host lives on the stack, nothing has
    // to be deleted by hand.
    auto* view = new MeetingDetailView(m, false, {}, false, &host);
    view->resize(800, 600);
    host.show();
    ChatLists* list = view->list();
    QTRY_VERIFY(list->rowWidget(QStringLiteral("entry-0")));
    QScrollBar* bar = list->verticalScrollBar();
    const auto coloursHold = [&](const QString& where) {
        // Set again before each reading, which makes every check cover the state after a new
        // polish and not just the one after the jump.
        host.setStyleSheet(sheet);
        int checked = 0;
        for (const QString& key : list->rowKeys()) {
            MessageRow* row = list->rowWidget(key);
            // Leaves out dividers and rows off screen. The prefix is also what makes the index
            // below valid: without its six characters "entry-12" becomes 12, the position in the
            // transcript.
            if (!key.startsWith(QLatin1String("entry-")) || !row ||
                !row->geometry().intersects(list->viewport()->rect()))
                continue;
            // The expected colour comes from the transcript and not from the row, which could
            // otherwise confirm its own mistake.
            const QColor colour = MeetingDetailView::personaOf(m.transcript[key.mid(6).toInt()].role).colour;
            // The avatar in the persona's colour, the name in the same colour as it reads on the page.
            const QColor nameInk = AppTheme::readableInk(colour, AppliedTheme::instance().isDark());
            for (const char* part : {"agentName", "agentAvatar"}) {
                const QColor drawn = drawnInk(row->findChild<QLabel*>(QLatin1String(part)));
                const QColor wanted = QLatin1String(part) == QLatin1String("agentName") ? nameInk : colour;
                if (!nearColour(drawn, wanted)) {
                    qWarning().noquote()
                        << where << key << part << "drawn in" << drawn.name() << "not" << wanted.name();
                    return false;
                }
            }
            ++checked;
        }
        // An empty view must not pass: at least one message row has to have been compared.
        return checked > 0;
    };
    for (const auto& [where, value] : std::vector<std::pair<QString, std::function<int()>>>{
             {QStringLiteral("start"), [] { return 0; }},
             {QStringLiteral("end"), [bar] { return bar->maximum(); }},
             {QStringLiteral("back at the start"), [] { return 0; }},
             {QStringLiteral("middle"), [bar] { return bar->maximum() / 2; }}}) {
        bar->setValue(value());
        list->flush();
        // Checked directly, without QTRY: the colours must be right as soon as the rows are
        // placed, not after some delay.
        QVERIFY2(coloursHold(where), qPrintable(where));
    }
}

void TstBoardMeetings::personas_data() {
    QTest::addColumn<QString>("role");
    // The values include the alpha byte, FF for opaque, because the comparison uses `rgba()`.
    QTest::addColumn<QRgb>("colour");
    QTest::newRow("project-manager") << "project-manager" << QRgb(0xFF388E3C);
    QTest::newRow("qa-lead") << "qa-lead" << QRgb(0xFFF57C00);
    // The role is written with capitals and a suffix, so the lookup must accept both. The row
    // below with "writer" shows the colour for a role that matches nothing.
    QTest::newRow("ceo-assistant") << "CEO-assistant" << QRgb(0xFF5C6BC0);
    QTest::newRow("synthesizer") << "synthesizer" << QRgb(0xFF7B1FA2);
    QTest::newRow("other") << "writer" << QRgb(0xFF607D8B);
}

void TstBoardMeetings::personas() {
    QFETCH(QString, role);
    QTEST(MeetingDetailView::personaOf(role).colour.rgba(), "colour");
}

void TstBoardMeetings::pendingView() {
    TestEnv env;
    auto& s = env.standin();
    // Seven members, more than the line shows: four names and "+3" for the remaining 7 - 4 = 3.
    const Json group = seededGroup(s, {"a", "b", "c", "d", "e", "f", "g"}, 2);
    env.backend().setToken(QStringLiteral("t"));
    AgentGroup two;
    two.memberAgentNames = {QStringLiteral("a"), QStringLiteral("b")};
    // With no synthesizer chosen, the line names the default agent and marks it "(auto)".
    QCOMPARE(GroupPendingView::memberLine(two), QStringLiteral("✨ chat-agent (auto) · a · b"));
    QCOMPARE(GroupPendingView::memberLine(groupOf(group)),
             QStringLiteral("✨ chat-agent (auto) · a · b · c · d +3"));
    // Agents go by the names the catalogue gives them; one it does not know by its agent name.
    QHash<QString, QString> labels{{QStringLiteral("a"), QStringLiteral("Travel Planner")},
                                   {QStringLiteral("chat-agent"), QStringLiteral("Chat")}};
    // Once the synthesizer is set explicitly the "(auto)" goes away, even though it is the same
    // agent as the default.
    two.synthesizerAgentName = QStringLiteral("chat-agent");
    QCOMPARE(GroupPendingView::memberLine(two, labels), QStringLiteral("✨ Chat · Travel Planner · b"));

    BoardMeetingCubit meetings(env.backend(), nullptr);
    meetings.selectGroup(groupOf(group), QStringLiteral("p1"));
    GroupPendingView view(meetings, groupOf(group), {}, false);
    // One path in Windows style and one in Unix style: just the file names reach the topic,
    // whichever separator was used. Names from one call are joined by a comma, while a later call
    // is added after a space.
    view.addFiles({QStringLiteral("C:\\work\\spec.pdf"), QStringLiteral("/home/u/notes.md")});
    QCOMPARE(view.topicField()->toPlainText(), QStringLiteral("spec.pdf, notes.md"));
    view.addFiles({QStringLiteral("plan.txt")});
    QCOMPARE(view.topicField()->toPlainText(), QStringLiteral("spec.pdf, notes.md plan.txt"));
    const ProjectContextRef note(QStringLiteral("NOTE"), QStringLiteral("n1"), QStringLiteral("Costs"));
    view.addRef(note);
    // Same type and id as the reference before, so it counts as a duplicate in spite of its new
    // title. The first one stays, and its title "Costs" is what the request carries below.
    view.addRef(ProjectContextRef(QStringLiteral("NOTE"), QStringLiteral("n1"), QStringLiteral("Renamed")));
    QCOMPARE(view.refs().size(), 1);
    // The chip shows its title in full when it fits; the chip row must not squeeze it away.
    view.resize(320, 480);
    view.show();
    QLabel* title = nullptr;
    for (QLabel* l : view.findChildren<QLabel*>())
        if (l->text() == QLatin1String("Costs"))
            title = l;
    QVERIFY(title);
    // The width is compared with what the text needs in the label's own font, so the check does
    // not depend on the fonts installed.
    QTRY_VERIFY(title->isVisible() && title->width() >= title->fontMetrics().horizontalAdvance("Costs"));
    // Enter in the topic submits; a second submit while the first is on its way does nothing.
    QTest::keyClick(view.topicField(), Qt::Key_Return);
    // Return must not leave a line break in the field, which would also end up in the topic that
    // is sent.
    QCOMPARE(view.topicField()->toPlainText(), QStringLiteral("spec.pdf, notes.md plan.txt"));
    view.submit();
    QTRY_VERIFY(!s.requestsTo("POST", QStringLiteral("/api/v1/project/{pid}/strategy/trigger")).isEmpty());
    // Two submits, one request: a second one would start another meeting for the same topic.
    QCOMPARE(s.requestsTo("POST", QStringLiteral("/api/v1/project/{pid}/strategy/trigger")).size(), 1);
    QCOMPARE(s.lastRequest()->body,
             QByteArray(R"({"topic":"spec.pdf, notes.md plan.txt","groupId":"g1",)"
                        R"("contextRefs":[{"type":"NOTE","id":"n1","title":"Costs"}]})"));
    // The request having arrived does not end the submitting state; the buttons stay swapped until
    // the start has been answered.
    QVERIFY(view.isSubmitting());
    // While submitting, a progress circle stands in the start button's place.
    QVERIFY(!view.findChild<QWidget*>(QStringLiteral("groupPendingStart"))->isVisible());
    QVERIFY(view.findChild<QWidget*>(QStringLiteral("groupPendingStarting"))->isVisible());
}

void TstBoardMeetings::liveView_data() {
    // The value serves twice in `liveView()`: as the status of the meeting and as the choice of
    // the cubit state that is emitted.
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("badge");
    QTest::addColumn<QStringList>("controls");
    QTest::addColumn<QString>("closing");
    QTest::addColumn<bool>("backShown");
    QTest::newRow("synthesizing") << "synthesizing"
                                  << "● Running" << QStringList{"Pause", "Stop", "Finalize Now"}
                                  << "… Synthesizer is working" << false;
    QTest::newRow("paused") << "paused"
                            << "⏸ Paused" << QStringList{"Resume", "Stop"}
                            << "⏸ Discussion paused — checkpoint saved." << false;
    QTest::newRow("stopped") << "stopped"
                             << "⏹ Stopped" << QStringList{"Re-run synthesis"} << "" << true;
    QTest::newRow("complete") << "complete"
                              << "✅ Complete" << QStringList{"Re-run synthesis"}
                              << "✅ Board meeting complete — 1 task" << true;
    // The closing text includes the failure reason given by the meeting between the heading and
    // the advice. The control offered is "Retry", where the other ended meetings offer "Re-run
    // synthesis".
    QTest::newRow("failed")
        << "failed"
        << "⚠ Failed" << QStringList{"Retry"}
        << "⚠ Meeting failed\nNo plan\nUse Retry above to re-run plan extraction without redoing "
           "the discussion."
        << true;
    QTest::newRow("error") << "error"
                           << "" << QStringList() << "" << true;
}

void TstBoardMeetings::liveView() {
    QFETCH(QString, state);
    TestEnv env;
    // Made without a backend: the states are emitted by hand, and the view is only read, so no
    // command is sent.
    BoardMeetingCubit meetings;
    BoardMeeting m = meetingOf({1});
    m.status = state;
    m.topic = QStringLiteral("Pricing");
    if (state == QLatin1String("failed"))
        m.failureReason = QStringLiteral("No plan");
    if (state == QLatin1String("complete")) {
        BoardArtifact task;
        task.artifactType = QStringLiteral("task");
        m.artifacts = {task};
    }
    // "complete" and "failed" arrive as the same state type and differ only in the status inside
    // the meeting, so the view has to look at both.
    if (state == QLatin1String("paused"))
        meetings.emitState(BoardMeetingPaused{m});
    else if (state == QLatin1String("stopped"))
        meetings.emitState(BoardMeetingStopped{m});
    else if (state == QLatin1String("complete") || state == QLatin1String("failed"))
        meetings.emitState(BoardMeetingComplete{m});
    else if (state == QLatin1String("error"))
        meetings.emitState(BoardMeetingError{QStringLiteral("boom")});
    else
        meetings.emitState(BoardMeetingRunning{m});
    GroupChatWidget view(
        meetings, [] {}, false);
    view.resize(500, 700);
    view.show();
    // A hidden badge is read as empty text, which is what the error row expects. `isVisible()` is
    // true only after the window has been shown, so this has to come after `show()`.
    QTEST(view.badge()->isVisible() ? view.badge()->text() : QString(), "badge");
    QTEST(view.controlLabels(), "controls");
    QTEST(view.closingText(), "closing");
    QTEST(view.findChild<QPushButton*>(QStringLiteral("groupChatBackBottom"))->isVisible(), "backShown");
    // The proposals are part of the one list, under the heading, only when there are some.
    view.transcript()->flush();
    // Of the rows in the table, "complete" alone has an artifact, so the proposals row must be
    // present there and absent in the others.
    QCOMPARE(view.transcript()->rowKeys().contains(QStringLiteral("proposals")),
             state == QLatin1String("complete"));
    // A separate scroll area at the bottom would compete with the list for the wheel and the
    // height; the whole content has to scroll as one.
    QVERIFY(!view.findChild<QScrollArea*>(QStringLiteral("groupChatFooter")));
    if (state == QLatin1String("error"))
        QCOMPARE(view.statusLabel()->text(), QStringLiteral("No meeting data"));
}

// The class with Q_OBJECT is declared in a .cpp file, so the generated .moc file has to be
// included below it, where the class is already known.
KS_TEST_MAIN(TstBoardMeetings)
} // namespace KS_TEST_UNIT

#include "tst_board_meetings.moc"
