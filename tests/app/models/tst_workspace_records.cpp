/*
 * Turns small pieces of JSON text into note, skill, agent draft and tool records and compares what
 * comes out, and checks two ways of writing records back: a note item to JSON and a skill to a
 * Markdown document with a header. The table-driven slots take their rows from the slot of the
 * same name ending in _data, so the columns declared there and the names fetched in the test have
 * to match. Text goes through one parser and then through the record's own reader, where a missing
 * field and a field of the wrong type are treated differently. The helpers at the top build the
 * notes and skills that the rows vary one property at a time.
 */
#include "models/agent_draft_record.h"
#include "models/available_tool.h"
#include "models/note_record.h"
#include "models/skill_record.h"

#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
Json parse(const QString& text) {
    return Json::parse(text.toStdString());
}

// Reads the JSON as the named record and throws away the result.
void readAs(const QString& reader, const Json& j) {
    // The checks are independent, and a name that matches none of them reads nothing. A misspelt
    // reader in a row therefore shows up as a failed test, because no exception is thrown.
    if (reader == QLatin1String("NoteRecord"))
        (void)NoteRecord::fromJson(j);
    if (reader == QLatin1String("SkillRecord"))
        (void)SkillRecord::fromJson(j);
    if (reader == QLatin1String("AgentDraftRecord"))
        (void)AgentDraftRecord::fromJson(j);
    if (reader == QLatin1String("AvailableTool"))
        (void)AvailableTool::fromJson(j);
}

// The JSON of a skill; an empty description and null fields are left out.
QString skillJson(const char* name, const char* description, const char* category, const char* instruction) {
    Json j = Json::object();
    j["name"] = name;
    // The description is dereferenced without a null check, so callers pass "" to leave it out.
    // Category and instruction take nullptr for that instead, which keeps an empty string
    // available as a real value.
    if (*description)
        j["description"] = description;
    if (category)
        j["category"] = category;
    if (instruction)
        j["instruction"] = instruction;
    return QString::fromStdString(j.dump());
}

// By default this gives the shape that normalize() unpacks: exactly one item, unlabelled and not
// obscured, whose value may hold JSON. The note's own title and tags are distinct words, so a test
// can tell whether they were kept or replaced.
NoteRecord noteWithValue(const QString& value, bool obscured = false, std::optional<QString> label = {}) {
    NoteRecord n;
    n.noteId = "n1";
    n.userId = "u1";
    n.title = "Own title";
    n.filename = "n1.md";
    n.items = {NoteItem{label, value, obscured, false}};
    n.tags = {"own"};
    // One second after the epoch, so a creation time lost on the way would differ from the 0 that
    // a missing createdAt reads as.
    n.createdAt = json::fromEpochMs(1000);
    n.projectId = "p1";
    return n;
}
} // namespace

class TstWorkspaceRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A row has one field of the wrong type and leaves the others out. Missing fields are no error
    // for notes, drafts and tools, as noteRead and draftAndTool show, so there the type is what
    // has to throw.
    void wrongTypeFailsWholeRead_data() {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QString>("json");
        QTest::newRow("note createdAt text") << "NoteRecord"
                                             << R"({"createdAt": "1700000000000"})";
        // 1.5 is a valid JSON number, but the time is a whole count of milliseconds, so it is
        // refused instead of being rounded.
        QTest::newRow("note createdAt fraction") << "NoteRecord"
                                                 << R"({"createdAt": 1.5})";
        // One bad element fails the whole list. The tags inside a packed note are read more
        // loosely: there normalize() turns 3 into "3".
        QTest::newRow("note tag number") << "NoteRecord"
                                         << R"({"tags": ["a", 1]})";
        QTest::newRow("note items object") << "NoteRecord"
                                           << R"({"items": {"value": "x"}})";
        QTest::newRow("note item value number") << "NoteRecord"
                                                << R"({"items": [{"value": 1}]})";
        QTest::newRow("note item obscured text") << "NoteRecord"
                                                 << R"({"items": [{"obscured": "no"}]})";
        QTest::newRow("note projectId number") << "NoteRecord"
                                               << R"({"projectId": 1})";
        QTest::newRow("skill persisted text") << "SkillRecord"
                                              << R"({"persisted": "true"})";
        QTest::newRow("skill skillKey number") << "SkillRecord"
                                               << R"({"skillKey": 1})";
        QTest::newRow("skill projectId list") << "SkillRecord"
                                              << R"({"projectId": []})";
        // The list itself is required even though its elements are converted freely: skillRead
        // accepts a number and a null among the files.
        QTest::newRow("skill files text") << "SkillRecord"
                                          << R"({"files": "a.md"})";
        QTest::newRow("draft scope number") << "AgentDraftRecord"
                                            << R"({"contextScopes": [1]})";
        // A valid projectId leaves the draft equal to a default one in draftAndTool, yet a wrong
        // type still has to throw.
        QTest::newRow("draft projectId number") << "AgentDraftRecord"
                                                << R"({"projectId": 2})";
        QTest::newRow("tool available text") << "AvailableTool"
                                             << R"({"available": "yes"})";
    }
    void wrongTypeFailsWholeRead() {
        QFETCH(QString, reader);
        QFETCH(QString, json);
        // The exception has to be a FormatException; an exception of another kind escaping from
        // the read fails the row as well.
        QVERIFY_THROWS_EXCEPTION(FormatException, readAs(reader, parse(json)));
    }

    void noteRead() {
        const NoteRecord empty = NoteRecord::fromJson(parse("{}"));
        QCOMPARE(empty.createdAt.toMSecsSinceEpoch(), 0);
        QVERIFY(empty.items.empty());
        QVERIFY(!empty.projectId);
        const NoteRecord n = NoteRecord::fromJson(parse(R"({
            "noteId": "n", "title": "T", "tags": ["x"], "createdAt": 1700000000000, "projectId": "p",
            "items": [{"label": "Key", "value": "s3cr3t", "obscured": true, "copyable": true}, {"value": "plain"}]})"));
        // The value does not fit in 32 bits, so this also shows that the milliseconds are carried
        // in a wider type.
        QCOMPARE(n.createdAt.toMSecsSinceEpoch(), 1'700'000'000'000);
        QCOMPARE(n.items.size(), size_t(2));
        QCOMPARE(n.items[0], (NoteItem{"Key", "s3cr3t", true, true}));
        // A missing label reads as no label, not as an empty one, and the two missing flags read
        // as false.
        QCOMPARE(n.items[1], (NoteItem{std::nullopt, "plain", false, false}));
    }

    void noteItemToJson() {
        // The bytes are compared, so the key order counts too. Without a label the key is left
        // out, while the empty label below is written as "", which keeps the two cases apart after
        // a round trip.
        QCOMPARE(json::dump(NoteItem{std::nullopt, "v", false, true}.toJson()),
                 QByteArray(R"({"value":"v","obscured":false,"copyable":true})"));
        QCOMPARE(json::dump(NoteItem{"", "v", true, false}.toJson()),
                 QByteArray(R"({"label":"","value":"v","obscured":true,"copyable":false})"));
    }

    // Rows with unpacked set to false repeat the note's own title and tags to fill their columns;
    // normalize() compares the whole note for them and returns before it looks at those columns.
    void normalize_data() {
        QTest::addColumn<NoteRecord>("note");
        QTest::addColumn<bool>("unpacked");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("tags");
        // Spaces surround both the JSON and the title, and one tag is a number: the row expects
        // "Packed" with the padding trimmed and the tags "t" and "3".
        const QString packed =
            R"(  {"items": [{"label": "A", "value": "1"}, {"value": "2"}], "title": "  Packed  ",)"
            R"( "tags": ["t", 3]}  )";
        QTest::newRow("packed") << noteWithValue(packed) << true << "Packed" << QStringList{"t", "3"};
        // The title trims to nothing, so it does not replace the note's own; missing tags likewise
        // leave "own" in place.
        QTest::newRow("blank title, no tags")
            << noteWithValue(R"({"items": [{"value": "1"}], "title": "   "})") << true << "Own title"
            << QStringList{"own"};
        QTest::newRow("empty tags keep own") << noteWithValue(R"({"items": [{"value": "1"}], "tags": []})")
                                             << true << "Own title" << QStringList{"own"};
        // The same text as in the first row, but obscured: a value meant to be hidden must not be
        // spread over visible items. A label blocks the unpacking in the next row.
        QTest::newRow("obscured") << noteWithValue(packed, true) << false << "Own title"
                                  << QStringList{"own"};
        QTest::newRow("labelled") << noteWithValue(packed, false, "L") << false << "Own title"
                                  << QStringList{"own"};
        QTest::newRow("not json") << noteWithValue("{items: oops") << false << "Own title"
                                  << QStringList{"own"};
        QTest::newRow("empty items") << noteWithValue(R"({"items": []})") << false << "Own title"
                                     << QStringList{"own"};
        QTest::newRow("no items") << noteWithValue(R"({"title": "x"})") << false << "Own title"
                                  << QStringList{"own"};
        // NoteRecord::fromJson throws on a number as an item's value. Here the same mistake must
        // leave the note as it was, without an exception.
        QTest::newRow("bad item") << noteWithValue(R"({"items": [{"value": 5}]})") << false << "Own title"
                                  << QStringList{"own"};
        QTest::newRow("plain text") << noteWithValue("hello {") << false << "Own title" << QStringList{"own"};
        // The first item could be unpacked by itself; a second one, even an empty one, is enough
        // to keep the note as it is.
        NoteRecord two = noteWithValue(packed);
        two.items.push_back(NoteItem{});
        QTest::newRow("two items") << two << false << "Own title" << QStringList{"own"};
    }
    void normalize() {
        QFETCH(NoteRecord, note);
        QFETCH(bool, unpacked);
        const NoteRecord out = note.normalize();
        if (!unpacked) {
            // Equality of the whole record shows that a refused value changes nothing, not even
            // its surrounding spaces.
            QCOMPARE(out, note);
            return;
        }
        QTEST(out.title, "title");
        QTEST(out.tags, "tags");
        QVERIFY(out.items != note.items);
        // Unpacking replaces items, title and tags; identity, file name, time and project still
        // come from the outer note.
        QCOMPARE(out.noteId, note.noteId);
        QCOMPARE(out.userId, note.userId);
        QCOMPARE(out.filename, note.filename);
        QCOMPARE(out.createdAt, note.createdAt);
        QCOMPARE(out.projectId, note.projectId);
    }

    void skillRead() {
        const SkillRecord s = SkillRecord::fromJson(parse(R"({"name": "x", "files": ["a.md", 2, null],
            "skillKey": "k", "projectId": "p", "instruction": null})"));
        QCOMPARE(s.category, "general");
        // Elements that are not text become their JSON spelling, so the null turns into the word
        // "null" and is not dropped.
        QCOMPARE(s.files, QStringList({"a.md", "2", "null"}));
        // An explicit null counts as no instruction, the same as leaving the key out.
        QVERIFY(!s.instruction);
        QVERIFY(!s.persisted);
        QVERIFY(!s.builtin);
    }

    // The expected document has name, category and, if present, a quoted description between two
    // --- lines, followed by the instruction exactly as given. A null category leaves out the key,
    // which the reader fills with "general".
    void skillMd_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("doc");
        QTest::newRow("minimal") << skillJson("review", "", nullptr, "Do it.\n")
                                 << "---\nname: review\ncategory: general\n---\nDo it.\n";
        QTest::newRow("no instruction")
            << skillJson("n", "", "code", nullptr) << "---\nname: n\ncategory: code\n---\n";
        QTest::newRow("description")
            << skillJson("n", "Reviews code", nullptr, "B")
            << "---\nname: n\ncategory: general\ndescription: \"Reviews code\"\n---\nB";
        QTest::newRow("quote and backslash")
            << skillJson("n", "Say \"hi\" \\ bye", nullptr, "B")
            << "---\nname: n\ncategory: general\ndescription: \"Say \\\"hi\\\" \\\\ bye\"\n---\nB";
        // A line break must not end the header early or add a key of its own.
        QTest::newRow("line break")
            << skillJson("n", "a\n---\nx: y", nullptr, nullptr)
            << "---\nname: n\ncategory: general\ndescription: \"a\\n---\\nx: y\"\n---\n";
        // Names and categories come from the backend and from AI-written documents too: one that
        // would read back differently as a plain YAML value is quoted.
        QTest::newRow("name with a colon") << skillJson("ops: deploy", "", "a b-c/d.e", nullptr)
                                           << "---\nname: \"ops: deploy\"\ncategory: a b-c/d.e\n---\n";
        QTest::newRow("category with a quote and a line break")
            << skillJson("n", "", "say \"x\"\n#y", nullptr)
            << "---\nname: n\ncategory: \"say \\\"x\\\"\\n#y\"\n---\n";
        QTest::newRow("name with a leading dash")
            << skillJson("-n", "", "x", nullptr) << "---\nname: \"-n\"\ncategory: x\n---\n";
        // Words and numbers a YAML reader would take for a boolean, a null, a number or a date.
        QTest::newRow("name true") << skillJson("true", "", "No", nullptr)
                                   << "---\nname: \"true\"\ncategory: \"No\"\n---\n";
        QTest::newRow("name null, number category")
            << skillJson("null", "", "1.5", nullptr) << "---\nname: \"null\"\ncategory: \"1.5\"\n---\n";
        QTest::newRow("dated name") << skillJson("2024-01-02", "", "ops", nullptr)
                                    << "---\nname: \"2024-01-02\"\ncategory: ops\n---\n";
        // Quoting depends on the whole value: "null" needs quotes, but "nullable" and "yes-men"
        // read back as text and stay plain.
        QTest::newRow("word that only starts like one") << skillJson("nullable", "", "yes-men", nullptr)
                                                        << "---\nname: nullable\ncategory: yes-men\n---\n";
        // An instruction that brings its own header is returned as it stands, so the record's name
        // "n" does not appear and there are not two headers.
        QTest::newRow("has header") << skillJson("n", "", nullptr, "---\nname: own\n---\nBody")
                                    << "---\nname: own\n---\nBody";
        // A blank line and an indent before the --- still count as a header. The text keeps both,
        // and the record's description "d" is left out.
        QTest::newRow("header after blank line")
            << skillJson("n", "d", nullptr, "\n  ---\nname: own\n---\n") << "\n  ---\nname: own\n---\n";
    }
    void skillMd() {
        QFETCH(QString, json);
        QTEST(SkillRecord::fromJson(parse(json)).toSkillMd(), "doc");
    }

    void draftAndTool() {
        // A projectId is accepted but does not make the draft differ from an empty one.
        QCOMPARE(AgentDraftRecord::fromJson(parse(R"({"projectId": "p"})")), AgentDraftRecord{});
        const auto d = AgentDraftRecord::fromJson(
            parse(R"({"name": "n", "description": "d", "instruction": "i", "contextScopes": ["notes"],
                      "toolNames": ["web", "git"]})"));
        QCOMPARE(d, (AgentDraftRecord{"n", "d", "i", {"notes"}, {"web", "git"}}));
        QCOMPARE(AvailableTool::fromJson(parse("{}")), AvailableTool{});
        QCOMPARE(AvailableTool::fromJson(parse(R"({"key": "web", "displayName": "Web", "description": "D",
                                                   "category": "net", "available": true})")),
                 (AvailableTool{"web", "Web", "D", "net", true}));
    }
};

KS_TEST_GUILESS_MAIN(TstWorkspaceRecords)
} // namespace KS_TEST_UNIT

#include "tst_workspace_records.moc"
