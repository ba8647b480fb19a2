#include "api/backend_session.h"
#include "api/session_api.h"
#include "integrations_state/integration_api.h"
#include "integrations_state/integration_cubit.h"
#include "routes/integration_store.h"
#include "routes/workspace_store.h"
#include "support/test_env.h"

#include <QSignalSpy>
#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

IntegrationApi& apiOf(TestEnv& env) {
    return env.backend().client<IntegrationApi>();
}

// The caller owns the holder, while both clients come from env. Every test declares env before the
// holder, so the holder is destroyed first.
std::unique_ptr<IntegrationCubit> holderOf(TestEnv& env, const QString& projectId) {
    return std::make_unique<IntegrationCubit>(env.backend().client<IntegrationApi>(),
                                              env.backend().client<SessionApi>(), projectId);
}

// std::get throws std::bad_variant_access for any other state, so each call also checks that
// loading has succeeded. Call it afresh after an operation instead of keeping the reference, since
// a new state may replace the one it points into.
const IntegrationLoaded& loaded(const IntegrationCubit& holder) {
    return std::get<IntegrationLoaded>(holder.state());
}

// Gives one text per connected entry, in list order, so a single comparison covers ids, order and
// switch positions. One enabled entry with id i1 gives "i1:on".
QStringList enabledFlags(const IntegrationCubit& holder) {
    QStringList out;
    for (const IntegrationSummary& s : loaded(holder).connected)
        out << s.integrationId + (s.enabled ? QStringLiteral(":on") : QStringLiteral(":off"));
    return out;
}

SaveIntegrationRequest githubRequest(const QString& projectId) {
    SaveIntegrationRequest r;
    r.provider = QStringLiteral("github");
    r.displayName = QStringLiteral("GitHub");
    r.projectId = projectId;
    r.credentials["token"] = "ghp_secret";
    r.config["owner"] = "acme";
    return r;
}

} // namespace

// Qt Test pairs each slot with the _data slot of the same name and runs it once per row; slots
// without a table run once. Tests that need a server build their own TestEnv, so one test's
// scripts and log do not serve another.
class TstIntegrationClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void recordsReadDefaultsAndTypes_data();
    void recordsReadDefaultsAndTypes();
    void requestBodyKeys_data();
    void requestBodyKeys();
    void operationsSendTheirRequests();
    void statusErrorsNameTheOperation_data();
    void statusErrorsNameTheOperation();
    void idsStayOneSegment();
    void loadAllFailsWhole();
    void connectStartRegisterAndRefresh();
    void startWithoutAddressOrSession();
    void failedSwitchRevertsWhenLatest();
    void overlappingSwitchesLetTheLatestDecide();
    void deleteAndItsFailure();
    void closedHolderEmitsNothing();
};

