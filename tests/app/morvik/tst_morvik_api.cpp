// The learning agent's records, its backend client against the stand-in, and the holder of a
// project's courses and lessons.

#include "morvik_state/morvik_api.h"
#include "morvik_state/morvik_cubit.h"
#include "routes/morvik_store.h"
#include "shared/errors.h"
#include "support/test_env.h"

#include <QSignalSpy>
#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

// Flattens a topic into one line of nine fields joined by " | ", so a data row can check the whole
// record with a single string. An absent optional prints as "~" and a present but empty one as
// nothing, which keeps the two cases apart: a courseId of "" gives an empty field, a missing one
// gives "~".
QString describeTopic(const MorvikTopic& t) {
    QStringList facets;
    // Iteration order ends up in the text, so the row with content and code also fixes that the
    // facets keep the order they have in the JSON.
    for (const auto& [key, value] : t.facets)
        facets << key + '=' + value;
    QStringList sources;
    for (const MorvikSource& s : t.sources)
        sources << s.title + '/' + s.url + '/' + s.snippet;
    return QStringList{t.topicId,
                       t.courseId.value_or("~"),
                       t.title,
                       t.status.value_or("~"),
                       t.facetKeys.join(','),
                       facets.join(','),
                       sources.join(','),
                       t.updatedAt ? QString::number(*t.updatedAt) : "~",
                       t.isComplete() ? "complete" : "open"}
        .join(" | ");
}

// Runs the task to its end and turns the outcome into text: the errorText of a std::exception, or
// a marker when nothing was thrown. Tests that only need some failure compare against the marker,
// and those that care about the wording search the text.
template <typename T> QString failureOf(QCoro::Task<T>&& task) {
    try {
        await(std::move(task));
    } catch (const std::exception& e) {
        return errorText(e);
    }
    return QStringLiteral("<no failure>");
}

// A fresh environment for each test that talks to the backend, so seeded data and scripted replies
// do not carry over. Members are initialised in declaration order, and standin and api are both
// built from env, so env must stay first.
struct Fixture {
    TestEnv env;
    BackendStandin& standin = env.standin();
    MorvikApi api{env.backend()};
    // The body runs after the members are built and before the test can send anything, so every
    // request a test makes comes after the token is set.
    Fixture() { env.backend().setToken(QStringLiteral("tok")); }
    Json lastBody() const { return json::parse(standin.lastRequest()->body); }
};

} // namespace

// Qt Test runs the private slots as test functions and pairs each one with the slot of the same
// name ending in _data, which supplies its rows. Renaming one of a pair without the other leaves
// the test without its data.
class TstMorvikApi : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void topicRecord_data();
    void topicRecord();
    void facetKeysOfTheWrongTypeFail();
    void courseRecord();
    void requests();
    void generateBody_data();
    void generateBody();
    void jobStatus();
    void failures();
    void generationJobAdvancesFacetByFacet();
    void repairFixesTheDiagram();
    void holderStates();
    void failedRefreshKeepsContent();
};

