#include "api/backend_session.h"
#include "home_state/skills_cubit.h"
#include "shared/debug_log.h"
#include "skills_seed.h"
#include "support/test_env.h"

#include <QSignalSpy>
#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
// Keeps the order of the input, so comparing the result checks the order of the skills as well as
// which ones are there.
QStringList names(const std::vector<SkillRecord>& skills) {
    QStringList out;
    for (const SkillRecord& s : skills)
        out << s.name;
    return out;
}
// Throws std::bad_variant_access when the cubit is in another state, so each use also asserts that
// the list is loaded. Call it again after every operation instead of holding the reference across
// a state change.
const SkillsLoaded& loadedOf(const SkillsCubit& c) {
    return std::get<SkillsLoaded>(c.state());
}
// zeta-1 (Zeta), alpha-1 (alpha), zeta-2 (Zeta), plain (no category), beside the built-in one.
void seedFour(BackendStandin& s) {
    // The two Zeta entries are not adjacent and the names are unsorted, so later comparisons show
    // that loading and filtering keep this order. Tests also rely on positions: alpha-1 is index
    // 1.
    seedSkill(s, "zeta-1", "Zeta");
    seedSkill(s, "alpha-1", "alpha");
    seedSkill(s, "zeta-2", "Zeta");
    seedSkill(s, "plain", "");
}
} // namespace

// Qt Test runs each private slot as a test function. Each builds its own TestEnv and cubit, so a
// new test must do its own seeding and token setup.
class TstSkillsCubit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void loadsOnceTheFirstTokenArrives();
    void closedBeforeTheTokenNeverLoads();
    void categoriesAndFilter();
    void uploadRefreshesUnderTheStartingCategory();
    void rejectedUploadRestoresAndRethrows();
    void updateSendsTheTextAndRefreshes();
    void deleteRemovesOnlyWhatTheBackendDeleted();
    void operationsNeedALoadedState();
    void readsCarryTheProject();
};

void TstSkillsCubit::loadsOnceTheFirstTokenArrives() {
    TestEnv env;
    auto& s = env.standin();
    seedFour(s);
    SkillsCubit skills(env.backend());
    skills.loadSkills(QStringLiteral("p1"));
    // It passes no project, yet the single request checked below carries p1: the first call's
    // project is kept.
    skills.loadSkills(); // a second request while waiting is the same load
    QVERIFY(std::holds_alternative<SkillsInitial>(skills.state()));
    QVERIFY(s.requestsTo("GET", "/api/v1/skills").isEmpty());
    env.backend().setToken(QStringLiteral("t"));
    // Neither load was awaited, so this spins the event loop until the released load finishes or
    // the timeout fails the test.
    QTRY_VERIFY(std::holds_alternative<SkillsLoaded>(skills.state()));
    QCOMPARE(s.requestsTo("GET", "/api/v1/skills").size(), 1);
    QCOMPARE(s.lastRequest()->queryValue("projectId"), QStringLiteral("p1"));
    // The personal skills show in a project too; the built-in one never does.
    QCOMPARE(names(loadedOf(skills).skills), (QStringList{"zeta-1", "alpha-1", "zeta-2", "plain"}));
    QCOMPARE(names(loadedOf(skills).filteredSkills), names(loadedOf(skills).skills));
    QVERIFY(!loadedOf(skills).isProcessing);
}

void TstSkillsCubit::closedBeforeTheTokenNeverLoads() {
    TestEnv env;
    env.standin();
    SkillsCubit skills(env.backend());
    skills.loadSkills();
    skills.close();
    env.backend().setToken(QStringLiteral("t"));
    // That something does not happen needs a point in time to check. Once this second cubit's load
    // has finished, the closed one has had its chance too. The single GET counted below is the
    // witness's; a second would mean that close() did not cancel the wait.
    SkillsCubit witness(env.backend());
    await(witness.loadSkills());
    QVERIFY(std::holds_alternative<SkillsInitial>(skills.state()));
    QCOMPARE(env.standin().requestsTo("GET", "/api/v1/skills").size(), 1);
    QCOMPARE(env.standin().lastRequest()->queryValue("projectId"), QStringLiteral("__default__"));
}