// Each row is one object read by one record; "ok" says whether it reads, "got" what it gives.
void TstIntegrationClient::recordsReadDefaultsAndTypes_data() {
    QTest::addColumn<QString>("record");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("got");
    // Spec rows read provider|displayName|authType|number of fields|number of steps|docsUrl, with
    // "-" for an absent docsUrl. The empty object thus shows that authType falls back to "token"
    // and both lists to empty.
    QTest::newRow("spec: empty") << "spec" << QByteArray("{}") << true << "||token|0|0|-";
    QTest::newRow("spec: name from key")
        << "spec" << QByteArray(R"({"provider":"gh"})") << true << "gh|gh|token|0|0|-";
    // Steps need not be text: "a", 2 and true count as three. Only the number is compared, not the
    // text each one becomes.
    QTest::newRow("spec: steps as text forms")
        << "spec" << QByteArray(R"({"provider":"x","setupSteps":["a",2,true],"docsUrl":"u"})") << true
        << "x|x|token|0|3|u";
    // Null in an optional member reads as absent. The three rows after this one show the other
    // side: a value of the wrong type fails the whole record.
    QTest::newRow("spec: extras null")
        << "spec" << QByteArray(R"({"mcpPackage":null,"mcpLaunchCommand":"npx","iconUrl":null})") << true
        << "||token|0|0|-";
    QTest::newRow("spec: package number") << "spec" << QByteArray(R"({"mcpPackage":3})") << false << "";
    QTest::newRow("spec: fields object") << "spec" << QByteArray(R"({"fields":{}})") << false << "";
    QTest::newRow("spec: authType number") << "spec" << QByteArray(R"({"authType":1})") << false << "";
    // Field rows read key|label|required|secret. Without a label the key "token" takes its place,
    // and a missing required reads as 0.
    QTest::newRow("field: label from key")
        << "field" << QByteArray(R"({"key":"token","secret":true})") << true << "token|token|0|1";
    // Booleans are not converted from text, so "true" in quotes is a type error.
    QTest::newRow("field: secret text")
        << "field" << QByteArray(R"({"key":"k","secret":"true"})") << false << "";
    // Summary rows read id|displayName|authType|scope|status|switch|mcp mark. A missing enabled
    // reads as on, so an entry is off only when the reply says so.
    QTest::newRow("summary: empty") << "summary" << QByteArray("{}") << true
                                    << "||token|project|unknown|on|-";
    // Null enabled counts like a missing one and stays on; the display name falls back to the
    // provider "p".
    QTest::newRow("summary: null enabled") << "summary" << QByteArray(R"({"provider":"p","enabled":null})")
                                           << true << "|p|token|project|unknown|on|-";
    QTest::newRow("summary: off mcp")
        << "summary"
        << QByteArray(R"({"integrationId":"i","provider":"p","displayName":"P",)"
                      R"("enabled":false,"kind":"mcp","status":"running"})")
        << true << "i|P|token|project|running|off|mcp";
    QTest::newRow("summary: config list") << "summary" << QByteArray(R"({"config":[]})") << false << "";
    QTest::newRow("summary: enabled text") << "summary" << QByteArray(R"({"enabled":"no"})") << false << "";
    // Start rows read address|running, and an empty object gives an empty address and 0, not an
    // error.
    QTest::newRow("start: empty") << "start" << QByteArray("{}") << true << "|0";
    QTest::newRow("start: running") << "start"
                                    << QByteArray(
                                           R"({"mcpServerUrl":"http://x/mcp","running":true,"reason":null})")
                                    << true << "http://x/mcp|1";
    QTest::newRow("start: reason number") << "start" << QByteArray(R"({"reason":5})") << false << "";
}

void TstIntegrationClient::recordsReadDefaultsAndTypes() {
    QFETCH(QString, record);
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    // Parsed outside the try block, so malformed JSON in a row cannot pass for the record failure
    // that the row expects.
    const Json obj = json::parseObject(body);
    QString got;
    try {
        if (record == QLatin1String("spec")) {
            const RequirementsSpec s = RequirementsSpec::fromJson(obj);
            got = QStringList{s.provider,
                              s.displayName,
                              s.authType,
                              QString::number(s.fields.size()),
                              QString::number(s.setupSteps.size()),
                              s.docsUrl.value_or(QStringLiteral("-"))}
                      .join(QLatin1Char('|'));
        } else if (record == QLatin1String("field")) {
            const RequirementsSpecField f = RequirementsSpecField::fromJson(obj);
            got = QStringList{f.key, f.label, QString::number(f.required), QString::number(f.secret)}.join(
                QLatin1Char('|'));
        } else if (record == QLatin1String("summary")) {
            const IntegrationSummary s = IntegrationSummary::fromJson(obj);
            got = QStringList{s.integrationId,
                              s.displayName,
                              s.authType,
                              s.scope,
                              s.status,
                              s.enabled ? QStringLiteral("on") : QStringLiteral("off"),
                              s.isMcp() ? QStringLiteral("mcp") : QStringLiteral("-")}
                      .join(QLatin1Char('|'));
        } else {
            const McpStartResponse r = McpStartResponse::fromJson(obj);
            got = r.mcpServerUrl + QLatin1Char('|') + QString::number(r.running);
        }
    } catch (const FormatException&) {
        // A row with ok false ends here as a success, and its "got" column is not compared.
        QVERIFY2(!ok, "the record should have read");
        return;
    }
    // Reached only when nothing was thrown, so a row that should fail stops here and prints what
    // was read instead.
    QVERIFY2(ok, qPrintable(QStringLiteral("should have failed, read ") + got));
    QTEST(got, "got");
}

void TstIntegrationClient::requestBodyKeys_data() {
    QTest::addColumn<bool>("withKind");
    QTest::addColumn<bool>("withCredentials");
    QTest::addColumn<bool>("withConfig");
    QTest::addColumn<QByteArray>("body");
    // Without the optional parts the body has just these four keys, and scope is "project"
    // although the test does not set it. Comparing whole bytes fixes the key order too.
    QTest::newRow("bare") << false << false << false
                          << QByteArray(
                                 R"({"provider":"p","displayName":"P","scope":"project","projectId":"a b"})");
    // An empty config value is still sent: "owner" with "" keeps the config object in the body.
    // What drops the key, as in the bare row, is a map without entries.
    QTest::newRow("all") << true << true << true
                         << QByteArray(
                                R"({"provider":"p","displayName":"P","scope":"project","projectId":"a b",)"
                                R"("kind":"mcp","credentials":{"token":"t"},"config":{"owner":""}})");
    QTest::newRow("config only") << false << false << true
                                 << QByteArray(R"({"provider":"p","displayName":"P","scope":"project",)"
                                               R"("projectId":"a b","config":{"owner":""}})");
}

void TstIntegrationClient::requestBodyKeys() {
    QFETCH(bool, withKind);
    QFETCH(bool, withCredentials);
    QFETCH(bool, withConfig);
    SaveIntegrationRequest r;
    r.provider = QStringLiteral("p");
    r.displayName = QStringLiteral("P");
    r.projectId = QStringLiteral("a b");
    if (withKind)
        r.kind = QStringLiteral("mcp");
    if (withCredentials)
        r.credentials["token"] = "t";
    if (withConfig)
        r.config["owner"] = "";
    QTEST(json::dump(r.toJson()), "body");
}

void TstIntegrationClient::operationsSendTheirRequests() {
    TestEnv env;
    auto& s = env.standin();
    // Set before the first call, because the Authorization header checked below is built from this
    // token.
    env.backend().setToken(QStringLiteral("tok"));
    IntegrationApi& api = apiOf(env);

    const auto providers = await(api.getProviders());
    // A lower bound lets the provider list grow without breaking the test, while the first entry
    // and its having fields are fixed.
    QVERIFY(providers.size() >= 10);
    QCOMPARE(providers.front().provider, QStringLiteral("github"));
    QVERIFY(!providers.front().fields.empty());
    QCOMPARE(s.lastRequest()->header("Authorization"), QByteArray("Bearer tok"));

    // The id "p 1&2" is chosen for its encoding: the blank becomes + and the ampersand %26, which
    // gives p+1%262 and keeps the ampersand from starting a second parameter.
    QVERIFY(await(api.getIntegrations(QStringLiteral("p 1&2"))).empty());
    QCOMPARE(s.lastRequest()->target, QByteArray("/api/v1/integration/integrations?projectId=p+1%262"));
    QCOMPARE(s.lastRequest()->header("Content-Type"), QByteArray("application/json"));

    // Stored under the project id listed above, so the listing at the end of the test would show
    // the entry if the deletion had not worked.
    const IntegrationSummary created = await(api.createIntegration(githubRequest(QStringLiteral("p 1&2"))));
    QCOMPARE(created.provider, QStringLiteral("github"));
    QCOMPARE(created.configText(QStringLiteral("owner")), QStringLiteral("acme"));
    // The secret is kept by the service and never comes back.
    QVERIFY(!s.lastRequest()->body.isEmpty());
    QCOMPARE(IntegrationStore::of(s).integrations.front().credentials.value("token", ""), "ghp_secret");

    const McpStartResponse started = await(api.startMcp(created.integrationId));
    QVERIFY(started.running);
    QVERIFY(started.mcpServerUrl.startsWith(s.baseUrl()));
    QCOMPARE(s.lastRequest()->method, QByteArray("POST"));
    QVERIFY(s.lastRequest()->body.isEmpty());

    // The body holds nothing but the flag, and the returned summary already shows the new
    // position.
    const IntegrationSummary off = await(api.setIntegrationEnabled(created.integrationId, false));
    QVERIFY(!off.enabled);
    QCOMPARE(s.lastRequest()->method, QByteArray("PATCH"));
    QCOMPARE(s.lastRequest()->body, QByteArray(R"({"enabled":false})"));

    await(api.deleteIntegration(created.integrationId));
    QCOMPARE(s.lastRequest()->method, QByteArray("DELETE"));
    QVERIFY(await(api.getIntegrations(QStringLiteral("p 1&2"))).empty());
}

void TstIntegrationClient::statusErrorsNameTheOperation_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");
    // The text column also selects the outcome: a message stands for an ApiException, an empty
    // text for a FormatException, and "passes" for a call that returns normally.
    QTest::newRow("providers 500") << QByteArray("GET") << "/api/v1/integration/providers" << 500
                                   << QByteArray("{}")
                                   << "ApiException: getProviders failed (HTTP 500) (Status: 500)";
    QTest::newRow("create 400") << QByteArray("POST") << "/api/v1/integration/integrations" << 400
                                << QByteArray(R"({"error":"bad"})")
                                << "ApiException: createIntegration failed (HTTP 400) (Status: 400)";
    // 204 is a success status, but startMcp has to read an object from the reply and finds none,
    // so it ends in a FormatException. The deletion row below gets the same empty 204 and passes,
    // as it reads no record.
    QTest::newRow("start 204 empty") << QByteArray("POST")
                                     << "/api/v1/integration/integrations/{id}/mcp/start" << 204
                                     << QByteArray() << "";
    QTest::newRow("enable 200 array")
        << QByteArray("PATCH") << "/api/v1/integration/integrations/{id}/enabled" << 200 << QByteArray("[]")
        << "";
    QTest::newRow("delete 204 passes")
        << QByteArray("DELETE") << "/api/v1/integration/integrations/{id}" << 204 << QByteArray() << "passes";
    QTest::newRow("delete 404") << QByteArray("DELETE") << "/api/v1/integration/integrations/{id}" << 404
                                << QByteArray()
                                << "ApiException: deleteIntegration failed (HTTP 404) (Status: 404)";
}

