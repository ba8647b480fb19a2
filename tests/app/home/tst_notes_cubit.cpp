#include "api/backend_session.h"
#include "home_state/notes_cubit.h"
#include "home_state/project_notes_cubit.h"
#include "notes_seed.h"
#include "shared/debug_log.h"
#include "support/test_env.h"

#include <QSignalSpy>
#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
// Keeps the order of the notes, so comparing with a list of ids checks their order too.
QStringList ids(const std::vector<NoteRecord>& notes) {
    QStringList out;
    for (const NoteRecord& n : notes)
        out << n.noteId;
    return out;
}
// Throws unless the cubit is in its loaded state. The reference points into the cubit's current
// state, so tests ask for it again after each operation.
const NotesLoaded& loadedOf(NotesBaseCubit& c) {
    return std::get<NotesLoaded>(c.state());
}
// A holder over three notes: n1 (work), n2 (Work, ops), n3 (none).
void seedThree(BackendStandin& s, const QString& project = {}) {
    // "work" here and "Work" on the next note differ in case alone; the filter and tag list checks
    // depend on it.
    seedNote(s, "n1", "One", {"work"}, {{"", "v1"}}, project);
    seedNote(s, "n2", "Two", {"Work", "ops"}, {{"", "v2"}}, project);
    seedNote(s, "n3", "Three", {}, {}, project);
}
} // namespace

class TstNotesCubit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void loadsOnceTheFirstTokenArrives();
    void closedBeforeTheTokenNeverLoads();
    void failedLoadIsAnError();
    void projectHolderSendsItsProject();
    void tagFilterIsExactAndReloadClearsIt();
    void addGoesInFrontAndFollowsTheFilter();
    void saveKeepsOrReplacesTheSelection();
    void deleteKeepsARefusedNote();
    void bulkDeleteStopsAtAFailureAndDropsOnlyWhatWent();
    void operationsNeedALoadedState();
};

void TstNotesCubit::loadsOnceTheFirstTokenArrives() {
    TestEnv env;
    seedThree(env.standin());
    NotesCubit notes{env.backend()};
    notes.loadNotes();
    // Without a token the load neither fails nor shows as loading: the state stays initial and no
    // request goes out.
    QVERIFY(std::holds_alternative<NotesInitial>(notes.state()));
    QVERIFY(env.standin().requestsTo("GET", "/api/v1/note").isEmpty());
    env.backend().setToken(QStringLiteral("t"));
    QTRY_VERIFY(std::holds_alternative<NotesLoaded>(notes.state()));
    QCOMPARE(ids(loadedOf(notes).notes), (QStringList{"n1", "n2", "n3"}));
    QCOMPARE(ids(loadedOf(notes).filteredNotes), (QStringList{"n1", "n2", "n3"}));
    // One request only: the held load ran once when the token came.
    QCOMPARE(env.standin().requestsTo("GET", "/api/v1/note").size(), 1);
    QVERIFY(env.standin().lastRequest()->queryValue("projectId").isEmpty());
    // Every distinct tag, in code-unit order, hidden ones too.
    QCOMPARE(loadedOf(notes).allTags(), (QStringList{"Work", "ops", "work"}));
}

void TstNotesCubit::closedBeforeTheTokenNeverLoads() {
    TestEnv env;
    env.standin();
    NotesCubit notes{env.backend()};
    notes.loadNotes();
    // Closing comes between the held load and the token, so the token must no longer set that load
    // off.
    notes.close();
    env.backend().setToken(QStringLiteral("t"));
    NotesCubit witness{env.backend()}; // loads after the closed holder's callback would have run
    await(witness.loadNotes());
    QVERIFY(std::holds_alternative<NotesInitial>(notes.state()));
    // The one request is the witness's own, so the closed holder sent none.
    QCOMPARE(env.standin().requestsTo("GET", "/api/v1/note").size(), 1);
}

void TstNotesCubit::failedLoadIsAnError() {
    TestEnv env;
    env.standin().script("GET", "/api/v1/note", StandinReply::json(503, "{\"error\":\"down\"}"));
    env.backend().setToken(QStringLiteral("t"));
    NotesCubit notes{env.backend()};
    QSignalSpy states(&notes, &CubitBase::stateChanged);
    await(notes.loadNotes());
    QCOMPARE(states.size(), 2); // loading, error
    const auto* error = std::get_if<NotesError>(&notes.state());
    QVERIFY(error);
    // The message is taken from the "error" field of the reply.
    QCOMPARE(error->message, QStringLiteral("down"));
}

