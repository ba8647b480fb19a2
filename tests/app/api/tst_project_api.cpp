#include "api/project_api.h"
#include "app/api/operation_probe.h"
#include "routes/project_store.h"
#include "shared/preferences.h"

#include <QTest>

// Found through the argument-dependent lookup of the probe's template.
namespace ks {

// What the project client's results look like in a table row.
QString describe(const Project& v) {
    // The leading word tells the record types apart, so a row that expects "project p1" also fails
    // when another kind of record comes back.
    return QStringLiteral("project ") + v.projectId;
}
QString describe(const ProjectPlan& v) {
    return QStringLiteral("plan ") + v.projectPlanId;
}
QString describe(const ProgressLog& v) {
    return QStringLiteral("log ") + v.logId;
}
QString describe(const CodeRepo& v) {
    return QStringLiteral("repo ") + v.repoId;
}
QString describe(const ProjectContextDoc& v) {
    return QStringLiteral("context ") + v.projectId;
}
QString describe(const ProjectSearchResponse& v) {
    // Shows the total the service reports, not the number of hits carried in the reply.
    return QStringLiteral("hits %1").arg(v.totalResults);
}
QString describe(const AutopilotState& v) {
    return QStringLiteral("autopilot ") + v.status;
}
QString describe(const TaskPlan& v) {
    return QStringLiteral("taskplan ") + v.taskPlanId;
}
QString describe(const Task& v) {
    return QStringLiteral("task ") + v.taskId;
}
QString describe(const ProjectTechStack& v) {
    QStringList entries;
    // Entries come out in the order of `choices`, joined by commas: a single choice of C++ for
    // lang reads "stack lang=C++".
    for (const auto& [category, choice] : v.choices)
        entries << category + QLatin1Char('=') + choice;
    return QStringLiteral("stack ") + entries.join(QLatin1Char(','));
}
QString describe(const ProjectVision& v) {
    // An absent statement and an empty one give the same text, so a row that must tell them apart
    // cannot rely on this.
    return QStringLiteral("vision ") + v.visionStatement.value_or(QString());
}
// No field is read, so two different scopes look alike here; a row can only tell that some scope
// came back.
QString describe(const ProjectScope&) {
    return QStringLiteral("scope");
}
QString describe(const ProjectMilestone& v) {
    return QStringLiteral("milestone ") + v.milestoneId;
}
QString describe(const BrainstormSession& v) {
    return QStringLiteral("brainstorm ") + v.brainstormId;
}

} // namespace ks

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
using A = ProjectApi;
using probe::call;
using probe::on;
using probe::replyRow;
using probe::requestRow;
const auto S = ReplyKind::Scripted;
// Rows of this kind and of NoToken pass status 0 and an empty body, since the outcome does not
// come from a scripted reply.
const auto Drop = ReplyKind::Dropped;
const auto NoToken = ReplyKind::NoToken;
// Expected where the error of the header build passes through unchanged. Best effort operations
// give "none" or "[]" for the same condition, and createProjectWithAi has an error of its own.
const QString kTokenNotSet = QStringLiteral("Exception: Token not set");
} // namespace

// Qt Test calls a `_data` slot first to fill the table and then the slot of the same name once per
// row, so the names of a pair must keep matching.
class TstProjectApi : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void requests_data();
    void requests();
    void platformHeader();
    void pathlessIdsAreRefused_data();
    void pathlessIdsAreRefused();
    void patterns_data();
    void patterns();
    void charsets_data();
    void charsets();
    void modelBody_data();
    void modelBody();
    void standinRoundTrip();
};