void TstIntegrationClient::statusErrorsNameTheOperation() {
    QFETCH(QByteArray, method);
    QFETCH(QString, pattern);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    TestEnv env;
    auto& s = env.standin();
    env.backend().setToken(QStringLiteral("tok"));
    s.script(method, pattern, StandinReply::json(status, body));
    IntegrationApi& api = apiOf(env);
    try {
        // Creating and starting are both POST, so the pattern ending in "integrations" is tested
        // before the plain POST branch; with the order swapped the create row would call startMcp.
        if (pattern.endsWith(QLatin1String("providers")))
            await(api.getProviders());
        else if (method == "POST" && pattern.endsWith(QLatin1String("integrations")))
            await(api.createIntegration(githubRequest(QStringLiteral("p"))));
        else if (method == "POST")
            await(api.startMcp(QStringLiteral("i1")));
        else if (method == "PATCH")
            await(api.setIntegrationEnabled(QStringLiteral("i1"), true));
        else
            await(api.deleteIntegration(QStringLiteral("i1")));
        // Reached only when the call did not throw, which is right for the "passes" row alone; any
        // other row fails on this comparison.
        QCOMPARE(QStringLiteral("passes"), text);
    } catch (const ApiException& e) {
        // The message names the client operation and not the path, so a new operation needs its
        // own name in the text it throws.
        QCOMPARE(e.toString(), text);
        QCOMPARE(e.statusCode, status);
    } catch (const FormatException&) {
        // A 2xx reply that is no object fails the read.
        QVERIFY(text.isEmpty());
    }
}