// Each row gives a JSON record and the line describeTopic must produce from it. Most rows feed
// malformed or partial input, because the parser is expected to fall back on defaults for it
// instead of failing.
void TstMorvikApi::topicRecord_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("expected");
    // Without facetKeys the keys come from the facets object itself. A null facet keeps its key
    // with empty text, hence "code=", and a partial topic with these facets counts as complete.
    QTest::newRow("keys from facets")
        << R"({"topicId":"t1","facets":{"content":"C","code":null},"status":"partial"})"
        << "t1 | ~ | Untitled topic | partial | content,code | content=C,code= |  | ~ | complete";
    // A numeric id is read as text, so 7 becomes "7", and a null title gets the same default as a
    // missing one. An explicit empty key list stays empty.
    QTest::newRow("empty keys, no facets")
        << R"({"topicId":7,"facetKeys":[],"status":"running","title":null})"
        << "7 | ~ | Untitled topic | running |  |  |  | ~ | open";
    // A facets value that is an array is read as no facets, and a null facetKeys then has no keys
    // to fall back on. The missing topicId shows as empty text, not "~", since it is not an
    // optional field.
    QTest::newRow("facets not an object")
        << R"({"title":"T","facets":[1],"facetKeys":null,"status":"failed"})"
        << " | ~ | T | failed |  |  |  | ~ | open";
    // A given key list wins over the keys of facets: "3" is listed although no such facet exists.
    // Numbers turn into text in both places, and an integer updatedAt of 1700 is kept.
    QTest::newRow("keys kept, numbers as text")
        << R"({"facetKeys":["content",3],"facets":{"content":12},"courseId":"","updatedAt":1700})"
        << " |  | Untitled topic | ~ | content,3 | content=12 |  | 1700 | open";
    // A text timestamp is dropped without failing the record. A status of complete is enough for
    // isComplete even when there are no facets.
    QTest::newRow("iso updatedAt dropped") << R"({"updatedAt":"2025-01-01T00:00:00Z","status":"complete"})"
                                           << " | ~ | Untitled topic | complete |  |  |  | ~ | complete";
    // A fractional number is dropped, not rounded to 1 or 2.
    QTest::newRow("fraction updatedAt dropped") << R"({"updatedAt":1.5})"
                                                << " | ~ | Untitled topic | ~ |  |  |  | ~ | open";
    QTest::newRow("sources")
        << R"({"research":{"sources":["text",{"url":"https://x"},{"title":"A","snippet":2}]}})"
        << " | ~ | Untitled topic | ~ |  |  | /https://x/,A//2 | ~ | open";
    QTest::newRow("research without list") << R"({"research":{"sources":{"a":1}}})"
                                           << " | ~ | Untitled topic | ~ |  |  |  | ~ | open";
}

void TstMorvikApi::topicRecord() {
    QFETCH(QString, json);
    QFETCH(QString, expected);
    QCOMPARE(describeTopic(MorvikTopic::fromJson(json::parse(json.toUtf8()))), expected);
}

void TstMorvikApi::facetKeysOfTheWrongTypeFail() {
    // A null facetKeys is tolerated, but a string in its place must throw. The failures test
    // relies on this to see a parse error come out of getTopic.
    QVERIFY_THROWS_EXCEPTION(std::exception,
                             MorvikTopic::fromJson(json::parse(R"({"facetKeys":"content"})")));
    const MorvikTopic examples =
        MorvikTopic::fromJson(json::parse(R"({"toolExamples":{"Beginner|git":"x","b":null}})"));
    QCOMPARE(examples.toolExamples.value("Beginner|git"), QStringLiteral("x"));
    // The default "absent" is not returned, which proves that the null example keeps its key and
    // is stored as empty text.
    QCOMPARE(examples.toolExamples.value("b", "absent"), QString());
}

void TstMorvikApi::courseRecord() {
    const MorvikCourse bare = MorvikCourse::fromJson(json::parse(R"({"courseId":"c1"})"));
    QCOMPARE(bare.title, QStringLiteral("Untitled course"));
    // Fields missing from the JSON stay unset, whereas the title gets a default.
    QVERIFY(!bare.outlineYaml && !bare.projectId && !bare.summary);
    const MorvikCourse full = MorvikCourse::fromJson(json::parse(
        R"({"courseId":"c2","projectId":"p","title":"T","summary":"","outlineYaml":"modules: []"})"));
    // An empty summary must remain a present value, because generateBody treats an empty summary
    // and no summary differently.
    QCOMPARE(full.summary, std::optional<QString>(QString()));
    QCOMPARE(full.outlineYaml, std::optional<QString>(QStringLiteral("modules: []")));
}

