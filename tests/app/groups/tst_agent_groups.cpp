/*
 * Tests the groups side of the app from stored JSON up to the widgets: reading and writing groups,
 * the requests sent for them, the list holder, the group builder, and the panel of group and
 * meeting cards. Tests that need a backend build their own TestEnv, put groups or meetings
 * straight into its stores, set a token and then drive a cubit or panel. Results that arrive
 * through the event loop are polled with the QTRY macros, while awaited calls are checked at once.
 * The layout tests compare real widget geometry, so they show their widgets and let sizes settle
 * before measuring. The applied theme is shared by the whole process, so the test that changes it
 * puts the old one back.
 */
#include "agents_state/agents_cubit.h"
#include "auth/id_token_source.h"
#include "groups/group_builder_panel.h"
#include "groups/meeting_history_card.h"
#include "groups/project_groups_panel.h"
#include "groups_state/agent_group_api.h"
#include "groups_state/agent_group_cubit.h"
#include "groups_state/board_meeting_cubit.h"
#include "groups_state/tags_cubit.h"
#include "routes/group_store.h"
#include "routes/workspace_store.h"
#include "shared/observable.h"
#include "support/contrast.h"
#include "support/layout_settling.h"
#include "support/test_env.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "ui/clamped_label.h"
#include "ui/snack.h"

#include <QDialog>
#include <QFontInfo>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <optional>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

// Fixed parts that tests lean on: members a and b, two rounds, autoTrigger off. There is no
// description, tags or savedTopics key, so a test that needs one adds it to the returned object.
Json groupJson(const QString& id, const QString& name, const QString& projectId) {
    return Json{{"groupId", json::toStd(id)},
                {"name", json::toStd(name)},
                {"memberAgentNames", Json::array({"a", "b"})},
                {"discussionRounds", 2},
                {"autoTrigger", false},
                {"projectId", json::toStd(projectId)}};
}

// Only name and members are set; the other fields keep the defaults of AgentGroupInput, so a test
// that cares about rounds, tags or topics sets them itself.
AgentGroupInput input(const QString& name, QStringList members) {
    AgentGroupInput in;
    in.name = name;
    in.memberAgentNames = std::move(members);
    return in;
}

// The Groups tab of project p1, with the meeting holder and the "add" trigger it is given.
WorkspaceTabContext groupsTabContext(TestEnv& env, BoardMeetingCubit& meetings, Observable<int>& add) {
    WorkspaceTabContext context{WorkspaceDeps(env.backend())};
    context.project.projectId = QStringLiteral("p1");
    // The context holds the addresses of meetings and add, not copies, so the caller must keep
    // both alive for as long as a panel built from this context is in use.
    context.deps.meetings = &meetings;
    context.addTrigger = &add;
    return context;
}

// One group's card in a panel of the narrowest group column, as the stand-in serves it.
struct OneGroupCard {
    // Declaration order matters here. Members are destroyed in reverse, so the panel goes first,
    // then the cubits it points to, and last the environment whose backend they refer to.
    TestEnv env;
    AgentGroupCubit groups{env.backend()};
    BoardMeetingCubit meetings{env.backend(), nullptr};
    Observable<int> add{0};
    std::optional<ProjectGroupsPanel> panel;
    QWidget* card = nullptr;

    // False when the card did not come into view.
    bool show(const Json& group, bool dark) {
        // The token has to be in place before the panel or the cubit asks for anything, because a
        // call without one fails locally with 401 and sends no request, as noTokenSendsNothing
        // shows.
        env.backend().setToken(QStringLiteral("t"));
        GroupStore::of(env.standin()).groups = {group};
        WorkspaceTabContext context = groupsTabContext(env, meetings, add);
        context.dark = dark;
        panel.emplace(context, &groups, nullptr);
        // The width is one group column plus 60 pixels, which leaves no room for a second column,
        // so the card is tested at its narrowest.
        panel->resize(ProjectGroupsPanel::kGroupColumn + 60, 700);
        panel->show();
        await(groups.loadGroups(QStringLiteral("p1")));
        // The card is looked up again on each poll, since it may be built some time after the load
        // has finished. When the wait times out, card may be null or hidden, so a caller must
        // check the result before using it.
        return QTest::qWaitFor([this] {
            card = panel->groupsSection()->findChild<QWidget*>(QStringLiteral("groupCard"));
            return card && card->isVisible();
        });
    }

    // Matches on the full text of the label, not on what is drawn, so a clamped label is found by
    // its uncut text. If several labels carry the same text the last one wins, and null comes back
    // when none does.
    QLabel* label(const QString& text) const {
        QLabel* found = nullptr;
        for (QLabel* l : card->findChildren<QLabel*>())
            if (l->text() == text)
                found = l;
        return found;
    }
};

// The editable flag is what the builder goes by when it decides which agents to offer; tests clear
// it to get an agent that must be left out.
AgentInfo ownAgent(const QString& name, const QString& description = {}) {
    AgentInfo a;
    a.agentName = name;
    a.description = description;
    a.editable = true;
    return a;
}

} // namespace

// Qt Test runs the private slots in the order declared here, and a slot named like a test plus
// _data supplies the rows of that test instead of running as one. Because a class with Q_OBJECT is
// defined in a .cpp file, the generated .moc has to be included at the end of the file. A new test
// needs its declaration in this list, or it will not run.
class TstAgentGroups : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsGroups_data();
    void readsGroups();
    void writesGroupJsonInOrder();
    void requestBodies_data();
    void requestBodies();
    void pathsAndQueriesAreEncoded();
    void everyCallTakesAFreshToken();
    void noTokenSendsNothing();
    void holderWrites();
    void writeOutsideTheLoadedListReloads();
    void reorderRule_data();
    void reorderRule();
    void builderForm();
    void builderOffersOwnAgentsOnly();
    void builderListsTheProjectsAgents();
    void builderEditKeepsItsGroup();
    void gridColumns_data();
    void gridColumns();
    void historyPills_data();
    void historyPills();
    void liveCardLines();
    void groupCardTextsShowWholeLines_data();
    void groupCardTextsShowWholeLines();
    void historyCard_data();
    void historyCard();
    void stateTextsRead_data();
    void stateTextsRead();
    void tabShowsGroupsAndMeetings();
    void savedTagsReachTheCloud();
    void gridKeepsTheCardsOfGroupsThatStay();
    void historyKeepsTheCardsOfMeetingsThatStay_data();
    void historyKeepsTheCardsOfMeetingsThatStay();
    void pageSettlesWhereItsBarComesAndGoes();
};

void TstAgentGroups::readsGroups_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("members");
    QTest::addColumn<int>("rounds");
    QTest::addColumn<QStringList>("tags");
    // An object with nothing but an id is enough: the name reads as empty, the lists as empty and
    // the rounds as 2.
    QTest::newRow("only id") << QByteArray(R"({"groupId":"g"})") << false << "" << QStringList() << 2
                             << QStringList();
    // Lists are read leniently and scalars strictly. The number 1 in the member list becomes the
    // text "1", and tags given as a plain string reads as an empty list instead of failing.
    QTest::newRow("members as text forms")
        << QByteArray(R"({"groupId":"g","memberAgentNames":[1,"a"],"tags":"x"})") << false << ""
        << QStringList{"1", "a"} << 2 << QStringList();
    // A null userId is accepted, and the two timestamps come in different forms, ISO text and a
    // number, without making the read fail.
    QTest::newRow("full") << QByteArray(R"({"groupId":"g","name":"N","discussionRounds":4,"tags":["t"],
        "userId":null,"createdAt":"2026-01-01T00:00:00Z","updatedAt":1700000000000})")
                          << false << "N" << QStringList() << 4 << QStringList{"t"};
    // From here on the rows expect a throw, so the values after the true are only there to fill
    // the columns and are not compared. The text "3" is refused for rounds, not converted to a
    // number.
    QTest::newRow("rounds as text") << QByteArray(R"({"groupId":"g","discussionRounds":"3"})") << true << ""
                                    << QStringList() << 0 << QStringList();
    QTest::newRow("name as number") << QByteArray(R"({"groupId":"g","name":5})") << true << ""
                                    << QStringList() << 0 << QStringList();
    QTest::newRow("autoTrigger as text") << QByteArray(R"({"groupId":"g","autoTrigger":"yes"})") << true << ""
                                         << QStringList() << 0 << QStringList();
    QTest::newRow("userId as number")
        << QByteArray(R"({"groupId":"g","userId":3})") << true << "" << QStringList() << 0 << QStringList();
}