// An id is placed in the request path, so its reserved characters have to be encoded or the
// request would reach another route.
void TstIntegrationClient::idsStayOneSegment() {
    TestEnv env;
    auto& s = env.standin();
    env.backend().setToken(QStringLiteral("tok"));
    // Only the path that was sent matters here, so an error status for this id is ignored.
    try {
        await(apiOf(env).deleteIntegration(QStringLiteral("../providers?x=1")));
    } catch (const ApiException&) {
    }
    // "../providers?x=1" goes out with / as %2F and ? as %3F. The raw path is read because a
    // decoded one would show the slash again and hide the difference.
    const QByteArray path = s.lastRequest()->rawPath;
    QVERIFY2(path.startsWith("/api/v1/integration/integrations/..%2Fproviders%3F"), path.constData());
    // With the prefix cut off, no slash may remain: the whole id is one segment, and none of it
    // has moved into the query.
    QVERIFY(!path.mid(int(strlen("/api/v1/integration/integrations/"))).contains('/'));
    QVERIFY(s.lastRequest()->rawQuery.isEmpty());
    // Percent-encoding does not help with "..", since dots are unreserved characters. The client
    // refuses such an id with a FormatException before anything is sent, hence the unchanged
    // number of requests.
    const auto before = s.requests().size();
    QVERIFY_THROWS_EXCEPTION(FormatException, await(apiOf(env).startMcp(QStringLiteral(".."))));
    QCOMPARE(s.requests().size(), before);
}

