#include "api/backend_session.h"
#include "routes/workspace_store.h"
#include "shared/debug_log.h"
#include "support/chat_fixture.h"

#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
// Gives the agent names in catalogue order. A state other than AgentsLoaded gives an empty list,
// so a match with a non-empty list also proves that the state is loaded.
QStringList names(const AgentsState& state) {
    QStringList out;
    if (const auto* loaded = std::get_if<AgentsLoaded>(&state))
        for (const AgentInfo& a : loaded->agents)
            out << a.agentName;
    return out;
}
} // namespace

class TstAgentsCubit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void builtInsFirstThenTheBackendsList_data();
    void builtInsFirstThenTheBackendsList();
    void failedLoadIsAnError();
    void selectBeforeAnyLoad();
    void cloneAndDeleteReload();
};

void TstAgentsCubit::builtInsFirstThenTheBackendsList_data() {
    QTest::addColumn<QByteArray>("backend");
    QTest::addColumn<QStringList>("catalogue");
    QTest::newRow("empty") << QByteArray("[]") << QStringList{"chat-agent", "code-agent"};
    // A built-in that the backend also lists appears once, at the backend's place: code-agent
    // stays in front, then mine and chat-agent follow in reply order.
    QTest::newRow("backend lists chat-agent")
        << QByteArray("[{\"agentName\":\"mine\"},{\"agentName\":\"chat-agent\",\"displayName\":\"Chat\"}]")
        << QStringList{"code-agent", "mine", "chat-agent"};
    QTest::newRow("user agents") << QByteArray("[{\"agentName\":\"a\"},{\"agentName\":\"b\"}]")
                                 << QStringList{"chat-agent", "code-agent", "a", "b"};
}

void TstAgentsCubit::builtInsFirstThenTheBackendsList() {
    QFETCH(QByteArray, backend);
    QFETCH(QStringList, catalogue);
    ChatFixture f;
    f.standin.script("GET", "/api/v1/agents", StandinReply::json(200, backend));
    QSignalSpy emitted(f.agents, &CubitBase::stateChanged);
    await(f.agents->init(QStringLiteral("p-1")));
    QCOMPARE(emitted.size(), 2);
    QCOMPARE(names(f.agents->state()), catalogue);
    const auto& loaded = std::get<AgentsLoaded>(f.agents->state());
    QCOMPARE(loaded.selected, std::nullopt);
    QCOMPARE(f.standin.lastRequest()->queryValue("projectId"), QStringLiteral("p-1"));
    // chat-agent leads only in rows where the backend does not list it, so these values belong to
    // the built-in entry.
    if (catalogue.first() == QLatin1String("chat-agent")) {
        QCOMPARE(loaded.agents.front().displayName, std::optional<QString>("Kestrova AI"));
        QCOMPARE(loaded.agents.front().serviceOwner, QStringLiteral("ks-chat-service"));
    }
}

void TstAgentsCubit::failedLoadIsAnError() {
    ChatFixture f;
    f.standin.script("GET", "/api/v1/agents", StandinReply::json(503, "{\"error\":\"down\"}"));
    await(f.agents->init());
    const auto* error = std::get_if<AgentsError>(&f.agents->state());
    QVERIFY(error);
    // The server's own words for the user, the technical form for the log.
    QCOMPARE(error->message, QStringLiteral("down"));
    QVERIFY(DebugLog::captured().last().startsWith("[AgentsCubit] init error: ApiException: "));
}

void TstAgentsCubit::selectBeforeAnyLoad() {
    ChatFixture f;
    QSignalSpy home(f.home, &CubitBase::stateChanged);
    AgentInfo planner;
    planner.agentName = QStringLiteral("project-planner");
    f.agents->selectAgent(planner, f.home);
    QCOMPARE(names(f.agents->state()), QStringList{"project-planner"});
    QCOMPARE(std::get<AgentsLoaded>(f.agents->state()).selected->agentName,
             QStringLiteral("project-planner"));
    QCOMPARE(home.size(), 1);

    // A reload clears the selection; the chat takes a selection as its agent when it has none.
    f.agents->selectAgent(planner, f.home);
    // The task is kept rather than awaited at once, so the agent name is checked while the send
    // may still be running.
    auto send = f.chat->sendMessageToCloud(QStringLiteral("plan it"));
    QCOMPARE(f.repo()->selectedAgentName, std::optional<QString>("project-planner"));
    await(std::move(send));
    // Polls until the reload is done; the alternative is tested first because std::get throws on
    // any other state.
    QTRY_VERIFY(std::holds_alternative<AgentsLoaded>(f.agents->state()) &&
                !std::get<AgentsLoaded>(f.agents->state()).selected);
}

void TstAgentsCubit::cloneAndDeleteReload() {
    ChatFixture f;
    // Clone and delete use the token the client already holds.
    f.env.backend().setToken(QStringLiteral("tok"));
    WorkspaceStore::of(f.standin).userAgents.push_back(
        Json::parse("{\"agentName\":\"helper\",\"displayName\":\"Helper\",\"editable\":true}"));
    const Json answer = await(f.agents->cloneAgent(QStringLiteral("helper"), QStringLiteral("p-2")));
    QVERIFY(answer.is_object());
    // Two names are the built-ins; more than two shows that cloning fetched the backend's agents,
    // as this test calls no init.
    QVERIFY(names(f.agents->state()).size() > 2);
    QCOMPARE(f.standin.lastRequest()->queryValue("projectId"), QStringLiteral("p-2"));

    await(f.agents->deleteAgent(QStringLiteral("helper"), QStringLiteral("p-2")));
    QVERIFY(!names(f.agents->state()).contains("helper"));

    // The flag catches a call that returns normally: the failure must reach the caller as well as
    // the log.
    bool failed = false;
    try {
        await(f.agents->deleteAgent(QStringLiteral("nobody"), QStringLiteral("p-2")));
    } catch (const ApiException&) {
        failed = true;
    }
    QVERIFY(failed);
    QVERIFY(DebugLog::captured().last().startsWith("[AgentsCubit] deleteAgent error: "));
}

KS_TEST_MAIN(TstAgentsCubit)
} // namespace KS_TEST_UNIT

#include "tst_agents_cubit.moc"