void TstAgentGroups::readsGroups() {
    QFETCH(QByteArray, json);
    QFETCH(bool, fails);
    const Json value = json::parse(json);
    if (fails) {
        QVERIFY_THROWS_EXCEPTION(FormatException, AgentGroup::fromJson(value));
        // One bad group fails the list that holds it.
        const Json list = Json::array({Json{{"groupId", "ok"}}, value});
        QVERIFY_THROWS_EXCEPTION(FormatException,
                                 json::readObjectList<AgentGroup>(list, &AgentGroup::fromJson));
        return;
    }
    const AgentGroup g = AgentGroup::fromJson(value);
    QTEST(g.name, "name");
    QTEST(g.memberAgentNames, "members");
    QTEST(g.discussionRounds, "rounds");
    QTEST(g.tags, "tags");
    // None of the rows that succeed sets autoTrigger or a synthesizer, so these two lines pin the
    // defaults: off, and absent as opposed to an empty name.
    QVERIFY(!g.autoTrigger);
    QVERIFY(!g.synthesizerAgentName);
}

// Compares dumped text, so key order counts as well as content. The bare group shows that unset
// optional fields leave their key out entirely and that groupId is not written at all; the full
// one shows where the optional keys slot in, for example description between name and
// memberAgentNames.
void TstAgentGroups::writesGroupJsonInOrder() {
    AgentGroup g;
    g.groupId = QStringLiteral("never written");
    g.name = QStringLiteral("Board");
    g.memberAgentNames = {QStringLiteral("a")};
    QCOMPARE(
        json::dump(g.toJson()),
        QByteArray(R"({"name":"Board","memberAgentNames":["a"],"discussionRounds":2,"autoTrigger":false})"));
    g.description = QStringLiteral("d");
    g.synthesizerAgentName = QStringLiteral("s");
    g.projectId = QStringLiteral("p");
    g.savedTopics = {QStringLiteral("t")};
    g.tags = {QStringLiteral("x")};
    QCOMPARE(
        json::dump(g.toJson()),
        QByteArray(
            R"({"name":"Board","description":"d","memberAgentNames":["a"],"synthesizerAgentName":"s",)"
            R"("discussionRounds":2,"autoTrigger":false,"projectId":"p","savedTopics":["t"],"tags":["x"]})"));
}

void TstAgentGroups::requestBodies_data() {
    QTest::addColumn<bool>("update");
    QTest::addColumn<bool>("full");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("create, bare") << false << false
                                  << QByteArray(
                                         R"({"name":"G","memberAgentNames":["b","a"],"discussionRounds":3,)"
                                         R"("autoTrigger":true,"projectId":"p1"})");
    QTest::newRow("create, full") << false << true
                                  << QByteArray(
                                         R"({"name":"G","description":"D","memberAgentNames":["b","a"],)"
                                         R"("discussionRounds":3,"autoTrigger":true,"projectId":"p1",)"
                                         R"("savedTopics":["T"],"tags":["x"]})");
    // An update differs from a create in two ways. It has no projectId, and it sends savedTopics
    // and tags even when they are empty, where a create leaves those keys out. An unset
    // description is left out in both.
    QTest::newRow("update, bare") << true << false
                                  << QByteArray(
                                         R"({"name":"G","memberAgentNames":["b","a"],"discussionRounds":3,)"
                                         R"("autoTrigger":true,"savedTopics":[],"tags":[]})");
    QTest::newRow("update, full") << true << true
                                  << QByteArray(
                                         R"({"name":"G","description":"D","memberAgentNames":["b","a"],)"
                                         R"("discussionRounds":3,"autoTrigger":true,"savedTopics":["T"],)"
                                         R"("tags":["x"]})");
}