void TstIntegrationClient::loadAllFailsWhole() {
    TestEnv env;
    auto& s = env.standin();
    env.backend().setToken(QStringLiteral("tok"));
    // Only the integrations list fails, and only once, as the final 1 says. The providers request
    // keeps its normal answer, so this shows that one failed half turns the whole load into an
    // error.
    s.script("GET", "/api/v1/integration/integrations", StandinReply::json(503, "{}"), 1);
    auto holder = holderOf(env, QStringLiteral("p1"));
    QSignalSpy spy(holder.get(), &CubitBase::stateChanged);
    await(holder->loadAll());
    // The two states are the loading one, emitted as the load begins, and the error.
    QCOMPARE(spy.count(), 2);
    // The holder turns the 503 into wording for the user; the text of the ApiException does not
    // appear in it.
    QCOMPARE(std::get<IntegrationError>(holder->state()).message,
             QStringLiteral("Failed to load integrations: The server ran into a problem. Please try again in "
                            "a moment."));
    // Retry.
    await(holder->loadAll());
    // The same holder can load again after an error. No connected entries is a valid loaded state
    // and not a failure.
    QVERIFY(!loaded(*holder).providers.empty());
    QVERIFY(loaded(*holder).connected.empty());
    QVERIFY(!loaded(*holder).isSaving);
}

void TstIntegrationClient::connectStartRegisterAndRefresh() {
    TestEnv env;
    auto& s = env.standin();
    env.backend().setToken(QStringLiteral("tok"));
    WorkspaceStore::of(s).sessions.push_back(StandinSession{});
    WorkspaceStore::of(s).sessions.back().id = QStringLiteral("sess-1");
    auto holder = holderOf(env, QStringLiteral("p1"));
    await(holder->loadAll());
    QList<bool> saving;
    // Attached after loadAll, so only the states of connect are recorded at first: one with
    // isSaving true while the request runs, one with false once the entry is listed. Both must be
    // loaded states for loaded() to read them.
    connect(holder.get(), &CubitBase::stateChanged, this, [&] { saving << loaded(*holder).isSaving; });
    const IntegrationSummary stored = await(holder->connect(githubRequest(QStringLiteral("p1"))));
    QCOMPARE(saving, (QList<bool>{true, false}));
    QCOMPARE(loaded(*holder).connected.size(), size_t(1));
    QCOMPARE(loaded(*holder).connected.front().status, QStringLiteral("connected"));

    // One call starts the server, registers it with the chat session and reads the list again; the
    // checks below look at each of the three in turn.
    QVERIFY(
        await(holder->startMcpAndRegister(stored.integrationId, stored.provider, QStringLiteral("sess-1"))));
    const auto registered = s.requestsTo("POST", "/api/v1/chat/session/{id}/tools/mcp");
    QCOMPARE(registered.size(), 1);
    const Json body = json::parseObject(registered.front().body);
    QCOMPARE(body["baseAgentName"], "chat-agent");
    QVERIFY(!body.contains("projectId"));
    // The name joins provider and integration id, so two integrations of the same provider get
    // different names in one session.
    QCOMPARE(body["mcpServers"][0]["name"], json::toStd(QStringLiteral("github-") + stored.integrationId));
    QCOMPARE(body["mcpServers"][0]["mcpType"], "user_provided");
    // The status was "connected" before the start. The change to "running" shows that the holder
    // has taken over the state the service now reports.
    QCOMPARE(loaded(*holder).connected.front().status, QStringLiteral("running"));

    // A refused registration still counts as started.
    s.script("POST", "/api/v1/chat/session/{id}/tools/mcp", StandinReply::json(500, "{}"));
    QVERIFY(
        await(holder->startMcpAndRegister(stored.integrationId, stored.provider, QStringLiteral("sess-1"))));
}