void TstNotesCubit::projectHolderSendsItsProject() {
    TestEnv env;
    auto& s = env.standin();
    seedThree(s, "p1");
    // A note of another project, which must not turn up in the list for p1.
    seedNote(s, "other", "Elsewhere", {}, {}, "p2");
    env.backend().setToken(QStringLiteral("t"));
    ProjectNotesCubit notes(QStringLiteral("p1"), env.backend());
    await(notes.loadNotes());
    QCOMPARE(s.lastRequest()->queryValue("projectId"), QStringLiteral("p1"));
    QCOMPARE(ids(loadedOf(notes).notes), (QStringList{"n1", "n2", "n3"}));

    // Create, save and rewrite each carry the project id in the request body.
    QVERIFY(await(notes.addNote(QStringLiteral("Wifi: guest / hunter2"))));
    QCOMPARE(json::parseObject(s.lastRequest()->body)["projectId"], "p1");
    await(notes.saveNoteDirect("n1", "One!", {}, {"a"}));
    QCOMPARE(s.lastRequest()->method, QByteArray("PATCH"));
    QCOMPARE(json::parseObject(s.lastRequest()->body)["projectId"], "p1");
    await(notes.updateNote("n1", "shorter"));
    QCOMPARE(json::parseObject(s.lastRequest()->body)["projectId"], "p1");
    QVERIFY(await(notes.deleteNote("n3")));
    QCOMPARE(s.lastRequest()->method, QByteArray("DELETE"));
    // A delete names only the note: the target ends with its id and has no query behind it.
    QVERIFY(s.lastRequest()->target.endsWith("/api/v1/note/n3"));
}

void TstNotesCubit::tagFilterIsExactAndReloadClearsIt() {
    TestEnv env;
    seedThree(env.standin());
    env.backend().setToken(QStringLiteral("t"));
    NotesCubit notes{env.backend()};
    await(notes.loadNotes());
    notes.selectTag(QStringLiteral("work"));
    QCOMPARE(ids(loadedOf(notes).filteredNotes), QStringList{"n1"}); // not "Work"
    QCOMPARE(ids(loadedOf(notes).notes).size(), 3);
    // Selects n1, so the reload has both a filter and a selection to clear.
    await(notes.updateNote("n1", "x"));
    QVERIFY(loadedOf(notes).selectedNote);
    await(notes.loadNotes());
    QCOMPARE(loadedOf(notes).selectedTag, std::nullopt);
    QCOMPARE(loadedOf(notes).selectedNote, std::nullopt);
    QCOMPARE(ids(loadedOf(notes).filteredNotes).size(), 3);
    notes.selectTag(QStringLiteral("ops"));
    notes.selectTag(std::nullopt);
    QCOMPARE(ids(loadedOf(notes).filteredNotes).size(), 3);
}

void TstNotesCubit::addGoesInFrontAndFollowsTheFilter() {
    TestEnv env;
    seedThree(env.standin());
    env.backend().setToken(QStringLiteral("t"));
    NotesCubit notes{env.backend()};
    await(notes.loadNotes());
    notes.selectTag(QStringLiteral("work"));
    // The spy is made after the load and the filter, so it counts only the changes caused by the
    // add.
    QSignalSpy states(&notes, &CubitBase::stateChanged);
    auto added = await(notes.addNote(QStringLiteral("Door code 4411")));
    QVERIFY(added);
    QCOMPARE(states.size(), 2); // processing, then done
    QVERIFY(!loadedOf(notes).isProcessing);
    QCOMPARE(loadedOf(notes).notes.front().noteId, added->noteId);
    // The stand-in's new note has no tags, so the "work" filter hides it.
    QCOMPARE(ids(loadedOf(notes).filteredNotes), QStringList{"n1"});

    // A create that produces no note adds nothing and says so to its caller.
    env.standin().script("POST", "/api/v1/note", StandinReply::json(200, "{}"));
    // The reply has a success status but holds no note, and that counts as a failure.
    QVERIFY(!await(notes.addNote(QStringLiteral("nothing"))));
    // The three seeded notes and the one added first; the empty reply added none.
    QCOMPARE(loadedOf(notes).notes.size(), size_t(4));
    QVERIFY(!loadedOf(notes).isProcessing);
}

void TstNotesCubit::saveKeepsOrReplacesTheSelection() {
    TestEnv env;
    seedThree(env.standin());
    env.backend().setToken(QStringLiteral("t"));
    NotesCubit notes{env.backend()};
    await(notes.loadNotes());
    // A rewrite always selects the rewritten note.
    auto rewritten = await(notes.updateNote("n2", "add the port"));
    QVERIFY(rewritten);
    QCOMPARE(loadedOf(notes).selectedNote->noteId, QStringLiteral("n2"));
    // Saving another note keeps the selection and the position of the saved one.
    auto saved =
        await(notes.saveNoteDirect("n1", "Uno", {NoteItem{QStringLiteral("k"), "v", false, true}}, {"x"}));
    QVERIFY(saved);
    QCOMPARE(loadedOf(notes).selectedNote->noteId, QStringLiteral("n2"));
    // The saved note stays at index 0, replaced in place and not moved or added again.
    QCOMPARE(loadedOf(notes).notes.at(0).title, QStringLiteral("Uno"));
    // Saving the selected one replaces it with the stored version.
    await(notes.saveNoteDirect("n2", "Dos", {}, {}));
    // The selection must be renewed along with the list, or an editor showing it would keep the
    // old title.
    QCOMPARE(loadedOf(notes).selectedNote->title, QStringLiteral("Dos"));
    // A refused save completes with none and leaves the lists.
    env.standin().script("PATCH", "/api/v1/note/{id}", StandinReply::json(500, "{}"));
    QVERIFY(!await(notes.saveNoteDirect("n1", "Nope", {}, {})));
    QCOMPARE(loadedOf(notes).notes.at(0).title, QStringLiteral("Uno"));
    QVERIFY(!loadedOf(notes).isProcessing);
    notes.selectNote(std::nullopt);
    QCOMPARE(loadedOf(notes).selectedNote, std::nullopt);
}