// The bodies as the backend receives them, byte for byte.
void TstAgentGroups::requestBodies() {
    QFETCH(bool, update);
    QFETCH(bool, full);
    QFETCH(QByteArray, body);
    TestEnv env;
    auto& s = env.standin();
    // The update row needs a g1 on the server to change; the create rows run with it in the store
    // too, where it plays no part.
    GroupStore::of(s).groups.push_back(
        groupJson(QStringLiteral("g1"), QStringLiteral("Old"), QStringLiteral("p1")));
    env.backend().setToken(QStringLiteral("t"));
    AgentGroupInput in = input(QStringLiteral("G"), {QStringLiteral("b"), QStringLiteral("a")});
    in.discussionRounds = 3;
    in.autoTrigger = true;
    // Gives tags a value that is an empty list, not an unset one. The bare rows expect this to
    // vanish from a create and to appear as [] in an update.
    in.tags = QStringList();
    if (full) {
        in.description = QStringLiteral("D");
        in.savedTopics = {QStringLiteral("T")};
        in.tags = QStringList{QStringLiteral("x")};
    }
    auto& api = env.backend().client<AgentGroupApi>();
    const AgentGroup saved = update ? await(api.updateGroup(QStringLiteral("g1"), in))
                                    : await(api.createGroup(in, QStringLiteral("p1")));
    // The raw body is compared without parsing, so a change of key order or spacing fails here
    // even where the JSON would mean the same.
    QCOMPARE(s.lastRequest()->body, body);
    QCOMPARE(s.lastRequest()->method, update ? QByteArray("PUT") : QByteArray("POST"));
    QCOMPARE(s.lastRequest()->header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(saved.name, QStringLiteral("G"));
    // The members were given as b, a and must come back that way: their order is data and is not
    // sorted on the way out or in.
    QCOMPARE(saved.memberAgentNames, (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
}

// User-supplied ids must stay inside their own query value or path segment. Without a project the
// query is left off altogether, and __default__ travels like any other id.
void TstAgentGroups::pathsAndQueriesAreEncoded() {
    TestEnv env;
    auto& s = env.standin();
    env.backend().setToken(QStringLiteral("t"));
    auto& api = env.backend().client<AgentGroupApi>();
    await(api.listGroups(std::nullopt));
    QCOMPARE(s.lastRequest()->target, QByteArray("/api/v1/groups"));
    await(api.listGroups(QStringLiteral("__default__")));
    QCOMPARE(s.lastRequest()->target, QByteArray("/api/v1/groups?projectId=__default__"));
    await(api.listGroups(QStringLiteral("a&b=c")));
    // Left as they are, the & would start a second parameter and the = would split off its value;
    // encoded as %26 and %3D, the whole id stays the value of projectId.
    QCOMPARE(s.lastRequest()->target, QByteArray("/api/v1/groups?projectId=a%26b%3Dc"));
    // The call fails, but its request is still recorded, and that is what the next line looks at.
    // The slash of ../x must arrive as %2F; as a plain slash the path could resolve to something
    // outside groups. rawPath is used because a decoded path would hide the difference.
    QVERIFY_THROWS_EXCEPTION(ApiException, await(api.deleteGroup(QStringLiteral("../x"))));
    QCOMPARE(s.lastRequest()->rawPath, QByteArray("/api/v1/groups/..%2Fx"));
    QVERIFY_THROWS_EXCEPTION(ApiException,
                             await(api.getMeeting(QStringLiteral("p/1"), QStringLiteral("m 1"))));
    QCOMPARE(s.lastRequest()->rawPath, QByteArray("/api/v1/project/p%2F1/board-meetings/m%201"));
}

// A token that expired since the last call is never sent again: each call asks for one.
void TstAgentGroups::everyCallTakesAFreshToken() {
    TestEnv env;
    auto& s = env.standin();
    env.backend().setToken(QStringLiteral("expired"));
    // Counts how often the source is asked. The first request must carry fresh-1 and the second
    // fresh-2; a token kept from the first call would show up as fresh-1 again, and the fixed
    // token as "expired".
    auto issued = std::make_shared<int>(0);
    env.backend().setTokenSource([issued]() -> QCoro::Task<QString> {
        co_return QStringLiteral("fresh-") + QString::number(++*issued);
    });
    AgentGroupCubit groups(env.backend());
    await(groups.loadGroups(QStringLiteral("p1")));
    QCOMPARE(s.lastRequest()->header("Authorization"), QByteArray("Bearer fresh-1"));
    // This call goes straight through the client while the first went through the cubit, so both
    // ways are shown to ask the same source.
    await(env.backend().client<AgentGroupApi>().listMeetings(QStringLiteral("p1")));
    QCOMPARE(s.lastRequest()->header("Authorization"), QByteArray("Bearer fresh-2"));
    QVERIFY(std::holds_alternative<AgentGroupLoaded>(groups.state()));
}

void TstAgentGroups::noTokenSendsNothing() {
    TestEnv env;
    auto& s = env.standin();
    try {
        await(env.backend().client<AgentGroupApi>().listGroups(std::nullopt));
        // QFAIL records the failure and returns from the test; it does not throw, so the catch
        // below cannot swallow it.
        QFAIL("no token must fail");
    } catch (const ApiException& e) {
        QCOMPARE(e.message, QStringLiteral("Auth token not set"));
        QCOMPARE(e.statusCode, 401);
    }
    // The cubit does not let the exception out to its caller: the same failure becomes its error
    // state.
    AgentGroupCubit groups(env.backend());
    await(groups.loadGroups());
    QVERIFY(std::holds_alternative<AgentGroupError>(groups.state()));
    // Checked after both attempts, so neither the direct call nor the cubit's load reached the
    // server.
    QVERIFY(s.requests().isEmpty());
}

void TstAgentGroups::holderWrites() {
    TestEnv env;
    auto& s = env.standin();
    for (const char* id : {"g1", "g2"})
        GroupStore::of(s).groups.push_back(
            groupJson(QLatin1String(id), QLatin1String(id), QStringLiteral("p1")));
    env.backend().setToken(QStringLiteral("t"));
    AgentGroupCubit groups(env.backend());
    await(groups.loadGroups(QStringLiteral("p1")));
    QCOMPARE(groups.currentGroups().size(), size_t(2));

    const auto created =
        await(groups.createGroup(input(QStringLiteral("New"), {QStringLiteral("a")}), QStringLiteral("p1")));
    QVERIFY(created);
    // A created group goes to the front, so the list is now the new group, g1, g2. That is why the
    // update of g2 below is looked for at index 2: an update changes the entry where it stands and
    // does not move it.
    QCOMPARE(groups.currentGroups().front().groupId, created->groupId);
    const auto updated = await(
        groups.updateGroup(QStringLiteral("g2"), input(QStringLiteral("Renamed"), {QStringLiteral("a")})));
    QVERIFY(updated);
    QCOMPARE(groups.currentGroups()[2].name, QStringLiteral("Renamed"));
    // A failed delete keeps the group and says so by its result only.
    QVERIFY(!await(groups.deleteGroup(QStringLiteral("missing"))));
    QCOMPARE(groups.currentGroups().size(), size_t(3));
    QVERIFY(std::holds_alternative<AgentGroupLoaded>(groups.state()));
    QVERIFY(await(groups.deleteGroup(QStringLiteral("g1"))));
    QCOMPARE(groups.currentGroups().size(), size_t(2));
    // A saved group the list no longer holds is returned but not added.
    GroupStore::of(s).groups.push_back(
        groupJson(QStringLiteral("g9"), QStringLiteral("g9"), QStringLiteral("p1")));
    // g9 was put on the server behind the cubit's back. The update succeeds and returns the group,
    // yet the size stays 2, because an update replaces a known entry and does not insert an
    // unknown one.
    QVERIFY(
        await(groups.updateGroup(QStringLiteral("g9"), input(QStringLiteral("X"), {QStringLiteral("a")}))));
    QCOMPARE(groups.currentGroups().size(), size_t(2));
}

// A write that lands while no list is loaded reads the list again rather than showing one
// built from nothing.
void TstAgentGroups::writeOutsideTheLoadedListReloads() {
    TestEnv env;
    auto& s = env.standin();
    for (const char* id : {"g1", "g2"})
        GroupStore::of(s).groups.push_back(
            groupJson(QLatin1String(id), QLatin1String(id), QStringLiteral("p1")));
    env.backend().setToken(QStringLiteral("t"));
    AgentGroupCubit groups(env.backend());
    // The final 1 limits the scripted 500 to a single request. The first load meets it and ends in
    // the error state, while the reload after the delete gets the real list.
    s.script("GET", QStringLiteral("/api/v1/groups"), StandinReply::json(500, "{}"), 1);
    await(groups.loadGroups(QStringLiteral("p1")));
    QVERIFY(std::holds_alternative<AgentGroupError>(groups.state()));
    QVERIFY(await(groups.deleteGroup(QStringLiteral("g1"))));
    // The delete returns as soon as it has succeeded and the reload finishes later, so the state
    // is polled. Only g2 is left, which proves the list came from the server after the delete.
    QTRY_VERIFY(std::holds_alternative<AgentGroupLoaded>(groups.state()));
    QCOMPARE(groups.currentGroups().size(), size_t(1));
    QCOMPARE(groups.currentGroups().front().groupId, QStringLiteral("g2"));
}

void TstAgentGroups::reorderRule_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("order");
    // The target is a gap counted before the item is taken out: 0 is before a, 3 is after c.
    // Moving from 0 to 2 means the gap before c; once a is out, that gap is position 1, which
    // gives b, a, c.
    QTest::newRow("first onto the end") << 0 << 3 << "bca";
    QTest::newRow("first onto the last") << 0 << 2 << "bac";
    QTest::newRow("last to the front") << 2 << 0 << "cab";
    QTest::newRow("onto itself") << 1 << 1 << "abc";
    // Gaps 1 and 2 are the two sides of b itself, so moving b to either changes nothing.
    QTest::newRow("just after itself") << 1 << 2 << "abc";
    // An index with no item behind it returns the list untouched.
    QTest::newRow("out of range") << 5 << 0 << "abc";
}

void TstAgentGroups::reorderRule() {
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, order);
    const QStringList moved = GroupBuilderPanel::reorder({"a", "b", "c"}, from, to);
    QCOMPARE(moved.join(QString()), order);
}

void TstAgentGroups::builderForm() {
    TestEnv env;
    // The cubits are all null here: the form has to work on its own for everything short of
    // saving. The nullopt in place of a group is what makes it a new group and sets the title.
    GroupBuilderPanel builder(nullptr, nullptr, nullptr, std::nullopt, QStringLiteral("p1"), {}, {}, false);
    QCOMPARE(builder.titleLabel()->text(), QStringLiteral("New Group"));
    // A template fills only what is empty and always sets the rounds; it adds no members.
    builder.applyTemplate(GroupBuilderPanel::templates()[0]);
    QCOMPARE(builder.nameField()->text(), QStringLiteral("Strategy Board"));
    QCOMPARE(builder.descriptionField()->toPlainText(),
             QStringLiteral("Discusses project strategy and next steps"));
    QCOMPARE(builder.rounds(), 3);
    // The second template meets a name that is already filled, so the name stays "Strategy Board",
    // while the rounds go from 3 to 2.
    builder.applyTemplate(GroupBuilderPanel::templates()[1]);
    QCOMPARE(builder.nameField()->text(), QStringLiteral("Strategy Board"));
    QCOMPARE(builder.rounds(), 2);
    QVERIFY(builder.members().isEmpty());

    // The rounds run from 1 to 5, and at either end the button that would step out of that range
    // is disabled.
    builder.setRounds(1);
    QVERIFY(!builder.minusButton()->isEnabled());
    builder.setRounds(5);
    QVERIFY(!builder.plusButton()->isEnabled());

    builder.addMember(QStringLiteral("a"));
    // Adding a member twice keeps one entry, so the three different names give a list of three in
    // the order they were first added.
    builder.addMember(QStringLiteral("a"));
    builder.addMember(QStringLiteral("b"));
    builder.addMember(QStringLiteral("c"));
    QCOMPARE(builder.members(), (QStringList{"a", "b", "c"}));
    // Uses the same gap counting as reorder: taking a from 0 and dropping it at 3 puts it after c.
    builder.moveMember(0, 3);
    QCOMPARE(builder.members(), (QStringList{"b", "c", "a"}));

    // Tags are trimmed and lowercased before the duplicate check, so "  Sprint-2 " and "sprint-2"
    // are one tag. Topics are trimmed as well but keep their capitals, as the next lines show.
    builder.addTag(QStringLiteral("  Sprint-2 "));
    builder.addTag(QStringLiteral("sprint-2"));
    QCOMPARE(builder.tags(), QStringList{QStringLiteral("sprint-2")});
    builder.addTopic(QStringLiteral("  Plan The Sprint "));
    QCOMPARE(builder.topics(), QStringList{QStringLiteral("Plan The Sprint")});

    // A long label is cut to 18 characters plus an ellipsis, so 25 characters become 19. One of 20
    // is left whole, so the limit for cutting is higher than the length it is cut to.
    QCOMPARE(GroupBuilderPanel::chipLabel(QString(25, u'x')), QString(18, u'x') + QStringLiteral("…"));
    QCOMPARE(GroupBuilderPanel::chipLabel(QString(20, u'x')), QString(20, u'x'));

    // The name is checked first, even with members set.
    builder.nameField()->setText(QStringLiteral("   "));
    builder.submit();
    QCOMPARE(Snack::lastText(), QStringLiteral("Group name is required"));
    QVERIFY(!builder.isSaving());

    // Glyphs are drawn in the icon font, never left to whichever font claims the code point.
    for (QToolButton* b : builder.findChildren<QToolButton*>())
        QCOMPARE(QFontInfo(b->font()).family(), AppTheme::iconFontFamily());
    for (const char* name : {"builderAddTopic", "builderAddTag"}) {
        auto* add = builder.findChild<QPushButton*>(QLatin1String(name));
        QVERIFY2(add, name);
        QVERIFY(!add->icon().isNull());
        QVERIFY(add->text().startsWith(QStringLiteral("Add ")));
    }

    // Its questions are sheets over it, like every dialog of the app; Enter adds what was typed.
    builder.resize(700, 800);
    builder.show();
    builder.findChild<QPushButton*>(QStringLiteral("builderAddTag"))->click();
    // Held in a QPointer because the dialog may be deleted once it is answered; the last check of
    // this test accepts it either gone or hidden. Being no window of its own is what makes it a
    // sheet over the builder.
    QPointer<QDialog> ask = builder.findChild<QDialog*>(QStringLiteral("builderAskDialog"));
    QVERIFY(ask && !ask->isWindow());
    auto* field = ask->findChild<QLineEdit*>();
    QTest::keyClicks(field, QStringLiteral("ops"));
    QTest::keyClick(field, Qt::Key_Return);
    // The tag arrives through the event loop after Enter, not within the key press, hence the
    // polling.
    QTRY_VERIFY(builder.tags().contains(QStringLiteral("ops")));
    QTRY_VERIFY(!ask || !ask->isVisible());
}

void TstAgentGroups::builderOffersOwnAgentsOnly() {
    TestEnv env;
    AgentsCubit agents(env.backend(), idTokenSourceOf(nullptr));
    GroupBuilderPanel builder(nullptr, &agents, nullptr, std::nullopt, QStringLiteral("p1"), {}, {}, false);
    AgentInfo builtin = ownAgent(QStringLiteral("chat-agent"));
    builtin.editable = false;
    // The state is emitted by hand, so no request is needed and the builder picks the agents up
    // from the cubit it watches. The built-in agent is in the list but not editable, and must not
    // be offered.
    agents.emitState(AgentsLoaded{{builtin, ownAgent(QStringLiteral("ceo-agent"), QStringLiteral("Leads")),
                                   ownAgent(QStringLiteral("qa-agent"), QStringLiteral("Tests releases"))},
                                  std::nullopt,
                                  {}});
    QCOMPARE(builder.offeredAgents(), (QStringList{"ceo-agent", "qa-agent"}));
    // The search ignores case and covers descriptions: RELEASE appears in no agent's name, only in
    // "Tests releases" of qa-agent.
    builder.setSearch(QStringLiteral("RELEASE"));
    QCOMPARE(builder.offeredAgents(), QStringList{QStringLiteral("qa-agent")});
    builder.setSearch(QStringLiteral("nobody"));
    QCOMPARE(builder.agentsNote(), QStringLiteral("No agents match"));
    builder.setSearch(QString());
    builder.addMember(QStringLiteral("ceo-agent"));
    builder.addMember(QStringLiteral("qa-agent"));
    // The list is empty here for a different reason than with the search for "nobody" above: there
    // the filter matched nothing, here both agents are already members. The note has to tell the
    // two apart.
    QTRY_COMPARE(builder.agentsNote(), QStringLiteral("All your agents added to group"));
}

// A fresh session's catalogue holds only the chat's agent: the builder lists the project's
// agents itself instead of telling the user to create some.
void TstAgentGroups::builderListsTheProjectsAgents() {
    TestEnv env;
    env.backend().setToken(QStringLiteral("t"));
    WorkspaceStore::of(env.standin())
        .userAgents.push_back(Json::parse(R"({"agentName":"route-analyst","displayName":"Route analyst",)"
                                          R"("editable":true,"projectId":"p1"})"));
    AgentsCubit agents(env.backend(), idTokenSourceOf(nullptr));
    agents.setIdTokenSource([]() -> QCoro::Task<QString> { co_return QStringLiteral("t"); });
    AgentInfo chat = ownAgent(QStringLiteral("chat-agent"));
    chat.editable = false;
    // This looks like a loaded catalogue, so a builder that only asked when nothing was loaded
    // would stop here. Its one agent is not editable, which leaves nothing to offer until the
    // builder fetches the project's agents.
    agents.emitState(AgentsLoaded{{chat}, chat, {}});
    GroupBuilderPanel builder(nullptr, &agents, nullptr, std::nullopt, QStringLiteral("p1"), {}, {}, false);
    QTRY_COMPARE(builder.offeredAgents(), QStringList{QStringLiteral("route-analyst")});
    // Confirms that the list was asked for project p1, not for the user's agents in general.
    QCOMPARE(env.standin().lastRequest()->queryValue("projectId"), QStringLiteral("p1"));
}

// An edit stays an edit for the builder's whole life, even when the list it came from is
// reloaded or loses the group.
void TstAgentGroups::builderEditKeepsItsGroup() {
    TestEnv env;
    auto& s = env.standin();
    GroupStore::of(s).groups.push_back(
        groupJson(QStringLiteral("g1"), QStringLiteral("Board"), QStringLiteral("p1")));
    env.backend().setToken(QStringLiteral("t"));
    AgentGroupCubit groups(env.backend());
    await(groups.loadGroups(QStringLiteral("p1")));
    // Declared before the builder, whose callback writes to it by reference, so it is still there
    // for as long as the builder can call back.
    std::optional<AgentGroup> saved;
    GroupBuilderPanel builder(
        &groups, nullptr, nullptr, groups.find(QStringLiteral("g1")), QStringLiteral("p1"), {},
        [&saved](const AgentGroup& g) { saved = g; }, false);
    QCOMPARE(builder.titleLabel()->text(), QStringLiteral("Edit Group"));
    QCOMPARE(builder.members(), (QStringList{"a", "b"}));
    // Replaces the loaded list with a loading state, so g1 can no longer be found in the cubit.
    // The builder has to save from the group it was given at the start.
    groups.emitState(AgentGroupLoading{});
    builder.nameField()->setText(QStringLiteral("Board 2"));
    builder.submit();
    QTRY_VERIFY(saved);
    QCOMPARE(saved->groupId, QStringLiteral("g1"));
    // One PUT, no POST and still one group in the store: a builder that had lost track of its
    // group would have created a second one.
    QCOMPARE(s.requestsTo("PUT", QStringLiteral("/api/v1/groups/{id}")).size(), 1);
    QVERIFY(s.requestsTo("POST", QStringLiteral("/api/v1/groups")).isEmpty());
    QCOMPARE(GroupStore::of(s).groups.size(), size_t(1));
}

void TstAgentGroups::gridColumns_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("groups");
    QTest::addColumn<int>("meetings");
    QTest::newRow("450") << 450 << 2 << 1;
    // A width too small for even one column still gives one, so the grid is never asked for zero
    // columns at the widths tested here.
    QTest::newRow("100") << 100 << 1 << 1;
    // Group columns are narrower than meeting columns, so the same 1000 pixels hold five of the
    // one and four of the other.
    QTest::newRow("1000") << 1000 << 5 << 4;
}