void TstMorvikApi::requests() {
    Fixture f;
    // The space in the project id makes the query checks below depend on correct encoding:
    // queryValue must give back "p 1" after the round trip.
    MorvikStore::of(f.standin).seedDemo(QStringLiteral("p 1"));
    const std::vector<MorvikCourse> courses = await(f.api.listCourses(QStringLiteral("p 1")));
    QCOMPARE(courses.size(), size_t(1));
    QCOMPARE(f.standin.lastRequest()->rawPath, QByteArray("/api/v1/morvik/courses"));
    QCOMPARE(f.standin.lastRequest()->queryValue(QStringLiteral("projectId")), QStringLiteral("p 1"));
    const std::vector<MorvikTopic> topics = await(f.api.listTopics(QStringLiteral("p 1")));
    QCOMPARE(topics.size(), size_t(2));
    QCOMPARE(topics[0].facetKeys.size(), 9);
    // The second seeded topic belongs to no course, and its courseId must be unset, not empty.
    QCOMPARE(topics[1].courseId, std::nullopt);

    const MorvikCourse course = await(f.api.getCourse(courses[0].courseId));
    QVERIFY(course.outlineYaml);
    const MorvikTopic topic = await(f.api.getTopic(topics[0].topicId));
    QCOMPARE(topic.title, QStringLiteral("Graphs & Trees"));

    const QByteArray md = await(f.api.exportMarkdown(topic.topicId, QStringLiteral("Expert"), false));
    QVERIFY(md.startsWith("# Graphs & Trees"));
    // The raw query is compared, so this fixes the parameter order and shows that false is sent
    // explicitly instead of being left out.
    QCOMPARE(f.standin.lastRequest()->rawQuery, QByteArray("level=Expert&allLevels=false"));
    await(f.api.exportMarkdown(topic.topicId, QStringLiteral("Expert"), true));
    QCOMPARE(f.standin.lastRequest()->queryValue("allLevels"), QStringLiteral("true"));

    const QString example =
        await(f.api.toolExample(topic.topicId, QStringLiteral("git"), QStringLiteral("Beginner")));
    QVERIFY(example.contains("git --help"));
    // Bodies are compared as text, so the order of the fields matters here as well as their
    // values.
    QCOMPARE(QString::fromUtf8(f.standin.lastRequest()->body),
             QStringLiteral(R"({"tool":"git","level":"Beginner"})"));

    // Without an error the field is left out of the body, while an empty error, as in the next
    // call, is sent as "". The two must not be merged.
    await(f.api.repairDiagram(topic.topicId, QStringLiteral("Beginner"), std::nullopt));
    QCOMPARE(QString::fromUtf8(f.standin.lastRequest()->body), QStringLiteral(R"({"level":"Beginner"})"));
    await(f.api.repairDiagram(topic.topicId, QStringLiteral("Beginner"), QString()));
    QCOMPARE(QString::fromUtf8(f.standin.lastRequest()->body),
             QStringLiteral(R"({"level":"Beginner","error":""})"));

    // Ids are one path segment each: a slash cannot reach another route.
    QVERIFY(failureOf(f.api.getTopic(QStringLiteral("a/b")))
                .contains(QStringLiteral("getTopic failed (HTTP 404)")));
    QCOMPARE(f.standin.lastRequest()->rawPath, QByteArray("/api/v1/morvik/topics/a%2Fb"));
}

void TstMorvikApi::generateBody_data() {
    QTest::addColumn<QString>("courseId");
    QTest::addColumn<bool>("hasSummary");
    QTest::addColumn<QString>("expected");
    // The shared tail of both expected bodies, closing brace included. Each row supplies the
    // opening part ending in a comma, so the order and full list of facets is fixed in one place.
    const QString facets =
        R"("sourceType":"subject","facets":["content","analogies","code","diagrams","toolbox","hands-on","super-learner","curiosity","glossary"]})";
    // The summary is an empty string, yet courseSummary must still appear in the body.
    QTest::newRow("course and summary")
        << "c1" << true
        << R"({"projectId":"p","courseId":"c1","title":"T","description":"T","courseSummary":"",)" + facets;
    // An empty courseId means no course, so its field disappears, unlike an empty summary, which
    // is sent.
    QTest::newRow("no course, no summary")
        << "" << false << R"({"projectId":"p","title":"T","description":"T",)" + facets;
}

void TstMorvikApi::generateBody() {
    QFETCH(QString, courseId);
    QFETCH(bool, hasSummary);
    QFETCH(QString, expected);
    const Json body =
        MorvikApi::generateBody(QStringLiteral("p"), courseId, QStringLiteral("T"), QStringLiteral("T"),
                                hasSummary ? std::optional<QString>(QString()) : std::nullopt);
    QCOMPARE(QString::fromUtf8(json::dump(body)), expected);
}