void TstSkillsCubit::categoriesAndFilter() {
    TestEnv env;
    auto& s = env.standin();
    seedFour(s);
    seedSkill(s, "dbg-upper", "Debug");
    seedSkill(s, "dbg-lower", "debug");
    env.backend().setToken(QStringLiteral("t"));
    SkillsCubit skills(env.backend());
    await(skills.loadSkills());
    // Code-unit order: upper case first; the empty category adds nothing.
    QCOMPARE(loadedOf(skills).allCategories(), (QStringList{"Debug", "Zeta", "alpha", "debug"}));

    // Matching is case-sensitive: dbg-upper, in category Debug, stays out.
    skills.selectCategory(QStringLiteral("debug"));
    QCOMPARE(names(loadedOf(skills).filteredSkills), QStringList{"dbg-lower"});
    skills.selectCategory(QStringLiteral("Zeta"));
    QCOMPARE(names(loadedOf(skills).filteredSkills), (QStringList{"zeta-1", "zeta-2"}));
    QCOMPARE(loadedOf(skills).skills.size(), size_t(6));
    // The categories come from all skills, not the filtered ones.
    QCOMPARE(loadedOf(skills).allCategories().size(), 4);
    // An unknown category is accepted and kept as the selection; it gives an empty list, not an
    // error or a fallback to all skills.
    skills.selectCategory(QStringLiteral("nothing"));
    QVERIFY(loadedOf(skills).filteredSkills.empty());
    QCOMPARE(loadedOf(skills).selectedCategory, std::optional<QString>("nothing"));

    // An explicit reload drops the selection, so all six skills pass the filter again. The refresh
    // after an upload behaves differently and restores it.
    await(skills.loadSkills());
    QVERIFY(!loadedOf(skills).selectedCategory);
    QCOMPARE(loadedOf(skills).filteredSkills.size(), size_t(6));
}

void TstSkillsCubit::uploadRefreshesUnderTheStartingCategory() {
    TestEnv env;
    auto& s = env.standin();
    seedFour(s);
    env.backend().setToken(QStringLiteral("t"));
    SkillsCubit skills(env.backend());
    await(skills.loadSkills(QStringLiteral("p1")));
    skills.selectCategory(QStringLiteral("Zeta"));
    QSignalSpy states(&skills, &CubitBase::stateChanged);
    auto upload = skills.uploadSkill(QStringLiteral("---\nname: zeta-3\ncategory: Zeta\n---\nMore.\n"));
    // The flag is already set when uploadSkill returns its task, before anything is awaited.
    QVERIFY(loadedOf(skills).isProcessing);
    skills.selectCategory(std::nullopt); // chosen while the upload runs: the starting one wins
    const std::optional<QString> created = await(std::move(upload));
    QCOMPARE(created, std::optional<QString>("zeta-3"));
    QCOMPARE(loadedOf(skills).selectedCategory, std::optional<QString>("Zeta"));
    QCOMPARE(names(loadedOf(skills).filteredSkills), (QStringList{"zeta-1", "zeta-2", "zeta-3"}));
    // Four seeded skills plus the new one; the filter hides alpha-1 and plain but does not remove
    // them.
    QCOMPARE(loadedOf(skills).skills.size(), size_t(5));
    QVERIFY(!loadedOf(skills).isProcessing);
    const auto posts = s.requestsTo("POST", "/api/v1/skills");
    QCOMPARE(posts.size(), 1);
    const Json body = json::parseObject(posts.first().body);
    QCOMPARE(body["dryRun"], false);
    QCOMPARE(body["projectId"], "p1");
    QCOMPARE(s.lastRequest()->method, QByteArray("GET")); // the list read again

    // A plain description is the backend's to turn into a skill.
    QCOMPARE(await(skills.uploadSkill(QStringLiteral("A skill for writing release notes"))),
             std::optional<QString>("skill-for-writing-release"));
}