void TstAgentGroups::gridColumns() {
    QFETCH(int, width);
    QTEST(ProjectGroupsPanel::columnsFor(width, ProjectGroupsPanel::kGroupColumn), "groups");
    QTEST(ProjectGroupsPanel::columnsFor(width, ProjectGroupsPanel::kMeetingColumn), "meetings");
}

void TstAgentGroups::historyPills_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("pill");
    QTest::newRow("complete") << "complete"
                              << "✅ Complete";
    QTest::newRow("failed") << "failed"
                            << "❌ Failed";
    QTest::newRow("stopped") << "stopped"
                             << "⏹ Stopped";
    QTest::newRow("paused") << "paused"
                            << "⏸ Paused";
    QTest::newRow("running") << "running"
                             << "● Running";
    // A meeting that is being synthesized is not finished yet, so it shares the pill of a running
    // one.
    QTest::newRow("synthesizing") << "synthesizing"
                                  << "● Running";
}

void TstAgentGroups::historyPills() {
    QFETCH(QString, status);
    BoardMeeting m;
    m.status = status;
    QTEST(ProjectGroupsPanel::historyPill(m), "pill");
}

void TstAgentGroups::liveCardLines() {
    BoardMeeting m;
    m.startedAt = QDateTime(QDate(2026, 3, 5), QTime(9, 0));
    // Without a topic the title falls back to the day the meeting started, and without a
    // transcript the last line is empty.
    QCOMPARE(ProjectGroupsPanel::dragTitle(m), QStringLiteral("Meeting Mar 5"));
    QCOMPARE(ProjectGroupsPanel::lastLine(m), QString());
    BoardMessage said;
    said.role = QStringLiteral("ceo");
    // One character over the limit: 121 are cut to 120 and get an ellipsis, while exactly 120,
    // further down, stay as they are. The speaker's prefix does not count towards the limit.
    said.content = QString(121, u'x');
    m.transcript = {said};
    QCOMPARE(ProjectGroupsPanel::lastLine(m),
             QStringLiteral("ceo: ") + QString(120, u'x') + QStringLiteral("…"));
    m.transcript[0].content = QString(120, u'x');
    // The role label, when there is one, is shown in place of the bare role.
    m.transcript[0].roleLabel = QStringLiteral("CEO");
    QCOMPARE(ProjectGroupsPanel::lastLine(m), QStringLiteral("CEO: ") + QString(120, u'x'));
}

