/*
 * Checks how the project context document, the context reference and the search response are read
 * from JSON, compared and, for the first two, written back. Each test parses a literal text, hands
 * it to a fromJson reader or a constructor, and compares the resulting record or the exact bytes
 * of its dumped toJson. Because the dumps are compared as bytes, key order and the choice of
 * omitted keys are part of what is pinned here. The tests share no state, so they can run in any
 * order, and a function ending in _data feeds its rows to the test of the same name.
 */
#include "models/project_context_doc.h"
#include "models/project_context_ref.h"
#include "models/project_search_response.h"

#include <QSet>
#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
Json parse(const QString& text) {
    return Json::parse(text.toStdString());
}

// Collects the keys in the order the object yields them. The caller compares the list with a fixed
// one, and since list comparison depends on position, a key written in the wrong place fails the
// test.
QStringList keyList(const Json& obj) {
    QStringList out;
    for (auto it = obj.begin(); it != obj.end(); ++it)
        out << QString::fromStdString(it.key());
    return out;
}
} // namespace

class TstProjectContextRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void emptyDocument() {
        const ProjectContextDoc doc = ProjectContextDoc::fromJson(parse("{}"));
        QCOMPARE(doc, ProjectContextDoc{});
        // The id and the lists are written even when they are empty, while unset values such as
        // name, status and contextText leave no key behind.
        QCOMPARE(
            json::dump(doc.toJson()),
            QByteArray(R"({"projectId":"","goals":[],"activePlans":[],"openTasks":[],"recentDecisions":[],)"
                       R"("recentLogs":[],"recentNoteTitles":[],"milestones":[],"scopeInSummary":[],)"
                       R"("scopeOutSummary":[]})"));
    }

    void fullDocument() {
        // Keys arrive in another order than they are written; the build time is ignored.
        const Json in = parse(R"({
            "scopeOutSummary": ["later"], "builtAt": 123, "milestoneProgress": "1/2", "projectId": "p",
            "name": "Kite", "status": "ACTIVE", "description": "D", "goals": [1, "two", null],
            "activePlans": [{"planId": "pl", "title": "Plan", "objectives": ["o"], "createdAt": 5}],
            "openTasks": [{"taskId": "t", "text": "Do"}, {}],
            "recentDecisions": [{"date": "2024-01-01", "decision": "Go"}],
            "recentLogs": [{"logId": "l", "content": "c", "type": "NOTE", "createdAt": 1700000000000}],
            "recentNoteTitles": ["n"], "sandboxWorkspacePath": "/w", "contextText": "ctx",
            "visionSummary": "v", "milestones": [{"milestoneId": "m", "priority": "HIGH", "checklistDone": 1,
            "checklistTotal": 2}], "scopeInSummary": ["now"]})");
        const ProjectContextDoc doc = ProjectContextDoc::fromJson(in);
        // Elements of a text list are turned into text one by one instead of being rejected: the
        // number 1 becomes "1", and null becomes "null" and keeps its place, so the list still has
        // three entries.
        QCOMPARE(doc.goals, QStringList({"1", "two", "null"}));
        QCOMPARE(doc.recentLogs.at(0).createdAt->toMSecsSinceEpoch(), 1'700'000'000'000);
        QCOMPARE(doc.milestones.at(0).checklistTotal, 2);
        const Json out = doc.toJson();
        QCOMPARE(keyList(out),
                 QStringList({"projectId", "name", "status", "description", "goals", "activePlans",
                              "openTasks", "recentDecisions", "recentLogs", "recentNoteTitles",
                              "sandboxWorkspacePath", "contextText", "visionSummary", "milestoneProgress",
                              "milestones", "scopeInSummary", "scopeOutSummary"}));
        // The plan arrived with a createdAt of 5, which the output does not carry.
        QCOMPARE(json::dump(out["activePlans"]),
                 QByteArray(R"([{"planId":"pl","title":"Plan","objectives":["o"]}])"));
        // An empty task object survives the round trip as {}. Its absent fields are left out, in
        // contrast to a milestone, which writes its id and both counts even when they are unset.
        QCOMPARE(json::dump(out["openTasks"]), QByteArray(R"([{"taskId":"t","text":"Do"},{}])"));
        QCOMPARE(json::dump(out["recentLogs"]), QByteArray(R"([{"logId":"l","content":"c","type":"NOTE"}])"));
        QCOMPARE(
            json::dump(out["milestones"]),
            QByteArray(R"([{"milestoneId":"m","priority":"HIGH","checklistDone":1,"checklistTotal":2}])"));
        QCOMPARE(json::dump(MilestoneSummary{}.toJson()),
                 QByteArray(R"({"milestoneId":"","checklistDone":0,"checklistTotal":0})"));
        QCOMPARE(json::dump(PlanSummary{}.toJson()), QByteArray(R"({"planId":"","objectives":[]})"));
        // Written and read back, the document is the same except for the log time it never writes.
        ProjectContextDoc expected = doc;
        // The time is cleared on a copy, so doc keeps what was read. The record read back from out
        // has no log time, because the dump above carries only logId, content and type.
        expected.recentLogs[0].createdAt.reset();
        QCOMPARE(ProjectContextDoc::fromJson(out), expected);
    }

    void wrongTypeFailsWholeRead_data() {
        QTest::addColumn<QString>("json");
        // Each row is valid JSON with one present value of the wrong kind, so the exception comes
        // from the reader and not from the parser. List elements of goals are converted to text,
        // but a plain text field is strict: the number 5 as a name fails. A log time must be a
        // number; the same digits in quotes are refused.
        QTest::newRow("checklist as text") << R"({"milestones": [{"checklistDone": "1"}]})";
        QTest::newRow("name number") << R"({"name": 5})";
        QTest::newRow("goals object") << R"({"goals": {}})";
        QTest::newRow("plans text") << R"({"activePlans": "x"})";
        QTest::newRow("task element text") << R"({"openTasks": ["x"]})";
        QTest::newRow("log time text") << R"({"recentLogs": [{"createdAt": "1700000000000"}]})";
        QTest::newRow("decision number") << R"({"recentDecisions": [{"decision": 1}]})";
    }
    void wrongTypeFailsWholeRead() {
        QFETCH(QString, json);
        QVERIFY_THROWS_EXCEPTION(FormatException, ProjectContextDoc::fromJson(parse(json)));
    }

    void referenceIdentity() {
        // The three references differ in one part at a time. a and b share type and id but not the
        // title, and c shares the id and title of a but not the type, so the checks show that type
        // and id decide equality and the title does not.
        const ProjectContextRef a("TASK", "t1", "Write docs");
        const ProjectContextRef b("TASK", "t1", "Other title");
        const ProjectContextRef c("NOTE", "t1", "Write docs");
        QVERIFY(a == b);
        QVERIFY(!(a == c));
        // Equal references must hash alike, or a QSet could keep both. With a and b falling
        // together, the set of three below ends up with two members.
        QCOMPARE(qHash(a), qHash(b));
        QCOMPARE(QSet<ProjectContextRef>({a, b, c}).size(), 2);
        QCOMPARE(json::dump(c.toJson()), QByteArray(R"({"type":"NOTE","id":"t1","title":"Write docs"})"));
        QCOMPARE(json::dump(ProjectContextRef().toJson()), QByteArray(R"({"type":"","id":"","title":""})"));
    }

    void referenceIcon_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("icon");
        // The lookup ignores case, as "task" and "Session" show. A type without an icon of its
        // own, the empty one included, gets the shared fallback 0xe226.
        QTest::newRow("task") << "TASK" << 0xe92d;
        QTest::newRow("lower-case task") << "task" << 0xe92d;
        QTest::newRow("file") << "FILE" << 0xe873;
        QTest::newRow("session") << "Session" << 0xe0cb;
        QTest::newRow("unknown") << "WIDGET" << 0xe226;
        QTest::newRow("empty") << "" << 0xe226;
    }
    void referenceIcon() {
        QFETCH(QString, type);
        // The icon is cast to int because QTEST compares it with the int column fetched from the
        // current row.
        QTEST(int(ProjectContextRef(type, "x", "y").icon()), "icon");
    }

    void searchResponse() {
        // A number under query neither throws nor leaves a trace: the result equals a default
        // response. A totalResults of the wrong kind, tested further down, does throw.
        QCOMPARE(ProjectSearchResponse::fromJson(parse(R"({"query": 5})")), ProjectSearchResponse{});
        const auto r = ProjectSearchResponse::fromJson(parse(R"({"query": "q", "totalResults": 2, "results": [
            {"type": "NOTE", "title": "N", "preview": "p", "createdAt": 1000, "id": "1", "sourceType": "note",
             "sourceId": "n1", "sourceTitle": "N", "tags": ["a", 1]},
            {"title": "S"}]})"));
        QCOMPARE(r.totalResults, 2);
        QCOMPARE(r.results.size(), size_t(2));
        // The expected record is built from type, title, preview and time alone, so the id, source
        // and tag values in the input have no counterpart in it. The 1000 is read as epoch
        // milliseconds.
        QCOMPARE(r.results[0], ProjectSearchResult("NOTE", "N", "p", json::fromEpochMs(1000)));
        // A missing type reads as empty text, while a missing preview or time stays unset.
        QCOMPARE(r.results[1], ProjectSearchResult("", "S", std::nullopt, std::nullopt));
        QVERIFY_THROWS_EXCEPTION(FormatException,
                                 ProjectSearchResponse::fromJson(parse(R"({"totalResults": "2"})")));
        // The kind of sourceId is checked even though the expected results above carry no such
        // value, and one bad entry fails the whole response.
        QVERIFY_THROWS_EXCEPTION(FormatException,
                                 ProjectSearchResponse::fromJson(parse(R"({"results": [{"sourceId": 3}]})")));
    }
};

KS_TEST_GUILESS_MAIN(TstProjectContextRecords)
} // namespace KS_TEST_UNIT

#include "tst_project_context_records.moc"