void TstMorvikApi::jobStatus() {
    Fixture f;
    // An unknown job is an ordinary answer, given as nullopt. Other failures, such as the 500
    // below, must throw so that a poller cannot mistake them for a job that is gone.
    QCOMPARE(await(f.api.jobStatus(QStringLiteral("gone"))), std::nullopt);
    f.standin.script("GET", "/api/v1/morvik/topics/jobs/{id}",
                     StandinReply::json(500, R"({"error":"boom"})"));
    try {
        await(f.api.jobStatus(QStringLiteral("j")));
        QFAIL("a 500 must fail");
    } catch (const ApiException& e) {
        // The message is built from the call name and status code; the "boom" in the reply body
        // does not reach it.
        QCOMPARE(e.message, QStringLiteral("jobStatus failed (HTTP 500)"));
        QCOMPARE(e.statusCode, 500);
    }
}

void TstMorvikApi::failures() {
    Fixture f;
    QVERIFY(failureOf(f.api.getTopic(QStringLiteral("missing")))
                .contains(QStringLiteral("getTopic failed (HTTP 404)")));
    // The reply has status 200 but the wrong shape. An object where a list is expected must fail,
    // not pass for an empty project.
    f.standin.script("GET", "/api/v1/morvik/topics", StandinReply::json(200, R"({"not":"a list"})"));
    QVERIFY(failureOf(f.api.listTopics(QStringLiteral("p"))) != QStringLiteral("<no failure>"));
    // One bad element fails the whole list, although the first course is valid. This is stricter
    // than the sources of a topic, where a plain text entry is skipped.
    f.standin.script("GET", "/api/v1/morvik/courses", StandinReply::json(200, R"([{"courseId":"c"}, 3])"));
    QVERIFY(failureOf(f.api.listCourses(QStringLiteral("p"))) != QStringLiteral("<no failure>"));
    f.standin.script("GET", "/api/v1/morvik/topics/{id}", StandinReply::json(200, R"({"facetKeys":"x"})"));
    QVERIFY(failureOf(f.api.getTopic(QStringLiteral("t"))) != QStringLiteral("<no failure>"));
    // Ids that are no path segment are refused before anything is sent.
    f.standin.clearLog();
    // A ".." segment would be resolved as a step up the path, so the id has to be rejected before
    // the URL is used.
    QVERIFY(failureOf(f.api.getTopic(QStringLiteral(".."))) != QStringLiteral("<no failure>"));
    QVERIFY(f.standin.requests().isEmpty());
}

void TstMorvikApi::generationJobAdvancesFacetByFacet() {
    Fixture f;
    const Json reply = await(f.api.generateTopic(QStringLiteral("p"), QString(), QStringLiteral("Tries"),
                                                 QStringLiteral("Tries"), std::nullopt));
    const QString jobId = json::toQString(reply["jobId"].get<std::string>());
    QStringList seen;
    // Each poll moves the job on by one facet: the first reads 1/9 and the ninth 9/9. Nine polls
    // are therefore exactly enough, and the topic is complete only after the loop.
    for (int i = 0; i < 9; ++i) {
        const Json status = *await(f.api.jobStatus(jobId));
        seen << QStringLiteral("%1/%2 %3")
                    .arg(status["facetsDone"].get<int>())
                    .arg(status["facetsTotal"].get<int>())
                    .arg(json::toQString(status["status"].get<std::string>()));
    }
    QCOMPARE(seen.first(), QStringLiteral("1/9 running"));
    QCOMPARE(seen.last(), QStringLiteral("9/9 complete"));
    const std::vector<MorvikTopic> topics = await(f.api.listTopics(QStringLiteral("p")));
    // Nothing was seeded in this fixture, so the single topic can only come from the finished job.
    QCOMPARE(topics.size(), size_t(1));
    QVERIFY(topics[0].isComplete());
    QCOMPARE(topics[0].facetKeys, MorvikApi::requestedFacets());

    // A failing job says "failed" without saying why.
    const Json failing = await(f.api.generateTopic(
        QStringLiteral("p"), QString(), QStringLiteral("Make it fail"), QStringLiteral("x"), std::nullopt));
    const QString failingId = json::toQString(failing["jobId"].get<std::string>());
    Json status;
    for (int i = 0; i < 3; ++i)
        status = *await(f.api.jobStatus(failingId));
    QCOMPARE(status["status"], Json("failed"));
    // Callers cannot count on a reason in the status and must have their own wording for a failed
    // job.
    QVERIFY(!status.contains("error"));
}