void TstNotesCubit::deleteKeepsARefusedNote() {
    TestEnv env;
    seedThree(env.standin());
    env.backend().setToken(QStringLiteral("t"));
    NotesCubit notes{env.backend()};
    await(notes.loadNotes());
    // Selects n1 before the deletes, so that the effect of each on the selection can be seen.
    await(notes.updateNote("n1", "x"));
    QSignalSpy failed(&notes, &NotesBaseCubit::failed);
    // The final 1 makes only the first delete fail; the later one for the same note goes through.
    env.standin().script("DELETE", "/api/v1/note/n1", StandinReply::json(500, "{}"), 1);
    QVERIFY(!await(notes.deleteNote("n1")));
    QCOMPARE(ids(loadedOf(notes).notes), (QStringList{"n1", "n2", "n3"}));
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().first().toString(), QStringLiteral("Note delete failed"));
    // Deleting another note keeps the selection; deleting the selected one clears it.
    QVERIFY(await(notes.deleteNote("n3")));
    QCOMPARE(loadedOf(notes).selectedNote->noteId, QStringLiteral("n1"));
    QVERIFY(await(notes.deleteNote("n1")));
    QCOMPARE(ids(loadedOf(notes).notes), QStringList{"n2"});
    QCOMPARE(loadedOf(notes).selectedNote, std::nullopt);
}

void TstNotesCubit::bulkDeleteStopsAtAFailureAndDropsOnlyWhatWent() {
    TestEnv env;
    auto& s = env.standin();
    seedThree(s);
    // A fourth note that is never named for deletion and must still be there at the end.
    seedNote(s, "n4", "Four", {});
    env.backend().setToken(QStringLiteral("t"));
    NotesCubit notes{env.backend()};
    await(notes.loadNotes());
    QSignalSpy states(&notes, &CubitBase::stateChanged);
    await(notes.deleteNotes({}));
    // An empty list of ids changes nothing, so not even the processing state is announced.
    QCOMPARE(states.size(), 0);

    QSignalSpy failed(&notes, &NotesBaseCubit::failed);
    s.script("DELETE", "/api/v1/note/n2", StandinReply::json(500, "{}"), 1);
    await(notes.deleteNotes({"n1", "n2", "n3"}));
    // n1 went, n2 was refused, n3 was never sent.
    QCOMPARE(ids(loadedOf(notes).notes), (QStringList{"n2", "n3", "n4"}));
    // The pattern counts deletes for whichever note: one for n1 and one for n2.
    QCOMPARE(s.requestsTo("DELETE", "/api/v1/note/{id}").size(), 2);
    QCOMPARE(failed.size(), 1);
    // One signal covers the whole run and gives both numbers: 1 deleted out of 3 asked for.
    QCOMPARE(failed.first().first().toString(), QStringLiteral("1 of 3 notes deleted; the rest failed"));
    QVERIFY(!loadedOf(notes).isProcessing);

    // Ids no note has: every request is still sent and the lists stay.
    s.script("DELETE", "/api/v1/note/{id}", StandinReply::empty(204));
    await(notes.deleteNotes({"x", "y"}));
    // Two more than before, one each for "x" and "y".
    QCOMPARE(s.requestsTo("DELETE", "/api/v1/note/{id}").size(), 4);
    QCOMPARE(ids(loadedOf(notes).notes), (QStringList{"n2", "n3", "n4"}));
}

void TstNotesCubit::operationsNeedALoadedState() {
    TestEnv env;
    env.standin().script("GET", "/api/v1/note", StandinReply::json(500, "{}"));
    env.backend().setToken(QStringLiteral("t"));
    NotesCubit notes{env.backend()};
    QSignalSpy states(&notes, &CubitBase::stateChanged);
    // Nothing has been loaded yet, so each of these calls returns without a result and without a
    // request.
    QVERIFY(!await(notes.addNote("a")));
    QVERIFY(!await(notes.saveNoteDirect("n", "t", {}, {})));
    QVERIFY(!await(notes.updateNote("n", "i")));
    QVERIFY(!await(notes.deleteNote("n")));
    await(notes.deleteNotes({"n"}));
    notes.selectTag(QStringLiteral("x"));
    notes.selectNote(std::nullopt);
    QCOMPARE(states.size(), 0);
    await(notes.loadNotes()); // error state: still nothing else runs
    QVERIFY(!await(notes.addNote("a")));
    // The one request is the failed load itself.
    QCOMPARE(env.standin().requests().size(), 1);
}

KS_TEST_MAIN(TstNotesCubit)
} // namespace KS_TEST_UNIT

#include "tst_notes_cubit.moc"