void TstAgentGroups::groupCardTextsShowWholeLines_data() {
    QTest::addColumn<QString>("part");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("cut");
    QTest::newRow("short description") << "groupDescription"
                                       << "Ships the releases." << false;
    QTest::newRow("description of two lines")
        << "groupDescription"
        << "Reviews each release and the notes that go with it." << false;
    QTest::newRow("description of many lines")
        << "groupDescription"
        << "Reviews each release before it ships: the notes, the rollback plan, the flags that guard "
           "it and the measure that says whether it worked, then signs it off."
        << true;
    // A word of 90 letters has no blank to break at, so it has to be broken inside the word to
    // stay within the card's width.
    QTest::newRow("one long word") << "groupDescription" << QString(90, u'w') << true;
    // Each newline starts a new line, so this short text needs three and is cut for its line
    // count, not for its width.
    QTest::newRow("lines of their own") << "groupDescription"
                                        << "Release\nRollback\nMeasure" << true;
    QTest::newRow("long name")
        << "groupName"
        << "Release review board of the platform team and the partners who ship with it" << true;
}

// A group card shows its name and description in at most two whole lines, the second ending in
// an ellipsis when the text goes on: no line cut through at the top or the bottom.
void TstAgentGroups::groupCardTextsShowWholeLines() {
    QFETCH(QString, part);
    QFETCH(QString, text);
    QFETCH(bool, cut);
    Json group = groupJson(QStringLiteral("g1"), QStringLiteral("Launch"), QStringLiteral("p1"));
    // The text under test goes into the name or the description, depending on the row; the other
    // one stays as short as groupJson made it, or absent.
    group[part == QLatin1String("groupName") ? "name" : "description"] = json::toStd(text);
    OneGroupCard panel;
    QVERIFY(panel.show(group, false));
    QWidget* card = panel.card;
    // Searching by the whole text also checks that the label keeps it: only shownLines is
    // shortened, text() is not.
    QLabel* shownText = panel.label(text);
    QVERIFY(shownText);
    // As high as the lines it shows at its width: none cut through.
    QTRY_COMPARE(shownText->height(), shownText->heightForWidth(shownText->width()));
    auto* label = qobject_cast<ClampedLabel*>(shownText);
    QVERIFY(label);
    QCOMPARE(label->objectName(), part);
    QVERIFY(card->rect().contains(QRect(label->mapTo(card, QPoint(0, 0)), label->size())));
    const QStringList lines = label->shownLines();
    QVERIFY(!lines.isEmpty() && lines.size() <= 2);
    // The height must be an exact multiple of the line spacing, two lines of 20 pixels giving 40,
    // for instance. Any other height would leave part of a line showing at an edge.
    QCOMPARE(label->height(), int(lines.size()) * label->fontMetrics().lineSpacing());
    for (const QString& line : lines)
        QVERIFY2(label->fontMetrics().horizontalAdvance(line) <= label->contentsRect().width(),
                 qPrintable(line));
    QCOMPARE(lines.last().endsWith(QStringLiteral("…")), cut);
    // What shows is the text from its start (lines break where there was a blank, or in a word
    // too long for one).
    QString shown = lines.join(QString()).remove(u' ');
    // Only the ellipsis is dropped here; it belongs to the label and not to the text.
    if (cut)
        shown.chop(1);
    // Blanks and newlines are removed from both sides, because a line break swallows the blank it
    // falls on. If the label shows "Release" and "Rollback…", that gives ReleaseRollback, a true
    // start of ReleaseRollbackMeasure, so the text counts as cut but not altered.
    const QString whole = QString(text).remove(u' ').remove(u'\n');
    QVERIFY2(cut ? whole.startsWith(shown) && shown.size() < whole.size() : whole == shown,
             qPrintable(shown));
}

void TstAgentGroups::historyCard_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("pillBeside");
    QTest::addColumn<bool>("withTopic");
    QTest::newRow("wide: the pill beside the date") << 420 << true << true;
    // At 200 pixels the date and the pill no longer fit on one row, so the pill moves below the
    // date; with 420 both have room.
    QTest::newRow("narrow: the pill below the date") << 200 << false << true;
    QTest::newRow("without topic") << 420 << true << false;
}

