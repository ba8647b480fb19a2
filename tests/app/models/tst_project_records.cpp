/*
 * Pins the reading rules of the project records: projects, code repos, plans, progress logs,
 * autopilot state and task plans. Literal JSON goes through a fromJson reader, and the tests then
 * look at defaults for absent or null keys, at conversions, and at which wrong values throw
 * FormatException and which are quietly treated as absent. The timestamp rule is tested first on
 * its own, since records with times show the same behaviour. initTestCase installs a fixed clock
 * that the other tests share, and the log test needs it because a log without a usable time takes
 * the current one.
 */
#include "models/autopilot_state.h"
#include "models/progress_log.h"
#include "models/project.h"
#include "models/project_json.h"
#include "models/project_plan.h"
#include "models/task_plan.h"
#include "shared/clock.h"
#include "shared/errors.h"

#include <QTest>
#include <QTimeZone>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
Json parse(const char* text) {
    return Json::parse(text);
}

// The local time of an epoch millisecond count.
QDateTime local(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::systemTimeZone());
}

// Runs the callable and turns a FormatException into its text, so a test can look at the message.
// Any other exception passes through and fails the test by itself. A normal return gives "no
// failure", which lacks the prefix the caller looks for and so shows up in the failure message.
template <typename F> QString failureOf(F read) {
    try {
        read();
    } catch (const FormatException& e) {
        return e.toString();
    }
    return QStringLiteral("no failure");
}
} // namespace

class TstProjectRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this once before the first test. logTimeFallsBackToNow reads the time itself
    // and then expects records read later to hold exactly that instant, which a running clock
    // would not reliably give.
    void initTestCase() { Clock::setInstance(std::make_unique<VirtualClock>(1'700'000'000'000)); }

    // ---- the timestamp rule --------------------------------------------------------------
    void timestamps_data() {
        // The value is raw JSON text, so digit text carries its own quotes and null is the JSON
        // null. An empty value means that the key is left out. Besides the forms named below,
        // expected can be "local-iso:" with a wall-clock time, or "error" when the read must
        // throw.
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected"); // ISO with zone, "none", or "local:<ms>"
        QTest::newRow("absent key") << ""
                                    << "none";
        QTest::newRow("null") << "null"
                              << "none";
        QTest::newRow("whole number") << "1700000000000"
                                      << "local:1700000000000";
        QTest::newRow("negative number") << "-1000"
                                         << "local:-1000";
        QTest::newRow("digit text") << "\"1700000000000\""
                                    << "local:1700000000000";
        // Blanks around the digits and a leading plus sign are accepted, and the result is the
        // same instant as for the bare number.
        QTest::newRow("digit text with blanks") << "\" +1700000000000 \""
                                                << "local:1700000000000";
        QTest::newRow("ISO with Z") << "\"2024-03-05T09:07:00Z\""
                                    << "2024-03-05T09:07:00.000Z";
        // A blank may stand in for the T. The offset is taken off to reach UTC: 10:07 at +01:00 is
        // 09:07.
        QTest::newRow("ISO with blank and offset") << "\"2024-03-05 10:07:00+01:00\""
                                                   << "2024-03-05T09:07:00.000Z";
        // A negative offset lies behind UTC, so it is added: 09:07 plus 1:30 gives 10:37. The
        // offset needs no colon, and the fraction is cut to milliseconds, .123456 becoming .123.
        QTest::newRow("ISO with fraction and compact offset") << "\"2024-03-05T09:07:00.123456-0130\""
                                                              << "2024-03-05T10:37:00.123Z";
        QTest::newRow("ISO without seconds") << "\"2024-03-05T09:07Z\""
                                             << "2024-03-05T09:07:00.000Z";
        // Which instant this names depends on the zone of the machine running the test, so the row
        // states the wall-clock time to expect instead of a UTC time.
        QTest::newRow("ISO without zone is local") << "\"2024-03-05T09:07:00\""
                                                   << "local-iso:2024-03-05T09:07:00";
        QTest::newRow("date only is local midnight") << "\"2024-03-05\""
                                                     << "local-iso:2024-03-05T00:00:00";
        QTest::newRow("not a date") << "\"yesterday\""
                                    << "none";
        // February 2024 has 29 days. The text is treated as no time at all and does not roll over
        // into March.
        QTest::newRow("impossible date") << "\"2024-02-30T00:00:00Z\""
                                         << "none";
        // A JSON number written with a decimal point is not taken as a millisecond count. That
        // holds for 2.0 as well, although its value is whole. Such values give no time but do not
        // throw.
        QTest::newRow("fraction") << "1.5"
                                  << "none";
        QTest::newRow("whole fraction") << "2.0"
                                        << "none";
        QTest::newRow("flag") << "true"
                              << "none";
        QTest::newRow("object") << "{}"
                                << "none";
        QTest::newRow("list") << "[1]"
                              << "none";
        // The limit is inclusive and the same on both sides of the epoch: 8640000000000000 ms is
        // 100,000,000 days. One millisecond more throws instead of giving no time, and this holds
        // for numbers and digit text alike.
        QTest::newRow("largest time") << "8640000000000000"
                                      << "local:8640000000000000";
        QTest::newRow("beyond the range") << "8640000000000001"
                                          << "error";
        QTest::newRow("digit text beyond the range") << "\"-8640000000000001\""
                                                     << "error";
        // These digits do not fit a 64-bit integer. The text still counts as a number out of range
        // and throws, unlike "yesterday", which is no number and gives no time.
        QTest::newRow("digits beyond any integer") << "\"99999999999999999999999\""
                                                   << "error";
    }
    void timestamps() {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        // An empty object stands for the absent key; otherwise the parsed value becomes the single
        // key t, which is then read.
        const Json obj = value.isEmpty() ? Json::object() : Json{{"t", Json::parse(value.toStdString())}};
        std::optional<QDateTime> got;
        try {
            got = projectJson::_ts(obj, "t");
        } catch (const FormatException&) {
            // A throw is right only where the row says "error". If such a row does not throw, it
            // matches none of the prefixes below and ends in the last branch, where "error" cannot
            // equal a formatted time.
            QCOMPARE(QStringLiteral("error"), expected);
            return;
        }
        if (expected == QLatin1String("none")) {
            QVERIFY(!got);
        } else if (expected.startsWith(QLatin1String("local:"))) {
            QVERIFY(got);
            // The 6 skips "local:" and the 10 further down skips "local-iso:". The two prefixes
            // differ at their sixth character, so neither branch can catch the other's rows.
            QCOMPARE(*got, local(expected.mid(6).toLongLong()));
            // QDateTime compares instants, so a UTC value would also pass the comparison above.
            // This check makes sure the time is held as a local one.
            QCOMPARE(got->timeSpec() == Qt::UTC, false);
        } else if (expected.startsWith(QLatin1String("local-iso:"))) {
            QVERIFY(got);
            QCOMPARE(got->toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")), expected.mid(10));
            QVERIFY(got->timeSpec() != Qt::UTC);
        } else {
            QVERIFY(got);
            QCOMPARE(got->timeSpec(), Qt::UTC);
            // The format prints no zone, so the Z is added by hand. The check for UTC just above
            // is what makes that letter true.
            QCOMPARE(got->toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z'), expected);
        }
    }

    // ---- Project ---------------------------------------------------------------------------
    void projectDefaults() {
        const Project p = Project::fromJson(parse("{}"));
        QCOMPARE(p.projectId, QString());
        // An absent name and a null one both give "(unnamed)", but a name that is present and
        // empty is kept as it is, as the last two checks show.
        QCOMPARE(p.name, QStringLiteral("(unnamed)"));
        QCOMPARE(p.status, QStringLiteral("active"));
        QVERIFY(!p.description && !p.createdAt && !p.hostProjectPath && !p.isDefault);
        QVERIFY(p.goals.isEmpty() && p.openTasks.empty() && p.codeRepos.empty());
        QCOMPARE(Project::fromJson(parse(R"({"name": null})")).name, QStringLiteral("(unnamed)"));
        QCOMPARE(Project::fromJson(parse(R"({"name": ""})")).name, QString());
    }

    void projectFull() {
        // The input mixes values that are kept, values that are read and dropped, and a key the
        // record does not know, which must not make the read fail. createdAt is a number here and
        // updatedAt the same count as text.
        const Project p = Project::fromJson(parse(R"({
            "projectId": "p1", "userId": "u", "name": "Kite", "description": "D",
            "techStack": {"lang": "C++"}, "goals": [1, true, null, "x"], "conventions": [],
            "status": "paused", "linkedSessionIds": ["s"], "artifactIds": [],
            "openTasks": [{"id": "t1"}], "keyDecisions": [{"date": "2024-01-02", "decision": "Go"}],
            "projectState": {}, "default": true, "tags": ["a"],
            "codeRepos": [{"repoId": "r", "name": "main", "techStack": {"k": 1}, "createdAt": "5"}],
            "sandboxWorkspacePath": "/kestrova-files/projects/p1", "hostProjectPath": "C:\\src\\kite",
            "createdAt": 1700000000000, "updatedAt": "1700000000000", "unknownKey": {"x": 1}})"));
        QCOMPARE(p.projectId, QStringLiteral("p1"));
        QCOMPARE(p.goals, (QStringList{"1", "true", "null", "x"}));
        QCOMPARE(p.status, QStringLiteral("paused"));
        QCOMPARE(p.openTasks.size(), size_t(1));
        // The task gives only an id, so its text falls back to empty and its priority to MEDIUM.
        QCOMPARE(p.openTasks[0].text, QString());
        QCOMPARE(p.openTasks[0].priority, QStringLiteral("MEDIUM"));
        QCOMPARE(p.keyDecisions[0].date, QStringLiteral("2024-01-02"));
        QVERIFY(p.isDefault);
        QCOMPARE(p.codeRepos[0].techStack, Json::parse(R"({"k": 1})"));
        // In the raw string the doubled backslashes are JSON escapes, and in this ordinary literal
        // they are C++ escapes. Both come down to single ones, so the path is C:\src\kite.
        QCOMPARE(p.hostProjectPath, std::optional<QString>("C:\\src\\kite"));
        // The number and the digit text name the same millisecond, so both keys end in equal
        // times.
        QCOMPARE(p.createdAt, p.updatedAt);
    }

    void projectDefaultFlag_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("isDefault");
        // isDefault decides whenever it holds a value, even false. The older-looking key default
        // is consulted when isDefault is absent or null, and with neither the flag is false.
        QTest::newRow("isDefault false wins") << R"({"isDefault": false, "default": true})" << false;
        QTest::newRow("default alone") << R"({"default": true})" << true;
        QTest::newRow("null isDefault falls back") << R"({"isDefault": null, "default": true})" << true;
        QTest::newRow("neither") << "{}" << false;
    }
    void projectDefaultFlag() {
        QFETCH(QString, json);
        QTEST(Project::fromJson(Json::parse(json.toStdString())).isDefault, "isDefault");
    }

    // A present value of the wrong kind fails the whole record, also in nested records and
    // in keys that are accepted and dropped.
    void wrongKindsFail_data() {
        // The record column chooses the reader in wrongKindsFail. A name not listed in the chain
        // there ends in the Task reader, so a new record type needs its own branch as well as its
        // rows.
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("json");
        QTest::newRow("project name number") << "project"
                                             << R"({"name": 5})";
        QTest::newRow("project goals text") << "project"
                                            << R"({"goals": "x"})";
        QTest::newRow("project open task text") << "project"
                                                << R"({"openTasks": ["x"]})";
        QTest::newRow("project nested task priority") << "project"
                                                      << R"({"openTasks": [{"priority": 1}]})";
        QTest::newRow("project isDefault text") << "project"
                                                << R"({"isDefault": "yes"})";
        QTest::newRow("project dropped techStack list") << "project"
                                                        << R"({"techStack": []})";
        QTest::newRow("project dropped tags object") << "project"
                                                     << R"({"tags": {}})";
        // The value lies beyond the limit of 8640000000000000 ms, and the error from the nested
        // repo fails the whole project. An unreadable time such as "x" would be harmless, as the
        // task with that updatedAt in tasks shows for its own record.
        QTest::newRow("project repo createdAt out of range")
            << "project"
            << R"({"codeRepos": [{"createdAt": 9000000000000000}]})";
        QTest::newRow("plan objectives object") << "plan"
                                                << R"({"objectives": {}})";
        QTest::newRow("plan dropped needsDecomposition text") << "plan"
                                                              << R"({"needsDecomposition": "no"})";
        QTest::newRow("log type number") << "log"
                                         << R"({"type": 3})";
        QTest::newRow("log metadata list") << "log"
                                           << R"({"metadata": []})";
        // The decimal point makes this a floating JSON number. For a timestamp that means no
        // value, but for an integer field it is an error.
        QTest::newRow("autopilot iteration fraction") << "autopilot"
                                                      << R"({"iterationNumber": 2.0})";
        QTest::newRow("autopilot spineFrozen text") << "autopilot"
                                                    << R"({"spineFrozen": "true"})";
        QTest::newRow("autopilot summary number") << "autopilot"
                                                  << R"({"iterationSummary": 1})";
        // The null sends the reader on to the second key, whose value is then held to the same
        // kind check as the first.
        QTest::newRow("autopilot fallback summary number")
            << "autopilot"
            << R"({"iterationSummary": null, "currentIterationSummary": 1})";
        QTest::newRow("task plan depth text") << "taskplan"
                                              << R"({"depth": "2"})";
        QTest::newRow("task change not object") << "task"
                                                << R"({"changes": ["x"]})";
        QTest::newRow("task resolved text") << "task"
                                            << R"({"changes": [{"resolved": "no"}]})";
        QTest::newRow("task dropped stage number") << "task"
                                                   << R"({"stage": 1})";
    }
    void wrongKindsFail() {
        QFETCH(QString, record);
        QFETCH(QString, json);
        const Json j = Json::parse(json.toStdString());
        // The records that are read get thrown away, since just the exception matters here. The
        // lambda captures by reference and runs before failureOf returns, so record and j are
        // still alive.
        const QString failure = failureOf([&] {
            if (record == QLatin1String("project"))
                Project::fromJson(j);
            else if (record == QLatin1String("plan"))
                ProjectPlan::fromJson(j);
            else if (record == QLatin1String("log"))
                ProgressLog::fromJson(j);
            else if (record == QLatin1String("autopilot"))
                AutopilotState::fromJson(j);
            else if (record == QLatin1String("taskplan"))
                TaskPlan::fromJson(j);
            else
                Task::fromJson(j);
        });
        QVERIFY2(failure.startsWith(QLatin1String("FormatException: ")), qPrintable(failure));
    }

    void codeRepoJson() {
        // An empty repoId and an empty techStack are left out of the output just like absent ones,
        // whereas name and isDefault are written even at their defaults.
        const CodeRepo bare = CodeRepo::fromJson(parse(R"({"repoId": "", "techStack": {}})"));
        QCOMPARE(json::dump(bare.toJson()), QByteArray(R"({"name":"","isDefault":false})"));
        const CodeRepo full = CodeRepo::fromJson(parse(
            R"({"sandboxPath": "/s", "isDefault": true, "techStack": {"a": 1}, "description": "d",
                "displayName": "Main", "name": "main", "repoId": "r1"})"));
        // The input lists its keys in a different order, so the match shows that the writer sets
        // the order and does not copy it from the input.
        QCOMPARE(json::dump(full.toJson()),
                 QByteArray(R"({"repoId":"r1","name":"main","displayName":"Main","description":"d",)"
                            R"("techStack":{"a":1},"isDefault":true,"sandboxPath":"/s"})"));
        QCOMPARE(json::dump(ProjectTask::fromJson(parse("{}")).toJson()),
                 QByteArray(R"({"id":"","text":"","priority":"MEDIUM"})"));
    }

    // ---- ProjectPlan ------------------------------------------------------------------------
    void planRules_data() {
        // The order runs from 0 for high over 1 for medium to 2 for low, whatever the case of the
        // text. A missing or unknown priority gets 3. Dead states are shown for ceo_rejected,
        // superseded and parked, while "Archived" with its capital is not one.
        QTest::addColumn<QString>("json");
        QTest::addColumn<int>("priorityOrder");
        QTest::addColumn<bool>("dead");
        QTest::newRow("defaults") << "{}" << 3 << false;
        QTest::newRow("high lower case") << R"({"priority": "high"})" << 0 << false;
        QTest::newRow("medium mixed case") << R"({"priority": "MeDium"})" << 1 << false;
        QTest::newRow("low") << R"({"priority": "LOW"})" << 2 << false;
        QTest::newRow("other priority") << R"({"priority": "urgent"})" << 3 << false;
        QTest::newRow("archived capital") << R"({"status": "Archived"})" << 3 << false;
        QTest::newRow("ceo_rejected") << R"({"status": "ceo_rejected"})" << 3 << true;
        QTest::newRow("superseded") << R"({"status": "superseded"})" << 3 << true;
        QTest::newRow("parked") << R"({"status": "parked"})" << 3 << true;
    }
    void planRules() {
        QFETCH(QString, json);
        const ProjectPlan plan = ProjectPlan::fromJson(Json::parse(json.toStdString()));
        QTEST(plan.priorityOrder(), "priorityOrder");
        QTEST(plan.isDeadState(), "dead");
    }

    void planDefaults() {
        const ProjectPlan plan = ProjectPlan::fromJson(parse(R"({"projectId": "p", "files": ["a", 2]})"));
        // A plan without a title or status still shows something: "(untitled)" and "draft". The
        // number in files becomes text, by the same rule as for project goals.
        QCOMPARE(plan.title, QStringLiteral("(untitled)"));
        QCOMPARE(plan.status, QStringLiteral("draft"));
        QCOMPARE(plan.files, (QStringList{"a", "2"}));
    }

    // ---- ProgressLog ------------------------------------------------------------------------
    void logTypes_data() {
        // The type column holds the text form of the enum, so a mismatch prints readable names.
        // The match is exact: PLAN_CREATED is known, plan_created is not, and unknown text or a
        // missing type gives the unknown value instead of an error.
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("ceo");
        QTest::newRow("plan created") << R"({"type": "PLAN_CREATED"})"
                                      << "ProgressLogType.planCreated" << false;
        QTest::newRow("ceo review") << R"({"type": "CEO_REVIEW"})"
                                    << "ProgressLogType.ceoReview" << true;
        QTest::newRow("autopilot completed") << R"({"type": "AUTOPILOT_COMPLETED"})"
                                             << "ProgressLogType.autopilotCompleted" << true;
        QTest::newRow("lower case is unknown") << R"({"type": "plan_created"})"
                                               << "ProgressLogType.unknown" << false;
        QTest::newRow("no type") << "{}"
                                 << "ProgressLogType.unknown" << false;
    }
    void logTypes() {
        QFETCH(QString, json);
        const ProgressLog log = ProgressLog::fromJson(Json::parse(json.toStdString()));
        QTEST(toText(log.type), "type");
        QTEST(log.isCeoEvent(), "ceo");
    }

    void logTimeFallsBackToNow() {
        // The time is taken once, before the reads. The next three checks rely on the clock giving
        // this same value while the records are made.
        const QDateTime now = Clock::instance().now();
        QCOMPARE(ProgressLog::fromJson(parse("{}")).createdAt, now);
        // Text that is no date and a fractional number both count as no time, so the log gets the
        // current time and the read does not fail.
        QCOMPARE(ProgressLog::fromJson(parse(R"({"createdAt": "soon"})")).createdAt, now);
        QCOMPARE(ProgressLog::fromJson(parse(R"({"createdAt": 1.5})")).createdAt, now);
        // A small but valid count is used as given: 5 means five milliseconds after the epoch and
        // does not trigger the fallback.
        QCOMPARE(ProgressLog::fromJson(parse(R"({"createdAt": 5})")).createdAt, local(5));
        QCOMPARE(ProgressLog::fromJson(parse("{}")).content, QString());
    }

    // ---- AutopilotState ---------------------------------------------------------------------
    void autopilotEmpty() {
        const AutopilotState s = AutopilotState::fromJson(parse("{}"));
        QCOMPARE(s.status, QStringLiteral("idle"));
        // The raw status text and the enum derived from it are checked separately, because
        // statusEnum also answers idle for text it does not know.
        QVERIFY(s.statusEnum() == AutopilotStatus::idle);
        QCOMPARE(s.iterationNumber + s.progressPercent + s.parkingLotCount, qint64(0));
        QVERIFY(!s.spineFrozen && !s.architectureDone && !s.pendingEnvSetup);
        QVERIFY(s.topicsCovered.isEmpty() && s.completedMilestoneIds.isEmpty());
        QCOMPARE(toText(AutopilotStatus::awaitingApproval),
                 QStringLiteral("AutopilotStatus.awaitingApproval"));
    }

    void autopilotStatus_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<bool>("envSetup");
        QTest::addColumn<bool>("awaiting");
        // The flags stand in the order active, blocked, envSetup, awaiting. Running and executing
        // count as active, while waiting for approval does not.
        QTest::newRow("running") << R"({"status": "running"})"
                                 << "AutopilotStatus.running" << true << false << false << false;
        // Status text is matched with its case. "Running" is not recognised, so it falls back to
        // idle and the state is not active.
        QTest::newRow("Running is idle") << R"({"status": "Running"})"
                                         << "AutopilotStatus.idle" << false << false << false << false;
        QTest::newRow("executing") << R"({"status": "executing"})"
                                   << "AutopilotStatus.executing" << true << false << false << false;
        QTest::newRow("awaiting") << R"({"status": "awaiting_approval"})"
                                  << "AutopilotStatus.awaitingApproval" << false << false << false << true;
        QTest::newRow("env setup") << R"({"status": "blocked", "blockKind": "env_setup"})"
                                   << "AutopilotStatus.blocked" << false << true << true << false;
        QTest::newRow("blocked otherwise") << R"({"status": "blocked"})"
                                           << "AutopilotStatus.blocked" << false << true << false << false;
        // The env_setup kind takes effect only together with the blocked status. A leftover
        // blockKind on a running state must not report an environment setup.
        QTest::newRow("env kind while running")
            << R"({"status": "running", "blockKind": "env_setup"})"
            << "AutopilotStatus.running" << true << false << false << false;
    }
    void autopilotStatus() {
        QFETCH(QString, json);
        const AutopilotState s = AutopilotState::fromJson(Json::parse(json.toStdString()));
        QTEST(toText(s.statusEnum()), "status");
        QTEST(s.isActive(), "active");
        QTEST(s.isBlocked(), "blocked");
        QTEST(s.isEnvSetup(), "envSetup");
        QTEST(s.isAwaitingApproval(), "awaiting");
    }

    void autopilotFields() {
        // The first summary key that is not null wins. With null in iterationSummary the value "b"
        // is used; with "a" there, the second key has no say.
        QCOMPARE(
            AutopilotState::fromJson(parse(R"({"iterationSummary": null, "currentIterationSummary": "b"})"))
                .iterationSummary,
            std::optional<QString>("b"));
        QCOMPARE(
            AutopilotState::fromJson(parse(R"({"iterationSummary": "a", "currentIterationSummary": "b"})"))
                .iterationSummary,
            std::optional<QString>("a"));
        // Text in place of the object is read as no setup and does not throw, which differs from
        // the strict kind checks in wrongKindsFail.
        QVERIFY(!AutopilotState::fromJson(parse(R"({"pendingEnvSetup": "soon"})")).pendingEnvSetup);
        // An empty object still yields a value. Its presence alone marks a pending setup, with no
        // installables and no estimate.
        const auto empty = AutopilotState::fromJson(parse(R"({"pendingEnvSetup": {}})")).pendingEnvSetup;
        QVERIFY(empty && empty->installables.isEmpty() && !empty->etaMinutes);
        const auto full = AutopilotState::fromJson(
                              parse(R"({"pendingEnvSetup": {"installables": ["node"], "etaMinutes": 4}})"))
                              .pendingEnvSetup;
        QCOMPARE(full->installables, QStringList{"node"});
        QCOMPARE(full->etaMinutes, std::optional<qint64>(4));
    }

    // ---- task plans ---------------------------------------------------------------------------
    void taskPlans() {
        const TaskPlan empty = TaskPlan::fromJson(parse("{}"));
        QCOMPARE(empty.status, QStringLiteral("PLANNING"));
        // The missing status becomes PLANNING, and that counts as running. The next check shows
        // that the comparison is exact, since lower-case "planning" does not.
        QVERIFY(empty.isRunning());
        QVERIFY(!TaskPlan::fromJson(parse(R"({"status": "planning"})")).isRunning());
        const TaskPlan plan = TaskPlan::fromJson(parse(
            R"({"taskPlanId": "tp", "depth": 2, "createdAt": "2024-01-01", "status": "DONE",
                "requirements": [{"id": "r1", "text": "T"}, {"type": "BUG"}], "planWarnings": ["w"]})"));
        QVERIFY(plan.isDone());
        // A requirement without a type becomes "feature", and a given type is lowered, so "BUG"
        // reads as "bug".
        QCOMPARE(plan.requirements[0].type, QStringLiteral("feature"));
        QCOMPARE(plan.requirements[1].type, QStringLiteral("bug"));
        QCOMPARE(plan.planWarnings, QStringList{"w"});
    }

    void tasks() {
        const Task bare = Task::fromJson(parse(R"({"changes": [{}]})"));
        QCOMPARE(bare.priority, QStringLiteral("MEDIUM"));
        QCOMPARE(bare.status, QStringLiteral("PENDING"));
        QCOMPARE(bare.changes[0].kind, QStringLiteral("edit"));
        // resolved has three states: true, false and not set. A change that says nothing about it
        // stays unset, and hasUnresolvedChange counts just an explicit false, so neither {} nor a
        // null leaves the task with an open change.
        QVERIFY(!bare.changes[0].resolved);
        QVERIFY(!bare.hasUnresolvedChange());
        QVERIFY(!Task::fromJson(parse(R"({"changes": [{"resolved": null}, {"resolved": true}]})"))
                     .hasUnresolvedChange());
        const Task open =
            Task::fromJson(parse(R"({"status": "FAILED", "changes": [{"kind": "CREATE"}, {"resolved": false}],
                                                   "dependsOn": ["a"], "targetFiles": [], "updatedAt": "x"})"));
        // One false among the changes is enough. The first change here has no resolved value and
        // would not have raised the flag by itself. The updatedAt of "x" is no time, yet the task
        // still reads.
        QVERIFY(open.hasUnresolvedChange());
        QVERIFY(open.isFailed());
        // The kind is lowered like a requirement type, so CREATE compares equal to "create";
        // without a kind a change is an "edit".
        QCOMPARE(open.changes[0].kind, QStringLiteral("create"));
    }
};

KS_TEST_GUILESS_MAIN(TstProjectRecords)
} // namespace KS_TEST_UNIT

#include "tst_project_records.moc"