void TstMorvikApi::repairFixesTheDiagram() {
    Fixture f;
    MorvikStore::of(f.standin).seedDemo(QStringLiteral("p"));
    const QString topicId = await(f.api.listTopics(QStringLiteral("p")))[0].topicId;
    // Checks the starting point first; without a broken diagram in the seeded topic, the final
    // check would pass even if the repair did nothing.
    QVERIFY(await(f.api.getTopic(topicId)).facet("diagrams")->contains("BROKEN"));
    const QString repaired =
        await(f.api.repairDiagram(topicId, QStringLiteral("Beginner"), QStringLiteral("Parse error")));
    QCOMPARE(repaired, MorvikStore::repairedDiagram());
    // The topic is fetched again to show that the repair was stored, not merely returned to the
    // caller.
    QVERIFY(!await(f.api.getTopic(topicId)).facet("diagrams")->contains("BROKEN"));
}

void TstMorvikApi::holderStates() {
    Fixture f;
    MorvikCubit cubit(f.env.backend(), QStringLiteral("empty"));
    QVERIFY(std::holds_alternative<MorvikInitial>(cubit.state()));
    QStringList states;
    // States are recorded by their index in the variant: 1 while loading and 2 for loaded content.
    // Reordering the alternatives of the state type would change these numbers.
    connect(&cubit, &CubitBase::stateChanged, &cubit,
            [&] { states << QString::number(cubit.state().index()); });
    await(cubit.load());
    QCOMPARE(states, QStringList({"1", "2"}));
    const auto& loaded = std::get<MorvikLoaded>(cubit.state());
    // A project with no courses or topics ends in the loaded state with empty lists, not in an
    // error.
    QVERIFY(loaded.courses.empty() && loaded.topics.empty());
    // Loading again over content shows no spinner.
    await(cubit.load());
    QCOMPARE(states, QStringList({"1", "2", "2"}));

    // A first load that fails shows the error, in plain words.
    MorvikCubit failing(f.env.backend(), QStringLiteral("p"));
    // Only the topics request is scripted to fail, so one failing request is enough to put the
    // first load into the error state.
    f.standin.script("GET", "/api/v1/morvik/topics", StandinReply::json(503, "{}"));
    await(failing.load());
    const auto* error = std::get_if<MorvikError>(&failing.state());
    QVERIFY(error);
    QCOMPARE(error->message, QStringLiteral("The server ran into a problem. Please try again in a moment."));
}

void TstMorvikApi::failedRefreshKeepsContent() {
    Fixture f;
    MorvikStore::of(f.standin).seedDemo(QStringLiteral("p"));
    MorvikCubit cubit(f.env.backend(), QStringLiteral("p"));
    await(cubit.load());
    QCOMPARE(std::get<MorvikLoaded>(cubit.state()).standaloneTopics().size(), size_t(1));
    // The spy is attached after the first load, so its count covers only the refreshes that
    // follow.
    QSignalSpy changes(&cubit, &CubitBase::stateChanged);
    f.standin.script("GET", "/api/v1/morvik/courses", StandinReply::json(500, "{}"));
    await(cubit._fetch());
    // Not even a repeated loaded state is announced: a failed refresh over existing content is
    // silent.
    QCOMPARE(changes.count(), 0);
    QVERIFY(std::holds_alternative<MorvikLoaded>(cubit.state()));
    // A fetch that ends after the holder closed changes nothing.
    f.standin.clearScripts();
    // The scripted failure is cleared first, so the next fetch could succeed. That leaves the
    // closed holder as the reason why the count stays at 0.
    cubit.close();
    await(cubit._fetch());
    QCOMPARE(changes.count(), 0);
}

KS_TEST_GUILESS_MAIN(TstMorvikApi)
} // namespace KS_TEST_UNIT

#include "tst_morvik_api.moc"