// A past meeting's card: its parts whole inside it and apart from each other, the pill beside
// the date while both fit, its texts laid out once per width, and opened by a click, Enter or
// Space.
void TstAgentGroups::historyCard() {
    QFETCH(int, width);
    QFETCH(bool, pillBeside);
    QFETCH(bool, withTopic);
    BoardMeeting m;
    m.meetingId = QStringLiteral("m1");
    m.status = QStringLiteral("failed");
    m.startedAt = QDateTime(QDate(2026, 3, 5), QTime(9, 3, 9));
    if (withTopic)
        m.topic = QStringLiteral("Is the next release ready for the customers who asked for it?");
    QWidget host;
    auto* card = new MeetingHistoryCard(m, false, &host);
    int opened = 0;
    card->onActivate = [&opened] { ++opened; };
    // The card's height depends on its width, so it has to be asked for at the width being set;
    // resizing one without the other could leave parts outside the card.
    card->resize(width, card->heightForWidth(width));
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QCOMPARE(card->dateText(), QStringLiteral("Mar 5, 09:03:09"));
    QCOMPARE(card->pill(), QStringLiteral("❌ Failed"));
    QCOMPARE(card->property("meetingId").toString(), QStringLiteral("m1"));
    QVERIFY(card->accessibleName().startsWith(QStringLiteral("Mar 5, 09:03:09, ❌ Failed")));
    const QRect date = card->dateRect();
    const QRect pill = card->pillRect();
    // The date must have its full text width, so it is neither cut nor elided, even at the narrow
    // width.
    QVERIFY(date.width() >= card->fontMetrics().horizontalAdvance(card->dateText()));
    // Beside each other the two overlap vertically, so the pill starts above the date's lower
    // edge. Stacked, the pill starts at that edge or below it.
    QCOMPARE(pill.top() < date.bottom(), pillBeside);
    QVERIFY(!date.intersects(pill));
    QList<QRect> parts{date, pill, card->summaryRect()};
    if (withTopic) {
        QVERIFY(card->topicRect().top() > std::max(date.bottom(), pill.bottom()));
        QVERIFY(card->accessibleName().contains(QStringLiteral("Topic: Is the next release")));
        parts << card->topicRect();
    } else {
        // Without a topic its rectangle is null, so no gap is kept for it, and the summary follows
        // the first row directly.
        QVERIFY(card->topicRect().isNull());
    }
    QVERIFY(card->summaryRect().top() > std::max(date.bottom(), pill.bottom()));
    // Left of the chevron, inside the card.
    for (const QRect& part : parts)
        QVERIFY(part.left() > 20 && part.right() < card->width() - 18 && part.bottom() < card->height());
    card->grab();
    // One pixel taller but equally wide. The second grab paints again at the new size, yet the
    // texts must not be laid out again, because only the width affects their lines; a count of 2
    // would mean the height is part of what decides.
    card->resize(width, card->heightForWidth(width) + 1);
    card->grab();
    QCOMPARE(card->textLayouts(), 1);
    if (withTopic && pillBeside) {
        // Just too narrow for the first row beside the chevron: the row reaches over it, above
        // the chevron in the card's middle.
        const int row = pill.right() + 1 - date.left();
        // QRect::right() is left plus width minus one, so this comes to pill.right() + 10. With
        // the pill's right edge at 199 the card becomes 209 wide: 199 is below 209 - 8 = 201 and
        // fits, but it is beyond 209 - 18 = 191, the limit that keeps the chevron clear.
        const int narrower = date.left() + row + 9;
        card->resize(narrower, card->heightForWidth(narrower));
        QVERIFY(card->pillRect().top() < card->dateRect().bottom());
        QVERIFY(card->pillRect().right() < card->width() - 8);
        // The first row may use the chevron's space only because it ends above it: the pill's
        // lower edge must lie more than 9 pixels above the middle of the card. The topic is lower
        // down, so it keeps clear on the right instead.
        QVERIFY(card->pillRect().bottom() < card->height() / 2 - 9);
        QVERIFY(card->topicRect().right() < card->width() - 18 - 9);
    }

    QTest::mouseClick(card, Qt::LeftButton, {}, card->rect().center());
    QCOMPARE(opened, 1);
    card->setFocus();
    // Enter and Space each count once, so after the click the total is 3; a key that triggered
    // twice would show here.
    QTest::keyClick(card, Qt::Key_Return);
    QTest::keyClick(card, Qt::Key_Space);
    QCOMPARE(opened, 3);
}

// The tab over the stand-in: the project's groups in the grid, a tap prepares a meeting, the
// past meetings below, and "+" opens the builder.
void TstAgentGroups::stateTextsRead_data() {
    // The rows combine two kinds of text with the two themes. The pill column picks the card to
    // draw: a past meeting's card when true, a group's card otherwise.
    QTest::addColumn<bool>("pill");
    QTest::addColumn<bool>("dark");
    QTest::newRow("a group's auto chip, light") << false << false;
    QTest::newRow("a group's auto chip, dark") << false << true;
    QTest::newRow("a past meeting's Complete pill, light") << true << false;
    QTest::newRow("a past meeting's Complete pill, dark") << true << true;
}

// The green texts that tell a state, drawn on their own tint of green, read as text must on
// what they are drawn on in both themes.
void TstAgentGroups::stateTextsRead() {
    QFETCH(bool, pill);
    QFETCH(bool, dark);
    const KsToolkitTheme before = AppliedTheme::instance().theme();
    // The theme is one instance for the whole process. The guard also runs when a failed check
    // returns early, so later tests get the old theme back in either case. The old theme is copied
    // first, because apply replaces the one in place.
    const auto restore = qScopeGuard([&before] { AppliedTheme::instance().apply(before); });
    // Applied before any widget is made, so the cards are built and painted under the theme being
    // tested.
    AppliedTheme::instance().apply(AppTheme::build(dark, 1000));
    QImage picture;
    QRect box;
    if (pill) {
        BoardMeeting m;
        m.meetingId = QStringLiteral("m1");
        m.status = QStringLiteral("complete");
        m.startedAt = QDateTime(QDate(2026, 3, 5), QTime(9, 3, 9));
        QWidget host;
        auto* card = new MeetingHistoryCard(m, dark, &host);
        card->resize(420, card->heightForWidth(420));
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QCOMPARE(card->pill(), QStringLiteral("✅ Complete"));
        // The host and its card end with this block, so the picture is taken here and measured
        // after it.
        picture = card->grab().toImage();
        // The word alone: the colour emoji before it is a picture of its own.
        const QRect whole = card->pillRect();
        // Keeps the right half of the pill: one that starts at 300 and is 100 wide is measured
        // from 350 on. The emoji's own colours would otherwise enter the contrast.
        box = whole.adjusted(whole.width() / 2, 0, 0, 0);
    } else {
        Json group = groupJson(QStringLiteral("g1"), QStringLiteral("Launch"), QStringLiteral("p1"));
        group["autoTrigger"] = true;
        OneGroupCard shown;
        QVERIFY(shown.show(group, dark));
        QLabel* chip = shown.label(QStringLiteral("auto"));
        QVERIFY(chip);
        QTRY_VERIFY(chip->isVisible() && !chip->size().isEmpty());
        picture = shown.card->grab().toImage();
        // The picture is of the whole card, so the chip's position is mapped from its own
        // coordinates to the card's before it is measured.
        box = QRect(chip->mapTo(shown.card, QPoint(0, 0)), chip->size());
    }
    const double seen = textContrastIn(picture.convertToFormat(QImage::Format_RGB32), box);
    QVERIFY2(seen >= kTextContrast, qPrintable(QString::number(seen)));
}