// ---- what each operation sends -----------------------------------------------------
void TstProjectApi::requests_data() {
    // The columns must exist before the first row is added. Each row then gives a name, the
    // operation, the method, the encoded path and, where needed, the query and the body.
    probe::addRequestColumns();
    const char* P = "/api/v1/project";
    // Puts the base in front of the rest: p("/p1") gives "/api/v1/project/p1". Starting from a
    // QByteArray is what makes the plus a concatenation, as two plain char pointers cannot be
    // added.
    auto p = [P](const char* rest) { return QByteArray(P) + rest; };
    requestRow("list", on<ProjectApi>([](auto& a) { return a.listProjects(); }), "GET", P);
    // The space becomes %20, the question mark %3F and the hash %23. Left raw, the question mark
    // would start the query and the hash a fragment, cutting the id short.
    requestRow("get, id encoded", on<ProjectApi>([](auto& a) { return a.getProject("p 1?#"); }), "GET",
               p("/p%201%3F%23"));
    // The slash must turn into %2F so that the id stays one path segment; raw, "a/b" would name a
    // route one level deeper.
    requestRow("get, id with a slash", on<ProjectApi>([](auto& a) { return a.getProject("a/b"); }), "GET",
               p("/a%2Fb"));
    requestRow("plans, id with a backslash", on<ProjectApi>([](auto& a) { return a.listPlans("a\\b"); }),
               "GET", p("/a%5Cb/plans"));
    // The dots stay as they are and only the slash is encoded. That is enough here, because
    // "..%2Fp2" is one ordinary segment and no longer a step up to the parent.
    requestRow("delete plan, id that climbs",
               on<ProjectApi>([](auto& a) { return a.deletePlan("p1", "../p2"); }), "DELETE",
               p("/p1/plans/..%2Fp2"));
    requestRow("delete", on<ProjectApi>([](auto& a) { return a.deleteProject("p1"); }), "DELETE", p("/p1"));
    requestRow("ensure default", on<ProjectApi>([](auto& a) { return a.ensureDefaultProject(); }), "POST",
               p("/ensure-default"));
    // Without an id argument the projectId key is left out altogether. The doubled backslashes in
    // the raw string are JSON escapes, so the path sent is C:\src\a.
    requestRow("link, new", on<ProjectApi>([](auto& a) { return a.linkProject("C:\\src\\a", "A"); }), "POST",
               p("/link"), "", R"({"name":"A","hostProjectPath":"C:\\src\\a"})");
    // An empty id that was passed in is still sent as "", unlike the row above: the client tells
    // "not given" from "given but empty".
    requestRow("link, empty id", on<ProjectApi>([](auto& a) { return a.linkProject("/x", "A", QString()); }),
               "POST", p("/link"), "", R"({"projectId":"","name":"A","hostProjectPath":"/x"})");
    requestRow("claim", on<ProjectApi>([](auto& a) { return a.claimProject("p1"); }), "POST", p("/p1/claim"));
    requestRow("claimable", on<ProjectApi>([](auto& a) { return a.listClaimableProjects(); }), "GET",
               p("/claimable"));
    requestRow("context", on<ProjectApi>([](auto& a) { return a.getContextDoc("p1"); }), "GET",
               p("/p1/context"));
    // Sends the same GET as the context read above. The two operations differ only in how they
    // treat failures, which the reply rows show.
    requestRow("refresh context", on<ProjectApi>([](auto& a) { return a.refreshContext("p1"); }), "GET",
               p("/p1/context"));
    requestRow("reindex", on<ProjectApi>([](auto& a) { return a.reindexProject("p1"); }), "POST",
               p("/p1/reindex"));
    requestRow("index status", on<ProjectApi>([](auto& a) { return a.getIndexStatus("p1"); }), "GET",
               p("/p1/index-status"));
    requestRow("reset index", on<ProjectApi>([](auto& a) { return a.resetCodeIntelligence("p1"); }), "POST",
               p("/p1/reset-index"));
    requestRow("resume index, repo encoded",
               on<ProjectApi>([](auto& a) { return a.resumeIndexJob("p1", "r 1&x"); }), "POST",
               p("/p1/repos/r%201%26x/index-job/resume"));
    requestRow("resume index, repo id with a slash",
               on<ProjectApi>([](auto& a) { return a.resumeIndexJob("p1", "octo/app"); }), "POST",
               p("/p1/repos/octo%2Fapp/index-job/resume"));
    requestRow("resume index, repo id that climbs",
               on<ProjectApi>([](auto& a) { return a.resumeIndexJob("p1", "../../admin"); }), "POST",
               p("/p1/repos/..%2F..%2Fadmin/index-job/resume"));

    requestRow("repos", on<ProjectApi>([](auto& a) { return a.listCodeRepos("p1"); }), "GET", p("/p1/repos"));
    // The call names no limit, so 50 is the client's default; search uses 20 and brainstorm 10 in
    // the same way.
    requestRow("logs", on<ProjectApi>([](auto& a) { return a.getLogs("p1"); }), "GET", p("/p1/logs"),
               "limit=50");
    requestRow("plans", on<ProjectApi>([](auto& a) { return a.listPlans("p1"); }), "GET", p("/p1/plans"));
    requestRow("create plan", on<ProjectApi>([](auto& a) { return a.createPlan("p1", "Ship"); }), "POST",
               p("/p1/plans"), "", R"({"title":"Ship"})");
    // Optional fields that were not given are left out of the body rather than sent as null, so
    // the request names only the status.
    requestRow("update plan, status only",
               on<ProjectApi>([](auto& a) { return a.updatePlan("p1", "pl", "done"); }), "PUT",
               p("/p1/plans/pl"), "", R"({"status":"done"})");
    // The order of arguments and of keys differs: status is the third argument but the last key of
    // the body.
    requestRow("update plan, all", on<ProjectApi>([](auto& a) {
                   return a.updatePlan("p1", "pl", "s", QString("T"), QString("D"), QStringList{"o"});
               }),
               "PUT", p("/p1/plans/pl"), "",
               R"({"title":"T","description":"D","objectives":["o"],"status":"s"})");
    requestRow("delete plan", on<ProjectApi>([](auto& a) { return a.deletePlan("p1", "pl"); }), "DELETE",
               p("/p1/plans/pl"));
    requestRow("approve plan", on<ProjectApi>([](auto& a) { return a.approvePlan("p1", "pl"); }), "POST",
               p("/p1/plans/pl/approve"));
    requestRow("reject plan", on<ProjectApi>([](auto& a) { return a.rejectPlan("p1", "pl"); }), "POST",
               p("/p1/plans/pl/reject"));
    // Queries use form encoding, where a space becomes a plus, while the path rows above use %20.
    // The ampersand must become %26 or it would start a second parameter: "a b&c" is sent as
    // q=a+b%26c.
    requestRow("search", on<ProjectApi>([](auto& a) { return a.searchProject("p1", "a b&c"); }), "GET",
               p("/p1/search"), "q=a+b%26c&limit=20");
    requestRow("embedding config", on<ProjectApi>([](auto& a) { return a.getEmbeddingConfig(); }), "GET",
               p("/embedding-config"));
    // A url of nothing but spaces counts as not given and its key is dropped; the next row shows
    // that other values are trimmed before sending.
    requestRow("switch embedding, blank url",
               on<ProjectApi>([](auto& a) { return a.switchEmbeddingModel("o", "m", QString("  ")); }),
               "POST", p("/embedding-config"), "", R"({"api":"o","model":"m"})");
    requestRow("switch embedding, url trimmed", on<ProjectApi>([](auto& a) {
                   return a.switchEmbeddingModel("o", "m", QString(" http://x "));
               }),
               "POST", p("/embedding-config"), "", R"({"api":"o","model":"m","url":"http://x"})");
    requestRow("project embedding", on<ProjectApi>([](auto& a) { return a.getProjectEmbeddingConfig("p1"); }),
               "GET", p("/p1/embedding-config"));
    // Unlike the service-wide switch above, this one sends api and model as explicit nulls when
    // they are missing, while a missing url has no key at all.
    requestRow("set project embedding, nothing given", on<ProjectApi>([](auto& a) {
                   return a.setProjectEmbeddingModel("p1", std::nullopt, std::nullopt, std::nullopt, false);
               }),
               "POST", p("/p1/embedding-config"), "", R"({"api":null,"model":null})");
    // Clearing wins over the other arguments: a, m and u are all given, yet the body holds nothing
    // but the clear flag.
    requestRow("set project embedding, clear", on<ProjectApi>([](auto& a) {
                   return a.setProjectEmbeddingModel("p1", QString("a"), QString("m"), QString("u"), true);
               }),
               "POST", p("/p1/embedding-config"), "", R"({"clear":true})");
    // This operation of the project client goes to the chat route, so the path is written out
    // instead of built with `p`.
    requestRow("ai create", on<ProjectApi>([](auto& a) { return a.createProjectWithAi("A todo app"); }),
               "POST", "/api/v1/chat/project/ai-create", "", R"({"prompt":"A todo app"})");
    // The two optional arguments follow different rules: an empty package is dropped like a
    // missing one, but port 0 is sent, so the port is judged by presence and not by value.
    requestRow("template, empty package", on<ProjectApi>([](auto& a) {
                   return a.createAgentServiceTemplate("svc", QString(""), qint64(0));
               }),
               "POST", p("/agent-service-template"), "", R"({"name":"svc","port":0})");
    requestRow("template, all", on<ProjectApi>([](auto& a) {
                   return a.createAgentServiceTemplate("svc", QString("pkg"), qint64(8080));
               }),
               "POST", p("/agent-service-template"), "", R"({"name":"svc","package":"pkg","port":8080})");
    requestRow("template gate", on<ProjectApi>([](auto& a) { return a.canCreateAgentServiceTemplate(); }),
               "GET", p("/agent-service-template/can-create"));
    // Autopilot, vision and task plans.
    const char* PS = "/api/v1/projects/p1";
    // The autopilot routes sit under the plural "projects". Tech stack, vision, scope and
    // milestones further down go back to the singular base, so the two helpers are not
    // interchangeable.
    auto ps = [PS](const char* rest) { return QByteArray(PS) + rest; };
    requestRow("ceo status", on<ProjectApi>([](auto& a) { return a.getCeoStatus("p1"); }), "GET",
               ps("/ceo/status"));
    // With no model chosen the body is an empty JSON object. The filled forms of such a body are
    // covered by modelBody.
    requestRow("ceo start, no model", on<ProjectApi>([](auto& a) { return a.startAutopilot("p1"); }), "POST",
               ps("/ceo/start"), "", "{}");
    requestRow("ceo retry", on<ProjectApi>([](auto& a) { return a.retryAutopilot("p1"); }), "POST",
               ps("/ceo/retry"), "", "{}");
    requestRow("ceo approve", on<ProjectApi>([](auto& a) { return a.approveAutopilotIteration("p1"); }),
               "POST", ps("/ceo/approve"));
    // Empty notes are still sent as a key with an empty text. The regenerate row below does the
    // opposite and drops a blank note.
    requestRow("ceo reject, empty notes",
               on<ProjectApi>([](auto& a) { return a.rejectAutopilotIteration("p1", ""); }), "POST",
               ps("/ceo/reject"), "", R"({"notes":""})");
    requestRow("env setup", on<ProjectApi>([](auto& a) { return a.approveEnvSetup("p1"); }), "POST",
               ps("/ceo/setup-env/approve"));
    requestRow("architecture", on<ProjectApi>([](auto& a) { return a.approveArchitecture("p1"); }), "POST",
               ps("/ceo/architecture/approve"));
    requestRow("regenerate, blank note",
               on<ProjectApi>([](auto& a) { return a.regeneratePlan("p1", "pl", "  "); }), "POST",
               ps("/ceo/plans/pl/regenerate"), "", "{}");
    requestRow("regenerate, note trimmed",
               on<ProjectApi>([](auto& a) { return a.regeneratePlan("p1", "pl", " more tests "); }), "POST",
               ps("/ceo/plans/pl/regenerate"), "", R"({"note":"more tests"})");
    requestRow("v2 status", on<ProjectApi>([](auto& a) { return a.getAutopilotV2Status("p1"); }), "GET",
               ps("/autopilot/v2/status"));
    requestRow("v2 start", on<ProjectApi>([](auto& a) { return a.startAutopilotV2("p1"); }), "POST",
               ps("/autopilot/v2/start"), "", "{}");
    requestRow("v2 restart", on<ProjectApi>([](auto& a) { return a.restartAutopilotV2("p1"); }), "POST",
               ps("/autopilot/v2/restart"), "", "{}");
    // The command word ends up as the last path segment, so "pause" calls /autopilot/v2/pause. The
    // verify row builds its segment from a prefix and the argument: "security" gives
    // verify-security.
    requestRow("v2 pause", on<ProjectApi>([](auto& a) { return a.controlAutopilotV2("p1", "pause"); }),
               "POST", ps("/autopilot/v2/pause"));
    requestRow("v2 verify", on<ProjectApi>([](auto& a) { return a.runAutopilotV2Verify("p1", "security"); }),
               "POST", ps("/autopilot/v2/verify-security"));
    requestRow("tech stack", on<ProjectApi>([](auto& a) { return a.getTechStack("p1"); }), "GET",
               p("/p1/tech-stack"));
    // The caller's JSON goes out as it is, outer techStack key included; the client adds no
    // wrapper of its own.
    requestRow("upsert tech stack", on<ProjectApi>([](auto& a) {
                   return a.upsertTechStack("p1", Json{{"techStack", Json{{"lang", "C++"}}}});
               }),
               "PUT", p("/p1/tech-stack"), "", R"({"techStack":{"lang":"C++"}})");
    requestRow("vision", on<ProjectApi>([](auto& a) { return a.getVision("p1"); }), "GET", p("/p1/vision"));
    requestRow("upsert vision", on<ProjectApi>([](auto& a) {
                   return a.upsertVision("p1", Json{{"visionStatement", "S"}});
               }),
               "PUT", p("/p1/vision"), "", R"({"visionStatement":"S"})");
    requestRow("scope", on<ProjectApi>([](auto& a) { return a.getScope("p1"); }), "GET", p("/p1/scope"));
    requestRow("upsert scope", on<ProjectApi>([](auto& a) { return a.upsertScope("p1", Json::object()); }),
               "PUT", p("/p1/scope"), "", "{}");
    requestRow("milestones", on<ProjectApi>([](auto& a) { return a.getMilestones("p1"); }), "GET",
               p("/p1/milestones"));
    requestRow("create milestone", on<ProjectApi>([](auto& a) {
                   return a.createMilestone("p1", Json{{"title", "M"}});
               }),
               "POST", p("/p1/milestones"), "", R"({"title":"M"})");
    requestRow("update milestone", on<ProjectApi>([](auto& a) {
                   return a.updateMilestone("p1", "m1", Json{{"status", "done"}});
               }),
               "PUT", p("/p1/milestones/m1"), "", R"({"status":"done"})");
    requestRow("brainstorm", on<ProjectApi>([](auto& a) { return a.getBrainstormSessions("p1"); }), "GET",
               p("/p1/brainstorm"), "limit=10");
    requestRow("freeze spine", on<ProjectApi>([](auto& a) { return a.freezeSpine("p1"); }), "POST",
               p("/p1/spine/freeze"));
    const char* T = "/api/v1/task";
    // Third base path. Only the latest plan is looked up by project; the other task operations
    // need nothing but the plan id and, for a single task, the task id.
    auto t = [T](const char* rest) { return QByteArray(T) + rest; };
    requestRow("latest task plan", on<ProjectApi>([](auto& a) { return a.latestTaskPlan("p1"); }), "GET",
               t("/project/p1/latest"));
    requestRow("task plan", on<ProjectApi>([](auto& a) { return a.getTaskPlan("tp"); }), "GET",
               t("/plan/tp"));
    requestRow("task plan tasks", on<ProjectApi>([](auto& a) { return a.getTaskPlanTasks("tp"); }), "GET",
               t("/plan/tp/tasks"));
    requestRow("approve task", on<ProjectApi>([](auto& a) { return a.approveTask("tp", "t1"); }), "POST",
               t("/plan/tp/tasks/t1/approve"));
    requestRow("reject task", on<ProjectApi>([](auto& a) { return a.rejectTask("tp", "t1"); }), "POST",
               t("/plan/tp/tasks/t1/reject"));
    requestRow("approve all", on<ProjectApi>([](auto& a) { return a.approveAllTasks("tp"); }), "POST",
               t("/plan/tp/approve-all"));
    // The flag travels in the query although this is a POST, and the caller does not pass it: the
    // client adds it on its own.
    requestRow("proceed", on<ProjectApi>([](auto& a) { return a.proceedTaskPlan("tp"); }), "POST",
               t("/plan/tp/proceed"), "clientExecute=true");
    requestRow("cancel", on<ProjectApi>([](auto& a) { return a.cancelTaskPlan("tp"); }), "POST",
               t("/plan/tp/cancel"));
}

void TstProjectApi::requests() {
    probe::checkRequest();
}
// Second-generation commands carry the platform; its status read does not.
void TstProjectApi::platformHeader() {
    TestEnv env;
    auto& standin = env.standin();
    env.backend().setToken(probe::kToken);
    // `on` only builds the operation; the second pair of parentheses starts it on this backend.
    // Each call is awaited before the next begins, so the index in the request log equals the
    // order of the calls.
    await(on<ProjectApi>([](auto& a) { return a.controlAutopilotV2("p1", "pause"); })(env.backend()));
    await(on<ProjectApi>([](auto& a) { return a.startAutopilotV2("p1"); })(env.backend()));
    await(on<ProjectApi>([](auto& a) { return a.getAutopilotV2Status("p1"); })(env.backend()));
    await(on<ProjectApi>([](auto& a) { return a.startAutopilot("p1"); })(env.backend()));
    const auto& log = standin.requests();
    // Checked first because the lines below index up to 3; a failing compare returns before they
    // are reached.
    QCOMPARE(log.size(), 4);
    QCOMPARE(log[0].header("X-Client-Platform"), QByteArray("windows"));
    QCOMPARE(log[1].header("X-Client-Platform"), QByteArray("windows"));
    QVERIFY(log[2].header("X-Client-Platform").isEmpty());
    // The first-generation start is a command too, but goes without the header: the rule covers
    // the v2 commands only.
    QVERIFY(log[3].header("X-Client-Platform").isEmpty());
}

// Ids that could climb or split the path never leave the process.
void TstProjectApi::pathlessIdsAreRefused_data() {
    // An empty id or one of dots alone would name another route; every other id goes as one
    // encoded segment (the request rows above).
    QTest::addColumn<OperationCall>("operation");
    QTest::addColumn<QString>("outcome");
    // The star leaves the rest of the message open, so these rows fix the kind of error and not
    // its wording.
    const QString refused = QStringLiteral("FormatException: *");
    QTest::newRow("project") << on<ProjectApi>([](auto& a) { return a.getLogs(""); }) << refused;
    QTest::newRow("plan id") << on<ProjectApi>([](auto& a) { return a.deletePlan("p1", ""); }) << refused;
    QTest::newRow("repo id") << on<ProjectApi>([](auto& a) { return a.resumeIndexJob("p1", ""); }) << refused;
    // Percent-encoding cannot help here: dots are unreserved characters and stay as they are, so
    // ".." as a whole segment would still mean the parent path. Such an id has to be refused
    // instead.
    QTest::newRow("dots alone") << on<ProjectApi>([](auto& a) { return a.getProject(".."); }) << refused;
    // The refusal is raised inside the best effort wrapper, so the caller sees the same "none" as
    // for a failed request.
    QTest::newRow("best effort gives none")
        << on<ProjectApi>([](auto& a) { return a.getContextDoc(""); }) << "none";
    QTest::newRow("status gives none")
        << on<ProjectApi>([](auto& a) { return a.getCeoStatus(""); }) << "none";
}

void TstProjectApi::pathlessIdsAreRefused() {
    QFETCH(OperationCall, operation);
    QFETCH(QString, outcome);
    TestEnv env;
    auto& standin = env.standin();
    env.backend().setToken(probe::kToken);
    // No try block is needed: the operation turns an exception into its text, so errors and
    // results are compared in the same way.
    const QString actual = await(operation(env.backend()));
    QVERIFY2(probe::matches(actual, outcome), qPrintable(actual));
    // The outcome alone would not prove the refusal, since "none" is also what a failed request
    // gives. The empty log shows that nothing was sent.
    QVERIFY(standin.requests().isEmpty());
}

// ---- the three failure patterns -------------------------------------------------------
void TstProjectApi::patterns_data() {
    probe::addReplyColumns();
    // Strict.
    const char* one = "/api/v1/project/{id}";
    // The operation is kept in a constant because the rows below reuse it and change only the
    // reply. In their path pattern, {id} stands for the "p1" passed here.
    const auto get = on<ProjectApi>([](auto& a) { return a.getProject("p1"); });
    replyRow("strict 200", get, "GET", one, S, 200, R"({"projectId":"p1"})", "project p1");
    replyRow("strict 201", get, "GET", one, S, 201, R"({"projectId":"p1"})", "project p1");
    // 204 passes the status check like 200 and 201, but there is no body to read a project from,
    // so the error is about the format and not the status.
    replyRow("strict 204 empty", get, "GET", one, S, 204, "", "FormatException: *");
    replyRow("strict 404", get, "GET", one, S, 404, R"({"error":"gone"})",
             "ApiException: getProject failed (HTTP 404) (Status: 404)");
    // The body "oops" plays no part: the message is made from the operation's name and the status,
    // so a failed reply need not be JSON.
    replyRow("strict 500", get, "GET", one, S, 500, "oops",
             "ApiException: getProject failed (HTTP 500) (Status: 500)");
    // This row and the next two show that a 200 can still fail: a list where an object is due, a
    // number where a text is due, and a body that is no JSON. They all end as a FormatException.
    replyRow("strict list for object", get, "GET", one, S, 200, "[]", "FormatException: *");
    replyRow("strict wrong kind", get, "GET", one, S, 200, R"({"name":1})", "FormatException: *");
    replyRow("strict not JSON", get, "GET", one, S, 200, "<html>", "FormatException: *");
    // Connection and token errors keep their own type here. They are not wrapped in an
    // ApiException as the throwing family of KsAiApis does.
    replyRow("strict dropped", get, "GET", one, Drop, 0, {}, "SocketException: *");
    replyRow("strict no token", get, "GET", one, NoToken, 0, {}, kTokenNotSet);
    const auto list = on<ProjectApi>([](auto& a) { return a.listProjects(); });
    // The outer list is valid, but its element is a text instead of an object, and one such
    // element fails the whole read.
    replyRow("strict list of texts", list, "GET", "/api/v1/project", S, 200, R"(["p"])",
             "FormatException: *");
    const auto remove = on<ProjectApi>([](auto& a) { return a.deleteProject("p1"); });
    // An operation without a result does not read the body, so an empty 204 succeeds here, while
    // it is an error for getProject above.
    replyRow("strict 204 without result", remove, "DELETE", one, S, 204, "", "done");
    replyRow("approve plan 204", on<ProjectApi>([](auto& a) { return a.approvePlan("p1", "pl"); }), "POST",
             "/api/v1/project/{id}/plans/{plan}/approve", S, 204, "", "done");
    // Best effort.
    const char* status = "/api/v1/project/{id}/index-status";
    const auto index = on<ProjectApi>([](auto& a) { return a.getIndexStatus("p1"); });
    replyRow("best effort 200", index, "GET", status, S, 200, R"({"status":"ready"})",
             R"({"status":"ready"})");
    // Best effort accepts exactly 200. Even a 201 with a usable body gives "none", where the
    // strict operations would take it.
    replyRow("best effort 201", index, "GET", status, S, 201, R"({"status":"ready"})", "none");
    replyRow("best effort 500", index, "GET", status, S, 500, "{}", "none");
    replyRow("best effort not JSON", index, "GET", status, S, 200, "x", "none");
    replyRow("best effort dropped", index, "GET", status, Drop, 0, {}, "none");
    replyRow("best effort no token", index, "GET", status, NoToken, 0, {}, "none");
    const auto claimable = on<ProjectApi>([](auto& a) { return a.listClaimableProjects(); });
    // For a list the quiet failure is an empty list and not "none", so the caller cannot tell a
    // refusal from having nothing to claim.
    replyRow("claimable 401", claimable, "GET", "/api/v1/project/claimable", S, 401, "{}", "[]");
    replyRow("claimable no token", claimable, "GET", "/api/v1/project/claimable", NoToken, 0, {}, "[]");
    const char* context = "/api/v1/project/{id}/context";
    const auto ctx = on<ProjectApi>([](auto& a) { return a.getContextDoc("p1"); });
    // Same request as `ctx`, but stricter: a 404 still means that there is no document, while a
    // 500 is thrown instead of being turned into "none".
    const auto refresh = on<ProjectApi>([](auto& a) { return a.refreshContext("p1"); });
    replyRow("context 404", ctx, "GET", context, S, 404, "{}", "none");
    replyRow("context 500", ctx, "GET", context, S, 500, "{}", "none");
    replyRow("refresh 404", refresh, "GET", context, S, 404, "{}", "none");
    replyRow("refresh 500", refresh, "GET", context, S, 500, "{}",
             "ApiException: refreshContext failed (HTTP 500) (Status: 500)");
    replyRow("refresh 200", refresh, "GET", context, S, 200, R"({"projectId":"p1"})", "context p1");
    // Error text.
    const char* reset = "/api/v1/project/{id}/reset-index";
    const auto resetIndex = on<ProjectApi>([](auto& a) { return a.resetCodeIntelligence("p1"); });
    // An empty body on a 200 counts as an empty object and not as malformed JSON, so the operation
    // succeeds with "{}".
    replyRow("error text 200 empty", resetIndex, "POST", reset, S, 200, "", "{}");
    // This family also takes only 200 as success, but a 201 raises an error where best effort
    // would stay quiet.
    replyRow("error text 201", resetIndex, "POST", reset, S, 201, "{}", "Exception: reset failed (HTTP 201)");
    // The service's own "error" value replaces the general text. The rows below show its limits:
    // the number 7 is turned into the text "7", while a null or an empty body falls back to "reset
    // failed (HTTP 500)".
    replyRow("error text 500 message", resetIndex, "POST", reset, S, 500, R"({"error":"busy"})",
             "Exception: busy");
    replyRow("error text 500 number", resetIndex, "POST", reset, S, 500, R"({"error":7})", "Exception: 7");
    replyRow("error text 500 null", resetIndex, "POST", reset, S, 500, R"({"error":null})",
             "Exception: reset failed (HTTP 500)");
    replyRow("error text 500 empty", resetIndex, "POST", reset, S, 500, "",
             "Exception: reset failed (HTTP 500)");
    // The error body is parsed before a message is chosen, so an HTML page ends as a
    // FormatException and the status 502 does not become the message.
    replyRow("error text 502 page", resetIndex, "POST", reset, S, 502, "<html>", "FormatException: *");
    replyRow("error text no token", resetIndex, "POST", reset, NoToken, 0, {}, kTokenNotSet);
    // Each operation of this family brings its own lead word for the fallback text: "resume" here,
    // "switch" in the next row, "reset" above.
    replyRow("resume lead text", on<ProjectApi>([](auto& a) { return a.resumeIndexJob("p1", "r1"); }), "POST",
             "/api/v1/project/{id}/repos/{repo}/index-job/resume", S, 409, "",
             "Exception: resume failed (HTTP 409)");
    replyRow("switch lead text",
             on<ProjectApi>([](auto& a) { return a.switchEmbeddingModel("a", "m", std::nullopt); }), "POST",
             "/api/v1/project/embedding-config", S, 400, "{}", "Exception: switch failed (HTTP 400)");
    // Creation with AI keeps its own missing-token error.
    const auto create = on<ProjectApi>([](auto& a) { return a.createProjectWithAi("x"); });
    // The status 401 comes from the client itself, as there is no reply: the operation reports the
    // missing token in its own words, before the header build's error could appear.
    replyRow("ai create no token", create, "POST", "/api/v1/chat/project/ai-create", NoToken, 0, {},
             "ApiException: Auth token not set (Status: 401)");
    replyRow("ai create 500", create, "POST", "/api/v1/chat/project/ai-create", S, 500, "{}",
             "ApiException: createProjectWithAi failed (HTTP 500) (Status: 500)");
    const auto tmpl =
        on<ProjectApi>([](auto& a) { return a.createAgentServiceTemplate("s", std::nullopt, std::nullopt); });
    // A 200 is not enough: the new project is read from the "project" key of the reply, and
    // without that key the read fails. The next row shows the nested form that works.
    replyRow("template without project", tmpl, "POST", "/api/v1/project/agent-service-template", S, 200, "{}",
             "FormatException: *");
    replyRow("template", tmpl, "POST", "/api/v1/project/agent-service-template", S, 200,
             R"({"project":{"projectId":"t1"}})", "project t1");
    // Autopilot status never fails.
    const char* ceo = "/api/v1/projects/{id}/ceo/status";
    const auto ceoStatus = on<ProjectApi>([](auto& a) { return a.getCeoStatus("p1"); });
    replyRow("ceo 200", ceoStatus, "GET", ceo, S, 200, R"({"status":"running"})", "autopilot running");
    replyRow("ceo 404", ceoStatus, "GET", ceo, S, 404, "{}", "none");
    replyRow("ceo 500", ceoStatus, "GET", ceo, S, 500, "{}", "none");
    // The reply is a good 200, but the number 3 is no status text. Even this reader error is
    // swallowed, so the operation gives "none".
    replyRow("ceo reader failure", ceoStatus, "GET", ceo, S, 200, R"({"status":3})", "none");
    replyRow("ceo no token", ceoStatus, "GET", ceo, NoToken, 0, {}, "none");
    const auto pause = on<ProjectApi>([](auto& a) { return a.controlAutopilotV2("p1", "pause"); });
    // The message carries the command word too, so "pause" and other commands can be told apart by
    // their errors although they share one method.
    replyRow("v2 control failure", pause, "POST", "/api/v1/projects/{id}/autopilot/v2/pause", S, 409, "{}",
             "ApiException: autopilotV2-pause failed (HTTP 409) (Status: 409)");
    replyRow("v2 verify failure",
             on<ProjectApi>([](auto& a) { return a.runAutopilotV2Verify("p1", "security"); }), "POST",
             "/api/v1/projects/{id}/autopilot/v2/verify-security", S, 500, "{}",
             "ApiException: autopilotV2Verify-security failed (HTTP 500) (Status: 500)");
    replyRow("v2 status 500", on<ProjectApi>([](auto& a) { return a.getAutopilotV2Status("p1"); }), "GET",
             "/api/v1/projects/{id}/autopilot/v2/status", S, 500, "{}", "none");
    // Optional planner records and the latest task plan.
    const auto stack = on<ProjectApi>([](auto& a) { return a.getTechStack("p1"); });
    // A 404 means that the record was never written and gives "none"; other failures such as the
    // 500 in the next row are thrown.
    replyRow("tech stack 404", stack, "GET", "/api/v1/project/{id}/tech-stack", S, 404, "{}", "none");
    replyRow("tech stack 500", stack, "GET", "/api/v1/project/{id}/tech-stack", S, 500, "{}",
             "ApiException: getTechStack failed (HTTP 500) (Status: 500)");
    replyRow("vision 404", on<ProjectApi>([](auto& a) { return a.getVision("p1"); }), "GET",
             "/api/v1/project/{id}/vision", S, 404, "{}", "none");
    replyRow("scope 500", on<ProjectApi>([](auto& a) { return a.getScope("p1"); }), "GET",
             "/api/v1/project/{id}/scope", S, 500, "{}",
             "ApiException: getScope failed (HTTP 500) (Status: 500)");
    const auto latest = on<ProjectApi>([](auto& a) { return a.latestTaskPlan("p1"); });
    const char* latestPath = "/api/v1/task/project/{id}/latest";
    // Here "no plan yet" is a 204. A 404 is an error for this operation, the reverse of the
    // planner records above.
    replyRow("latest 204", latest, "GET", latestPath, S, 204, "", "none");
    replyRow("latest 200", latest, "GET", latestPath, S, 200, R"({"taskPlanId":"tp"})", "taskplan tp");
    replyRow("latest 404", latest, "GET", latestPath, S, 404, "{}",
             "ApiException: latestTaskPlan failed (HTTP 404) (Status: 404)");
}

void TstProjectApi::patterns() {
    probe::checkReply();
}
// A JSON reply without a charset is UTF-8; a named charset is honoured; no type at all
// is Latin-1.
void TstProjectApi::charsets_data() {
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("name");
    // é takes two bytes in UTF-8 (C3 A9), so reading it as Latin-1 would give "CafÃ©". The check
    // mark does not exist in Latin-1, so only the UTF-8 rows can contain it.
    const QByteArray utf8 = QStringLiteral(R"({"projectId":"p1","name":"Café ✓"})").toUtf8();
    QTest::newRow("json without charset") << QByteArray("application/json") << utf8 << "Café ✓";
    QTest::newRow("json utf-8") << QByteArray("application/json; charset=utf-8") << utf8 << "Café ✓";
    // Types that end in "+json" follow the same UTF-8 default as application/json itself.
    QTest::newRow("problem json") << QByteArray("application/problem+json") << utf8 << "Café ✓";
    // The byte E9 is é in Latin-1, but on its own it is not valid UTF-8, so the row passes only
    // when the named charset is used.
    QTest::newRow("latin-1 named") << QByteArray("application/json; charset=ISO-8859-1")
                                   << QByteArray("{\"projectId\":\"p1\",\"name\":\"Caf\xe9\"}") << "Café";
    // A charset that is not known falls back to Latin-1 and not to the UTF-8 default of JSON, and
    // it raises no error.
    QTest::newRow("unknown charset") << QByteArray("application/json; charset=klingon")
                                     << QByteArray("{\"projectId\":\"p1\",\"name\":\"Caf\xe9\"}") << "Café";
}

void TstProjectApi::charsets() {
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    TestEnv env;
    auto& standin = env.standin();
    env.backend().setToken(probe::kToken);
    StandinReply reply = StandinReply::json(200, body);
    // Replaces the whole header list of the prepared reply, so the row's content type is the only
    // one sent.
    reply.headers = {{"Content-Type", contentType}};
    standin.script("GET", "/api/v1/project/{id}", reply);
    QTEST(await(env.backend().client<ProjectApi>().getProject("p1")).name, "name");
}

// The model choice rides along with the runs that start the autopilot.
void TstProjectApi::modelBody_data() {
    QTest::addColumn<QString>("model"); // "-" absent, "#" a number
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("log");
    QTest::newRow("neither") << "-"
                             << "-"
                             << "{}" << QStringList();
    QTest::newRow("model only") << "m1"
                                << "-"
                                << R"({"modelName":"m1"})" << QStringList();
    // An empty provider is stored but counts as no choice: its key is left out, exactly as in the
    // row above.
    QTest::newRow("empty provider") << "m1"
                                    << ""
                                    << R"({"modelName":"m1"})" << QStringList();
    QTest::newRow("both") << "m1"
                          << "openai"
                          << R"({"modelName":"m1","provider":"openai"})" << QStringList();
    // The preferences are read as a whole: when the model is unreadable, the valid provider
    // "openai" is dropped as well. The run still starts, with "{}" as its body, and the log tells
    // why.
    QTest::newRow("unreadable") << "#"
                                << "openai"
                                << "{}"
                                << QStringList{
                                       "[ProjectApi] could not read model prefs (FormatException: "
                                       "selected_model is not a text) — sending no model override; the "
                                       "service default applies."};
}

void TstProjectApi::modelBody() {
    QFETCH(QString, model);
    QFETCH(QString, provider);
    TestEnv env;
    auto& standin = env.standin();
    env.backend().setToken(probe::kToken);
    // Storing a number under a key that is read as text is what provokes the read error of the
    // "unreadable" row.
    if (model == QLatin1String("#"))
        Preferences::instance().setInt(QStringLiteral("selected_model"), 5);
    else if (model != QLatin1String("-"))
        Preferences::instance().setString(QStringLiteral("selected_model"), model);
    // "-" leaves the key unset, while an empty text is really stored; that keeps the "neither" and
    // "empty provider" cases apart.
    if (provider != QLatin1String("-"))
        Preferences::instance().setString(QStringLiteral("selected_provider"), provider);
    DebugLog::startCapture();
    await(on<ProjectApi>([](auto& a) { return a.restartAutopilotV2("p1"); })(env.backend()));
    // Read before the capture stops. The rows without a read error expect an empty list, so a
    // needless warning would fail them too.
    const QStringList logged = DebugLog::captured();
    DebugLog::stopCapture();
    QTEST(QString::fromUtf8(standin.lastRequest()->body), "body");
    QTEST(logged, "log");
}

// Against the stand-in's own records: a short walk through the service.
void TstProjectApi::standinRoundTrip() {
    TestEnv env;
    auto& store = ProjectStore::of(env.standin());
    env.backend().setToken(probe::kToken);
    const Project home = await(env.backend().client<ProjectApi>().ensureDefaultProject());
    QCOMPARE(home.projectId, QStringLiteral("__default__"));
    QVERIFY(home.isDefault);
    const Json linked = await(env.backend().client<ProjectApi>().linkProject("/src/kite", "Kite"));
    // The link reply is an envelope: the project sits under its own key, next to the
    // localKsFileContent entry checked below.
    const Project kite = Project::fromJson(linked["project"]);
    QCOMPARE(kite.hostProjectPath, std::optional<QString>("/src/kite"));
    QVERIFY(linked.contains("localKsFileContent"));
    const ProjectPlan plan = await(env.backend().client<ProjectApi>().createPlan(kite.projectId, "Ship it"));
    // The nullopt leaves the description out of the request. Title and objectives do change, which
    // the list read below confirms.
    await(env.backend().client<ProjectApi>().updatePlan(kite.projectId, plan.projectPlanId, "active",
                                                        QString("Ship"), std::nullopt, QStringList{"tests"}));
    const auto plans = await(env.backend().client<ProjectApi>().listPlans(kite.projectId));
    // Still one plan: the update has changed the existing record and not added a second.
    QCOMPARE(plans.size(), size_t(1));
    QCOMPARE(plans[0].title, QStringLiteral("Ship"));
    QCOMPARE(plans[0].objectives, QStringList{"tests"});
    await(env.backend().client<ProjectApi>().startAutopilot(kite.projectId));
    // Relies on the start call just above; the status is read back from the service and not
    // remembered by the client.
    QCOMPARE(await(env.backend().client<ProjectApi>().getCeoStatus(kite.projectId))->statusEnum(),
             AutopilotStatus::running);
    const auto logs = await(env.backend().client<ProjectApi>().getLogs(kite.projectId));
    QCOMPARE(logs.front().type, ProgressLogType::autopilotStarted);
    // There is no task plan at this point, and the calls of this test do not create one. It is
    // therefore added straight to the store before the second read.
    QVERIFY(!await(env.backend().client<ProjectApi>().latestTaskPlan(kite.projectId)));
    store.addTaskPlan(kite.projectId, "Do it");
    QCOMPARE(await(env.backend().client<ProjectApi>().latestTaskPlan(kite.projectId))->request,
             std::optional<QString>("Do it"));
    QVERIFY(!await(env.backend().client<ProjectApi>().getVision(kite.projectId)));
    // The first write creates the record: the read before it gives none, the read after it returns
    // "Fly".
    await(env.backend().client<ProjectApi>().upsertVision(kite.projectId, Json{{"visionStatement", "Fly"}}));
    QCOMPARE(await(env.backend().client<ProjectApi>().getVision(kite.projectId))->visionStatement,
             std::optional<QString>("Fly"));
    await(env.backend().client<ProjectApi>().deleteProject(kite.projectId));
    // Two projects existed, the default one and Kite. After the deletion the default project alone
    // is left.
    QCOMPARE(await(env.backend().client<ProjectApi>().listProjects()).size(), size_t(1));
}

KS_TEST_GUILESS_MAIN(TstProjectApi)
} // namespace KS_TEST_UNIT

#include "tst_project_api.moc"