void TstSkillsCubit::rejectedUploadRestoresAndRethrows() {
    TestEnv env;
    auto& s = env.standin();
    seedFour(s);
    env.backend().setToken(QStringLiteral("t"));
    SkillsCubit skills(env.backend());
    await(skills.loadSkills());
    s.script("POST", "/api/v1/skills", StandinReply::json(422, R"({"error":"No name in the header"})"));
    // Capture has to start before the upload, or the error line checked at the end would be
    // missed.
    DebugLog::startCapture();
    try {
        await(skills.uploadSkill(QStringLiteral("---\n---\n")));
        // Reached only if the upload returns normally. Without it a swallowed error would skip the
        // checks in the catch block unnoticed.
        QFAIL("the refusal must reach the caller");
    } catch (const ApiException& e) {
        QCOMPARE(e.message, QStringLiteral("No name in the header"));
        QCOMPARE(e.statusCode, 422);
    }
    // The loaded list from before the upload is back, with processing switched off, so the cubit
    // stays usable after the refusal.
    QCOMPARE(loadedOf(skills).skills.size(), size_t(4));
    QVERIFY(!loadedOf(skills).isProcessing);
    QVERIFY(DebugLog::captured().join('\n').contains("[SkillsCubit] uploadSkill error: "));
}

void TstSkillsCubit::updateSendsTheTextAndRefreshes() {
    TestEnv env;
    auto& s = env.standin();
    seedFour(s);
    env.backend().setToken(QStringLiteral("t"));
    SkillsCubit skills(env.backend());
    await(skills.loadSkills());
    const QString doc =
        QStringLiteral("---\nname: alpha-1\ncategory: beta\ndescription: \"New\"\n---\nBody\n");
    await(skills.updateSkill(QStringLiteral("alpha-1"), doc));
    const auto puts = s.requestsTo("PUT", "/api/v1/skills/alpha-1");
    QCOMPARE(puts.size(), 1);
    QCOMPARE(json::parseObject(puts.first().body)["markdown"], json::toStd(doc));
    // The refreshed list keeps alpha-1 at index 1, its place in the seeding order.
    const SkillRecord& updated = loadedOf(skills).skills[1];
    QCOMPARE(updated.category, QStringLiteral("beta"));
    QCOMPARE(updated.description, QStringLiteral("New"));

    // Refused: the list stays, the message reaches the caller.
    s.script("PUT", "/api/v1/skills/{name}", StandinReply::json(500, "{}"));
    QVERIFY_THROWS_EXCEPTION(ApiException, await(skills.updateSkill(QStringLiteral("alpha-1"), doc)));
    // Still beta from the first, successful update; the refused one changed nothing.
    QCOMPARE(loadedOf(skills).skills[1].category, QStringLiteral("beta"));
    QVERIFY(!loadedOf(skills).isProcessing);
}

void TstSkillsCubit::deleteRemovesOnlyWhatTheBackendDeleted() {
    TestEnv env;
    auto& s = env.standin();
    seedFour(s);
    seedSkill(s, "a/b ?", "Zeta");
    env.backend().setToken(QStringLiteral("t"));
    SkillsCubit skills(env.backend());
    await(skills.loadSkills());
    skills.selectCategory(QStringLiteral("Zeta"));
    QSignalSpy failures(&skills, &SkillsCubit::failed);

    // A name with a slash and a question mark stays one path segment.
    await(skills.deleteSkill(QStringLiteral("a/b ?")));
    // The slash becomes %2F, the space %20 and the question mark %3F, so the only bare question
    // mark starts the query. The DELETE is also still the last request: unlike upload, a delete is
    // not followed by a new read of the list.
    QVERIFY(s.lastRequest()->target.startsWith("/api/v1/skills/a%2Fb%20%3F?projectId="));
    QCOMPARE(names(loadedOf(skills).filteredSkills), (QStringList{"zeta-1", "zeta-2"}));

    // The backend refuses: the skill stays and the user hears why.
    s.script("DELETE", "/api/v1/skills/{name}", StandinReply::json(403, R"({"error":"no"})"), 1);
    // The refusal does not throw here, unlike in upload and update. It arrives as one failed
    // signal with a fixed message, not the backend's own text "no".
    await(skills.deleteSkill(QStringLiteral("zeta-1")));
    QCOMPARE(names(loadedOf(skills).filteredSkills), (QStringList{"zeta-1", "zeta-2"}));
    QCOMPARE(failures.size(), 1);
    QCOMPARE(failures.first().first().toString(), QStringLiteral("Skill delete failed"));

    // The scripted refusal was limited to one use, so the same call now succeeds and the failure
    // count stays at one.
    await(skills.deleteSkill(QStringLiteral("zeta-1")));
    QCOMPARE(names(loadedOf(skills).skills), (QStringList{"alpha-1", "zeta-2", "plain"}));
    QCOMPARE(failures.size(), 1);
}