void TstIntegrationClient::startWithoutAddressOrSession() {
    TestEnv env;
    auto& s = env.standin();
    env.backend().setToken(QStringLiteral("tok"));
    auto holder = holderOf(env, QStringLiteral("p1"));
    await(holder->loadAll());
    const IntegrationSummary stored = await(holder->connect(githubRequest(QStringLiteral("p1"))));
    // Clears what loading and connecting logged, so the count below covers the start alone.
    s.clearLog();
    // The reply says running but gives an empty address. That counts as not started, so the holder
    // returns false after this one request.
    s.script("POST", "/api/v1/integration/integrations/{id}/mcp/start",
             StandinReply::json(200, R"({"running":true,"mcpServerUrl":""})"), 1);
    QVERIFY(!await(holder->startMcpAndRegister(stored.integrationId, stored.provider, std::nullopt)));
    QCOMPARE(s.requests().size(), 1); // no refresh
    // A reply that is not JSON also ends in false; the holder does not pass the format error on to
    // its caller.
    s.script("POST", "/api/v1/integration/integrations/{id}/mcp/start", StandinReply::text(200, "nope"), 1);
    QVERIFY(!await(holder->startMcpAndRegister(stored.integrationId, stored.provider, std::nullopt)));
    s.clearLog();
    QVERIFY(await(holder->startMcpAndRegister(stored.integrationId, stored.provider, std::nullopt)));
    QVERIFY(s.requestsTo("POST", "/api/v1/chat/session/{id}/tools/mcp").isEmpty());
    QCOMPARE(s.requestsTo("GET", "/api/v1/integration/integrations").size(), 1);
}

void TstIntegrationClient::failedSwitchRevertsWhenLatest() {
    TestEnv env;
    auto& s = env.standin();
    env.backend().setToken(QStringLiteral("tok"));
    auto holder = holderOf(env, QStringLiteral("p1"));
    await(holder->loadAll());
    const IntegrationSummary a = await(holder->connect(githubRequest(QStringLiteral("p1"))));
    QCOMPARE(enabledFlags(*holder), QStringList{a.integrationId + ":on"});
    s.script("PATCH", "/api/v1/integration/integrations/{id}/enabled", StandinReply::json(409, "{}"), 1);
    QStringList seen;
    // Records the flags at every change, since the brief off position cannot be seen once the call
    // has ended.
    connect(holder.get(), &CubitBase::stateChanged, this, [&] { seen << enabledFlags(*holder).join(','); });
    try {
        await(holder->setEnabled(a.integrationId, false));
        QFAIL("the refusal must reach the caller");
    } catch (const ApiException& e) {
        QCOMPARE(e.toString(),
                 QStringLiteral("ApiException: setIntegrationEnabled failed (HTTP 409) (Status: 409)"));
    }
    // The switch moves before the reply arrives: off is shown at once, then on comes back after
    // the 409. The caller gets the exception as well, so it can report the failure.
    QCOMPARE(seen, (QStringList{a.integrationId + ":off", a.integrationId + ":on"}));
    QVERIFY(IntegrationStore::of(s).integrations.front().record["enabled"].get<bool>());
}