void TstAgentGroups::tabShowsGroupsAndMeetings() {
    TestEnv env;
    auto& s = env.standin();
    // The demo data provides what this test looks for: a group named "Release review" and one past
    // meeting with a topic.
    GroupStore::of(s).demo = true;
    env.backend().setToken(QStringLiteral("t"));
    AgentGroupCubit groups(env.backend());
    BoardMeetingCubit meetings(env.backend(), nullptr);
    Observable<int> add(0);
    const WorkspaceTabContext context = groupsTabContext(env, meetings, add);
    ProjectGroupsPanel panel(context, &groups, nullptr);
    panel.resize(900, 800);
    panel.show();
    // Nothing here calls loadGroups: the panel asks the cubit for its groups by itself.
    QTRY_VERIFY(std::holds_alternative<AgentGroupLoaded>(groups.state()));
    QTRY_COMPARE(panel.meetings().size(), size_t(1));
    QTRY_VERIFY(panel.groupsSection()->findChild<QWidget*>(QStringLiteral("groupCard")));
    QVERIFY(panel.historySection()->findChild<QWidget*>(QStringLiteral("historyGrid")));
    QVERIFY(panel.liveTitles().isEmpty());
    // Reading the same meetings again keeps the list as it is.
    QPointer<QWidget> history = panel.historySection()->findChild<QWidget*>(QStringLiteral("historyGrid"));
    await(panel.loadMeetings());
    // Widgets dropped with deleteLater live on until such events are handled. Handling them now
    // makes the QPointer turn null if the history was replaced, so the next check means the same
    // widget is still in use.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(history);
    QVERIFY(!panel.historySection()->findChild<QWidget*>(QStringLiteral("meetingsError")));
    // A past meeting's card keeps its date and its pill whole inside it and shows its topic
    // whole, in the narrowest column too.
    panel.resize(ProjectGroupsPanel::kMeetingColumn + 80, 800);
    MeetingHistoryCard* meetingCard = nullptr;
    // The narrower width may change the cards only after a new layout, so each poll looks for the
    // card again and waits until it is visible and under 300 wide. The geometry checked below then
    // belongs to the narrow layout, not to the one at 900.
    QTRY_VERIFY((meetingCard = panel.historySection()->findChild<MeetingHistoryCard*>(
                     QStringLiteral("meetingHistoryCard"))) &&
                meetingCard->isVisible() && meetingCard->width() < 300);
    QTRY_COMPARE(meetingCard->height(), meetingCard->heightForWidth(meetingCard->width()));
    for (const QRect& part : {meetingCard->dateRect(), meetingCard->pillRect(), meetingCard->topicRect()})
        QVERIFY2(!part.isEmpty() && meetingCard->rect().contains(part),
                 qPrintable(QStringLiteral("%1,%2 %3x%4 in %5x%6")
                                .arg(part.x())
                                .arg(part.y())
                                .arg(part.width())
                                .arg(part.height())
                                .arg(meetingCard->width())
                                .arg(meetingCard->height())));
    panel.resize(900, 800);

    QWidget* card = panel.groupsSection()->findChild<QWidget*>(QStringLiteral("groupCard"));
    // A click on the card only prepares the meeting: the cubit holds the group as pending, and no
    // meeting is started yet.
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(60, 60));
    QVERIFY(std::holds_alternative<BoardMeetingGroupPending>(meetings.state()));
    QCOMPARE(std::get<BoardMeetingGroupPending>(meetings.state()).group.name,
             QStringLiteral("Release review"));

    // The trigger starts at 0, so setting it to 1 is a change, and that change is what opens the
    // builder in place of the page.
    add.set(1);
    QTRY_VERIFY(panel.builder());
    QCOMPARE(panel.builder()->titleLabel()->text(), QStringLiteral("New Group"));
    panel.closeBuilder();
    QVERIFY(panel.showsPage());
}

// A saved group's tags show in the cloud under the grid without a manual refresh.
void TstAgentGroups::savedTagsReachTheCloud() {
    TestEnv env;
    env.standin();
    env.backend().setToken(QStringLiteral("t"));
    AgentGroupCubit groups(env.backend());
    BoardMeetingCubit meetings(env.backend(), nullptr);
    TagsCubit tags(env.backend());
    Observable<int> add(0);
    const WorkspaceTabContext context = groupsTabContext(env, meetings, add);
    ProjectGroupsPanel panel(context, &groups, &tags);
    panel.show();
    await(groups.loadGroups(QStringLiteral("p1")));
    // The tags are loaded before the group is saved, so the cloud holds a list without the new
    // tag. It can only appear later if the save leads to a fresh read of the tags.
    await(tags.load());
    add.set(1);
    QTRY_VERIFY(panel.builder());
    GroupBuilderPanel* builder = panel.builder();
    builder->nameField()->setText(QStringLiteral("Roadmap board"));
    builder->addMember(QStringLiteral("route-analyst"));
    builder->addTag(QStringLiteral("Roadmap"));
    builder->submit();
    QTRY_VERIFY(panel.showsPage());
    const auto cloud = [&tags] {
        QStringList names;
        // While the tags are being read again the state is not TagsLoaded and get_if gives null.
        // The list is then empty, and the polling below simply carries on.
        if (const auto* loaded = std::get_if<TagsLoaded>(&tags.state()))
            for (const TagSummary& t : loaded->tags)
                names << t.name;
        return names;
    };
    // The tag was typed as Roadmap and is looked for in lower case, as the builder stores it.
    QTRY_VERIFY(cloud().contains(QStringLiteral("roadmap")));
}

// A reload changes the grid in place: the card of a group that reads the same is the same
// widget, a changed group's card shows it as it is now, and the grid is never swapped for the
// loading line in between.
void TstAgentGroups::gridKeepsTheCardsOfGroupsThatStay() {
    TestEnv env;
    auto& s = env.standin();
    env.backend().setToken(QStringLiteral("t"));
    auto& store = GroupStore::of(s);
    store.groups = {groupJson(QStringLiteral("g1"), QStringLiteral("Launch"), QStringLiteral("p1")),
                    groupJson(QStringLiteral("g2"), QStringLiteral("Pricing"), QStringLiteral("p1")),
                    groupJson(QStringLiteral("g3"), QStringLiteral("Hiring"), QStringLiteral("p1"))};
    AgentGroupCubit groups(env.backend());
    BoardMeetingCubit meetings(env.backend(), nullptr);
    Observable<int> add(0);
    const WorkspaceTabContext context = groupsTabContext(env, meetings, add);
    ProjectGroupsPanel panel(context, &groups, nullptr);
    panel.resize(900, 800);
    panel.show();
    // Maps each visible card to its group by the groupId property. Comparing two of these maps
    // tells whether a group kept its very widget, which comparing texts could not show.
    auto cards = [&panel] {
        QHash<QString, QWidget*> out;
        for (QWidget* card : panel.groupsSection()->findChildren<QWidget*>(QStringLiteral("groupCard")))
            if (card->isVisible())
                out.insert(card->property("groupId").toString(), card);
        return out;
    };
    await(groups.loadGroups(QStringLiteral("p1")));
    QTRY_COMPARE(cards().size(), 3);
    const QHash<QString, QWidget*> before = cards();
    // Watches the container as well as the cards: had the grid been rebuilt or swapped for the
    // loading line, this pointer would be null once the pending deletes have run.
    QPointer<QWidget> grid = panel.groupsSection()->findChild<QWidget*>(QStringLiteral("groupsGrid"));
    QVERIFY(grid);

    (*store.findGroup(QStringLiteral("g2")))["name"] = "Pricing 2027";
    QSignalSpy states(&groups, &CubitBase::stateChanged);
    await(groups.loadGroups(QStringLiteral("p1")));
    // Proves that the reload really passed through another state; had the list been replaced in a
    // single step, the checks below would say nothing about the loading state in between.
    QVERIFY(states.size() >= 2); // through loading, to the list read again
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(grid);
    QTRY_COMPARE(cards().size(), 3);
    const QHash<QString, QWidget*> after = cards();
    QCOMPARE(after.value(QStringLiteral("g1")), before.value(QStringLiteral("g1")));
    QCOMPARE(after.value(QStringLiteral("g3")), before.value(QStringLiteral("g3")));
    // A changed group gets a new card instead of having its old one edited, so code that holds on
    // to a card's pointer across a reload cannot count on it.
    QVERIFY(after.value(QStringLiteral("g2")) != before.value(QStringLiteral("g2")));
    bool renamed = false;
    for (QLabel* l : after.value(QStringLiteral("g2"))->findChildren<QLabel*>())
        renamed = renamed || l->text() == QLatin1String("Pricing 2027");
    QVERIFY(renamed);
}

void TstAgentGroups::historyKeepsTheCardsOfMeetingsThatStay_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("rebuilt"); // meetings whose card is new after the reload
    // The card of a running meeting shows nothing that a further message changes, so even the
    // meeting that grew keeps its card.
    QTest::newRow("the running meeting said more") << "said" << QStringList();
    QTest::newRow("one ended") << "ended" << QStringList{"m0"};
    QTest::newRow("one added") << "added" << QStringList{"m-new"};
    QTest::newRow("one removed") << "removed" << QStringList();
}