void TstSkillsCubit::operationsNeedALoadedState() {
    TestEnv env;
    auto& s = env.standin();
    // With a token set, the absence of requests at the end cannot be put down to operations
    // waiting for one.
    env.backend().setToken(QStringLiteral("t"));
    SkillsCubit skills(env.backend());
    QSignalSpy states(&skills, &CubitBase::stateChanged);
    QCOMPARE(await(skills.uploadSkill(QStringLiteral("x"))), std::optional<QString>());
    await(skills.updateSkill(QStringLiteral("x"), QStringLiteral("y")));
    await(skills.deleteSkill(QStringLiteral("x")));
    skills.selectCategory(QStringLiteral("x"));
    // This is the one state change the spy counts. Operations called in the initial or error state
    // return empty-handed without emitting, throwing or sending.
    skills.emitState(SkillsError{QStringLiteral("down")});
    QCOMPARE(await(skills.uploadSkill(QStringLiteral("x"))), std::optional<QString>());
    QCOMPARE(states.size(), 1);
    QVERIFY(s.requests().isEmpty());
}

void TstSkillsCubit::readsCarryTheProject() {
    TestEnv env;
    auto& s = env.standin();
    seedSkill(s, "doc", "x", {}, "p1", {{"a b/c.md", "# C"}});
    env.backend().setToken(QStringLiteral("t"));
    SkillsCubit skills(env.backend());
    await(skills.loadSkills(QStringLiteral("p1")));
    const std::optional<SkillRecord> detail = await(skills.skillDetail(QStringLiteral("doc")));
    QVERIFY(detail);
    QCOMPARE(detail->files, QStringList{"a b/c.md"});
    // The file path holds a space and a slash, and must still reach the right file.
    QCOMPARE(await(skills.skillFileContent(QStringLiteral("doc"), QStringLiteral("a b/c.md"))),
             std::optional<QString>("# C"));
    // The call was given no project; the cubit reuses the one from loadSkills.
    QCOMPARE(s.lastRequest()->queryValue("projectId"), QStringLiteral("p1"));
    // A missing file gives an empty optional, not an exception.
    QCOMPARE(await(skills.skillFileContent(QStringLiteral("doc"), QStringLiteral("nope"))),
             std::optional<QString>());
    // A dry run stores nothing and answers the revised document.
    const std::optional<QString> revised = await(skills.proposeRevision(QStringLiteral(
        "---\nname: doc\n---\nBody\n\n---\nUser instruction (apply changes to the skill above): "
        "add a rollback step")));
    QVERIFY(revised && revised->contains("add a rollback step"));
    // Reads the skill again and compares it with the copy fetched before the proposal, to show
    // that the stored instruction is unchanged.
    QCOMPARE(await(skills.skillDetail(QStringLiteral("doc")))->instruction, detail->instruction);
}

KS_TEST_GUILESS_MAIN(TstSkillsCubit)
} // namespace KS_TEST_UNIT

#include "tst_skills_cubit.moc"