void TstIntegrationClient::overlappingSwitchesLetTheLatestDecide() {
    TestEnv env;
    auto& s = env.standin();
    env.backend().setToken(QStringLiteral("tok"));
    auto holder = holderOf(env, QStringLiteral("p1"));
    await(holder->loadAll());
    const IntegrationSummary a = await(holder->connect(githubRequest(QStringLiteral("p1"))));
    // The first request is answered late with a refusal; the second one succeeds first.
    StandinReply slowRefusal = StandinReply::json(500, "{}");
    // Long enough for the second request to be answered while the first is still waiting.
    slowRefusal.delayMs = 300;
    s.script("PATCH", "/api/v1/integration/integrations/{id}/enabled", slowRefusal, 1);
    bool firstFailed = false;
    bool firstDone = false;
    // Everything is passed as a parameter and nothing captured. Parameters are copied into the
    // coroutine frame, whereas captures would live in the temporary lambda, which is gone after
    // this statement while the coroutine still waits.
    auto first = [](IntegrationCubit* h, QString id, bool* failed, bool* done) -> QCoro::Task<void> {
        try {
            co_await h->setEnabled(id, false);
        } catch (const ApiException&) {
            *failed = true;
        }
        *done = true;
    }(holder.get(), a.integrationId, &firstFailed, &firstDone);
    // The single scripted reply is taken by the first request, so this one gets the normal answer.
    await(holder->setEnabled(a.integrationId, true));
    // Keeps the event loop running until the first call has ended. It also keeps the two flags
    // alive for as long as the coroutine holds pointers to them.
    QTRY_VERIFY(firstDone);
    // The older call still reports its failure to its own caller; only the rollback of the shown
    // state is left out.
    QVERIFY(firstFailed);
    // The late refusal of an older request rolls nothing back.
    QCOMPARE(enabledFlags(*holder), QStringList{a.integrationId + ":on"});
}

void TstIntegrationClient::deleteAndItsFailure() {
    TestEnv env;
    auto& s = env.standin();
    env.backend().setToken(QStringLiteral("tok"));
    auto holder = holderOf(env, QStringLiteral("p1"));
    await(holder->loadAll());
    const IntegrationSummary a = await(holder->connect(githubRequest(QStringLiteral("p1"))));
    s.script("DELETE", "/api/v1/integration/integrations/{id}", StandinReply::json(500, "{}"), 1);
    // A failed deletion reaches the caller, and the holder is usable afterwards: isSaving is false
    // again and the entry is still listed.
    QVERIFY_THROWS_EXCEPTION(ApiException, await(holder->deleteIntegration(a.integrationId)));
    QVERIFY(!loaded(*holder).isSaving);
    QCOMPARE(loaded(*holder).connected.size(), size_t(1));
    await(holder->deleteIntegration(a.integrationId));
    QVERIFY(loaded(*holder).connected.empty());
    QVERIFY(IntegrationStore::of(s).integrations.empty());
}

void TstIntegrationClient::closedHolderEmitsNothing() {
    TestEnv env;
    auto& s = env.standin();
    env.backend().setToken(QStringLiteral("tok"));
    // The delay keeps the load waiting for its reply when the holder is closed.
    StandinReply slow = StandinReply::json(200, "[]");
    slow.delayMs = 200;
    s.script("GET", "/api/v1/integration/providers", slow, 1);
    auto holder = holderOf(env, QStringLiteral("p1"));
    QSignalSpy spy(holder.get(), &CubitBase::stateChanged);
    // Not awaited yet: the loading state is emitted before loadAll first suspends, so the count is
    // already 1 on the next line.
    auto load = holder->loadAll();
    QCOMPARE(spy.count(), 1);
    holder->close();
    // The load has to run to its end without throwing although the holder is closed. The task is
    // moved because QCoro tasks cannot be copied.
    await(std::move(load));
    QCOMPARE(spy.count(), 1);
    // The result of the load is dropped, so the state stays at loading for good.
    QVERIFY(std::holds_alternative<IntegrationLoading>(holder->state()));
}

KS_TEST_MAIN(TstIntegrationClient)
} // namespace KS_TEST_UNIT

#include "tst_integration_client.moc"