// The reload of past meetings that a running meeting asks for every 2 s changes the history in
// place: a meeting whose card reads the same keeps its card, only a changed or new meeting's
// card is built, and the page stays where the reader scrolled it.
void TstAgentGroups::historyKeepsTheCardsOfMeetingsThatStay() {
    QFETCH(QString, change);
    QFETCH(QStringList, rebuilt);
    TestEnv env;
    auto& s = env.standin();
    env.backend().setToken(QStringLiteral("t"));
    auto& store = GroupStore::of(s);
    const Json group = groupJson(QStringLiteral("g1"), QStringLiteral("Launch"), QStringLiteral("p1"));
    // Starts a meeting on the server and then sets its id and status by hand. The messages still
    // pending are moved into the transcript at once, so the record is complete and does not change
    // between two reads unless the test changes it.
    const auto addMeeting = [&](const QString& id, const char* status) {
        StandinMeeting& m =
            store.startMeeting(QStringLiteral("p1"), group, QStringLiteral("Topic ") + id, {});
        m.record["meetingId"] = json::toStd(id);
        m.record["status"] = status;
        for (Json& entry : m.pending)
            m.record["transcript"].push_back(entry);
        m.pending.clear();
    };
    // Meetings are added from m5 down to m1 and then m0, so the running m0 is the last in the
    // store and m5 the first. The changes below rely on this: back() is m0 and begin() is m5.
    for (int i = 5; i >= 1; --i)
        addMeeting(QStringLiteral("m%1").arg(i), "complete");
    addMeeting(QStringLiteral("m0"), "running");
    BoardMeetingCubit meetings(env.backend(), nullptr);
    Observable<int> add(0);
    ProjectGroupsPanel panel(groupsTabContext(env, meetings, add), nullptr, nullptr);
    // Narrow and low on purpose: one column of six cards in 500 pixels of height makes the page
    // long enough to scroll by more than 60.
    panel.resize(ProjectGroupsPanel::kMeetingColumn + 80, 500);
    panel.show();
    const auto cards = [&panel] {
        QHash<QString, QWidget*> out;
        for (QWidget* card :
             panel.historySection()->findChildren<QWidget*>(QStringLiteral("meetingHistoryCard")))
            out.insert(card->property("meetingId").toString(), card);
        return out;
    };
    QTRY_COMPARE(panel.meetings().size(), size_t(6));
    auto* page = panel.findChild<QScrollArea*>(QStringLiteral("groupsPage"));
    QTRY_VERIFY(page->verticalScrollBar()->maximum() > 60);
    page->verticalScrollBar()->setValue(60);
    const QHash<QString, QWidget*> before = cards();
    // Only cards on screen exist, so this makes sure that m0, the meeting two of the rows change,
    // has one before the reload.
    QVERIFY(before.contains(QStringLiteral("m0")));

    if (change == QLatin1String("said"))
        store.meetings.back().record["transcript"].push_back(
            Json{{"role", "a"}, {"round", 9}, {"content", "More"}});
    else if (change == QLatin1String("ended"))
        store.meetings.back().record["status"] = "complete";
    else if (change == QLatin1String("added"))
        addMeeting(QStringLiteral("m-new"), "complete");
    else
        store.meetings.erase(store.meetings.begin());
    await(panel.loadMeetings());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A history that was emptied and filled again would shorten the page for a moment and pull the
    // scroll position back, so the value must still be exactly 60.
    QCOMPARE(page->verticalScrollBar()->value(), 60);
    // Only the cards on screen exist: compare those shown both before and after.
    const QHash<QString, QWidget*> after = cards();
    for (auto it = before.begin(); it != before.end(); ++it) {
        // A meeting with a card both before and after must have a new one exactly when the row
        // lists it. One whose card is missing afterwards is passed over here, as it may only have
        // left the screen.
        if (after.contains(it.key()))
            QCOMPARE(after.value(it.key()) != it.value(), rebuilt.contains(it.key()));
    }
    // Covers what the loop above can skip: a listed meeting must have a card now, and a new one.
    // For m-new the earlier map has no entry and value() gives null, so being there at all is
    // enough.
    for (const QString& id : rebuilt)
        QVERIFY2(after.contains(id) && after.value(id) != before.value(id), qPrintable(id));
    if (change == QLatin1String("removed"))
        QVERIFY(!after.contains(QStringLiteral("m5")));
}

// Five groups whose descriptions take two lines in four columns and one in three, and two past
// meetings: where the page's bar decides between four columns and three, the page laid out in
// four needed the bar and in three did not, for ever, and the tab stopped answering. At each
// width there and every height the page settles.
void TstAgentGroups::pageSettlesWhereItsBarComesAndGoes() {
    TestEnv env;
    auto& s = env.standin();
    env.backend().setToken(QStringLiteral("t"));
    auto& store = GroupStore::of(s);
    const QStringList names{"Architecture review", "Growth squad", "Security council", "Pricing board",
                            "Release review"};
    const QStringList descriptions{"Checks designs for scaling limits", "Finds the next channel to test",
                                   "Reviews auth and secret handling", "Weighs price against churn risk",
                                   "Looks at what ships next week"};
    for (int i = 0; i < 5; ++i) {
        Json g = groupJson(QStringLiteral("g%1").arg(i), names[i], QStringLiteral("p1"));
        g["description"] = json::toStd(descriptions[i]);
        store.groups.push_back(g);
    }
    for (const char* topic : {"Should we raise prices?", "Is the next release ready?"}) {
        // As in the history test, pending messages go into the record at once, so the meetings
        // hold still while the page is resized and only the size can cause a new layout.
        StandinMeeting& m =
            store.startMeeting(QStringLiteral("p1"), store.groups[0], QString::fromUtf8(topic), {});
        m.record["status"] = "complete";
        for (Json& entry : m.pending)
            m.record["transcript"].push_back(entry);
        m.pending.clear();
    }
    AgentGroupCubit groups(env.backend());
    BoardMeetingCubit meetings(env.backend(), nullptr);
    Observable<int> add(0);
    ProjectGroupsPanel panel(groupsTabContext(env, meetings, add), &groups, nullptr);
    panel.resize(900, 600);
    panel.show();
    await(groups.loadGroups(QStringLiteral("p1")));
    QTRY_COMPARE(panel.meetings().size(), size_t(2));
    QWidget* grid = nullptr;
    QTRY_VERIFY((grid = panel.groupsSection()->findChild<QWidget*>(QStringLiteral("groupsGrid"))));
    auto* page = panel.findChild<QScrollArea*>(QStringLiteral("groupsPage"));
    // Made only once the grid exists and the meetings are in, so the width changes it sees come
    // from resizing and not from the first filling of the page.
    WidthChanges changes(grid, page);
    // Taken from the size hint, since the bar may be hidden at this moment and its present width
    // would then say nothing.
    const int bar = page->verticalScrollBar()->sizeHint().width();
    // Four columns of groups and the page's margins: a little less with the bar beside them.
    const int fourColumns = 4 * ProjectGroupsPanel::kGroupColumn + 32;
    // These are the widths at which the bar decides. At fourColumns itself four columns just fit
    // without the bar, and with it they fall short by its width; from fourColumns + bar on, four
    // fit either way, so the loop ends there.
    for (int width = fourColumns; width < fourColumns + bar; ++width) {
        // From 300 to 750 in steps of 5 is 91 heights for each width, enough to cross the points
        // where the page's content starts or stops needing the bar.
        for (int height = 300; height <= 750; height += 5) {
            changes.resizeAndSettle(&panel, QSize(width, height));
            // The message names the size, so a failure can be repeated by hand at exactly that
            // width and height.
            QVERIFY2(!changes.endless(), qPrintable(QStringLiteral("%1 x %2").arg(width).arg(height)));
        }
    }
}

KS_TEST_MAIN(TstAgentGroups)
} // namespace KS_TEST_UNIT

#include "tst_agent_groups.moc"
