/*
 * Checks how project records are read from JSON, written back and copied. The table test turns
 * each row into one line of text: describe() picks a reader by the row's kind, then joins the
 * fields it kept, and the result must equal the row's expected text, or the reader must throw when
 * that text is empty. The other two tests skip the table: one compares written JSON byte for byte,
 * so key order counts, and one checks what copies keep.
 */
#include "models/vision_records.h"

#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

// "~" stands for a missing value, so that a text that is present but empty still looks different
// from one that is absent.
QString opt(const std::optional<QString>& v) {
    return v ? *v : QStringLiteral("~");
}
// Milliseconds since the epoch do not depend on the machine's time zone, so a date read from
// 1700000000000 must come back as the same digits.
QString dateText(const std::optional<QDateTime>& v) {
    return v ? QString::number(v->toMSecsSinceEpoch()) : QStringLiteral("~");
}

// A compact form of what a reader kept, so that one table row names every field.
QString describe(const QString& kind, const Json& json) {
    // Fields are joined by '|', list elements by ',' and the parts of an item by '/'. Nothing is
    // escaped, so values in the rows must avoid these characters or two different records could
    // look alike.
    if (kind == QLatin1String("vision")) {
        const ProjectVision v = ProjectVision::fromJson(json);
        // The project id, version and dates are left out here; rows that carry them test just
        // whether the reader accepts their types.
        return QStringList{opt(v.visionStatement),     opt(v.problemStatement), v.targetUsers.join(','),
                           v.successMetrics.join(','), v.constraints.join(','), v.assumptions.join(',')}
            .join('|');
    }
    if (kind == QLatin1String("scope")) {
        const ProjectScope s = ProjectScope::fromJson(json);
        auto items = [](const std::vector<ScopeItem>& list) {
            QStringList out;
            for (const ScopeItem& i : list)
                out << opt(i.id) + '/' + opt(i.description) + '/' + opt(i.category);
            return out.join(',');
        };
        return QStringList{items(s.inScope), items(s.outOfScope), s.boundaries.join(','),
                           s.openQuestions.join(',')}
            .join('|');
    }
    if (kind == QLatin1String("stack")) {
        const ProjectTechStack t = ProjectTechStack::fromJson(json);
        QStringList choices;
        // The choices are listed in the order the record holds them, without sorting, because the
        // rows check that this is the order of the stored text.
        for (const auto& [category, choice] : t.choices)
            choices << category + '=' + choice;
        return QStringList{choices.join(','), opt(t.summary), t.isFrozen ? "frozen" : "open"}.join('|');
    }
    if (kind == QLatin1String("milestone")) {
        const ProjectMilestone m = ProjectMilestone::fromJson(json);
        QStringList steps;
        for (const ChecklistItem& c : m.checklistItems)
            steps << opt(c.id) + '/' + opt(c.text) + '/' + (c.done ? "done" : "open") + '/' +
                         dateText(c.completedAt);
        // The id is a plain text and not an optional one, so a missing id shows as nothing before
        // the first '|', while a missing title shows as "~".
        return QStringList{m.milestoneId,
                           opt(m.title),
                           opt(m.status),
                           opt(m.priority),
                           dateText(m.targetDate),
                           dateText(m.frozenAt),
                           m.weight ? QString::number(*m.weight) : "~",
                           m.sortOrder ? QString::number(*m.sortOrder) : "~",
                           steps.join(','),
                           m.acceptanceCriteria.join(','),
                           m.dependsOn.join(',')}
            .join('|');
    }
    // The last kind has no test of its own: whatever matched nothing above is read as a
    // brainstorm, so a new kind needs its branch before this line.
    const BrainstormSession b = BrainstormSession::fromJson(json);
    return QStringList{b.brainstormId, opt(b.topic), opt(b.summary), dateText(b.createdAt)}.join('|');
}

} // namespace

// Qt Test runs the private slots as tests; readers_data() is not a test itself but fills the table
// that readers() is then run with, once per row.
class TstVisionRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readers_data();
    void readers();
    void writersKeepTheirKeyOrder();
    void checklistCopiesKeepTheCompletionTime();
};

void TstVisionRecords::readers_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected"); // empty: the record fails

    // Vision: texts stay none when absent, lists are empty, list elements take their text form.
    QTest::newRow("vision: full") << "vision"
                                  << QByteArray(R"({"visionStatement":"V","problemStatement":"P",)"
                                                R"("targetUsers":["a",2,true],"successMetrics":["m"],)"
                                                R"("constraints":["c"],"assumptions":["s"],"projectId":"p",)"
                                                R"("version":3,"updatedAt":1700000000000,"createdAt":null})")
                                  << "V|P|a,2,true|m|c|s";
    // Six fields need five separators: two missing texts, then four empty lists, give "~|~||||".
    QTest::newRow("vision: empty object") << "vision" << QByteArray("{}") << "~|~||||";
    // An explicit null counts as absent, for a list as well as for a text.
    QTest::newRow("vision: nulls") << "vision" << QByteArray(R"({"visionStatement":null,"targetUsers":null})")
                                   << "~|~||||";
    // A single text is not taken as a list of one; the whole record fails.
    QTest::newRow("vision: users a text") << "vision" << QByteArray(R"({"targetUsers":"everyone"})") << "";
    QTest::newRow("vision: statement a number") << "vision" << QByteArray(R"({"visionStatement":7})") << "";
    QTest::newRow("vision: version with a fraction") << "vision" << QByteArray(R"({"version":3.5})") << "";
    // The way the number is written matters, not just its value: 3.0 is whole but is refused like
    // 3.5, while the integer 3 in the full row passes.
    QTest::newRow("vision: version 3.0") << "vision" << QByteArray(R"({"version":3.0})") << "";
    QTest::newRow("vision: date as text")
        << "vision" << QByteArray(R"({"updatedAt":"2025-01-01T00:00:00Z"})") << "";
    // The project id never shows in the described text, yet a wrong type for it still fails the
    // record.
    QTest::newRow("vision: project id a number") << "vision" << QByteArray(R"({"projectId":5})") << "";
    QTest::newRow("vision: an array") << "vision" << QByteArray("[]") << "";

    // Scope: item lists of objects, in order; ids and categories kept.
    QTest::newRow("scope: full") << "scope"
                                 << QByteArray(
                                        R"({"inScope":[{"id":"s1","description":"A","category":"core"},)"
                                        R"({"description":"B"}],"outOfScope":[{}],)"
                                        R"("boundaries":["b"],"openQuestions":["q1",4]})")
                                 << "s1/A/core,~/B/~|~/~/~|b|q1,4";
    QTest::newRow("scope: empty object") << "scope" << QByteArray("{}") << "|||";
    QTest::newRow("scope: item not an object") << "scope" << QByteArray(R"({"inScope":["A"]})") << "";
    QTest::newRow("scope: list an object") << "scope" << QByteArray(R"({"outOfScope":{}})") << "";
    // Texts with a key of their own are not converted: the number 1 fails as an id, although the
    // number 4 in openQuestions above becomes "4".
    QTest::newRow("scope: item id a number") << "scope" << QByteArray(R"({"inScope":[{"id":1}]})") << "";
    QTest::newRow("scope: version with a fraction") << "scope" << QByteArray(R"({"version":1.25})") << "";

    // Tech stack: the stored text's document order; a text that does not decode is no stack.
    QTest::newRow("stack: document order")
        << "stack" << QByteArray(R"({"techStackJson":"{\"frontend\":\"React\",\"db\":\"Postgres\"}"})")
        << "frontend=React,db=Postgres|~|open";
    // Values in the stored text are all turned into text, and a null one stays as the choice
    // "null" instead of being dropped.
    QTest::newRow("stack: number as digits")
        << "stack"
        << QByteArray(
               R"({"techStackJson":"{\"Database\":\"PostgreSQL\",\"Port\":8080,\"Tls\":true,\"X\":null}",)"
               R"("summary":"S","frozenAt":1700000000000})")
        << "Database=PostgreSQL,Port=8080,Tls=true,X=null|S|frozen";
    // Two lenient cases in one row: a text that cannot be decoded gives no choices without failing
    // the record, and frozenAt counts as set for a non-null value even if it is no date.
    QTest::newRow("stack: not JSON") << "stack" << QByteArray(R"({"techStackJson":"{oops","frozenAt":"yes"})")
                                     << "|~|frozen";
    QTest::newRow("stack: an array") << "stack" << QByteArray(R"({"techStackJson":"[1,2]"})") << "|~|open";
    QTest::newRow("stack: not a text")
        << "stack" << QByteArray(R"({"techStackJson":{"a":"b"}})") << "|~|open";
    QTest::newRow("stack: empty text")
        << "stack" << QByteArray(R"({"techStackJson":"","frozenAt":null})") << "|~|open";
    // 100000 opening brackets, never closed: decoding must give up and leave the choices empty,
    // not recurse until the stack runs out.
    QTest::newRow("stack: nested too deep")
        << "stack" << (QByteArray(R"({"techStackJson":")") + QByteArray(100000, '[') + QByteArray(R"("})"))
        << "|~|open";
    // The leniency covers techStackJson and frozenAt, not the fields beside them.
    QTest::newRow("stack: summary a number") << "stack" << QByteArray(R"({"summary":1})") << "";
    QTest::newRow("stack: version with a fraction") << "stack" << QByteArray(R"({"version":2.5})") << "";

    // Milestones: integers only for numbers and dates.
    QTest::newRow("milestone: full")
        << "milestone"
        << QByteArray(
               R"({"milestoneId":"m1","projectId":"p","title":"T","description":"D","status":"completed",)"
               R"("priority":"HIGH","targetDate":1700000000000,"completedAt":null,)"
               R"("checklistItems":[{"id":"c1","text":"a","done":true,"completedAt":1700000000001},)"
               R"({"text":"b"}],"updatedAt":1,"createdAt":2,"weight":3,"frozenAt":1700000000002,)"
               R"("acceptanceCriteria":["ok",1],"dependsOn":["m0"],"sortOrder":0})")
        << "m1|T|completed|HIGH|1700000000000|1700000000002|3|0|c1/a/done/1700000000001,~/b/open/~|ok,1|m0";
    // The empty id comes first, then the title, six missing values as "~" and three empty lists,
    // which makes ten separators for eleven fields.
    QTest::newRow("milestone: no id") << "milestone" << QByteArray(R"({"title":"T"})") << "|T|~|~|~|~|~|~|||";
    QTest::newRow("milestone: target date as text")
        << "milestone" << QByteArray(R"({"milestoneId":"m","targetDate":"2025-05-01"})") << "";
    QTest::newRow("milestone: date with a fraction")
        << "milestone" << QByteArray(R"({"milestoneId":"m","frozenAt":1700000000000.5})") << "";
    QTest::newRow("milestone: weight with a fraction")
        << "milestone" << QByteArray(R"({"weight":2.5})") << "";
    QTest::newRow("milestone: sort order 1.0") << "milestone" << QByteArray(R"({"sortOrder":1.0})") << "";
    QTest::newRow("milestone: weight as text") << "milestone" << QByteArray(R"({"weight":"2"})") << "";
    QTest::newRow("milestone: step not an object")
        << "milestone" << QByteArray(R"({"checklistItems":["a"]})") << "";
    // A flag must be a JSON boolean; "yes" is not read as true.
    QTest::newRow("milestone: done as text")
        << "milestone" << QByteArray(R"({"checklistItems":[{"done":"yes"}]})") << "";
    QTest::newRow("milestone: criteria a text")
        << "milestone" << QByteArray(R"({"acceptanceCriteria":"ok"})") << "";

    // Brainstorms: unkept keys are still checked.
    QTest::newRow("brainstorm: full")
        << "brainstorm"
        << QByteArray(R"({"brainstormId":"b1","topic":"T","summary":"S","createdAt":1700000000000,)"
                      R"("projectId":"p","status":"done","insights":[1,2],"keyDecisions":[]})")
        << "b1|T|S|1700000000000";
    QTest::newRow("brainstorm: empty") << "brainstorm" << QByteArray("{}") << "|~|~|~";
    // The insights are not part of the described text, but they must still be a list; what the
    // list holds may be numbers, as in the full row.
    QTest::newRow("brainstorm: insights a text")
        << "brainstorm" << QByteArray(R"({"insights":"many"})") << "";
    QTest::newRow("brainstorm: status a number") << "brainstorm" << QByteArray(R"({"status":1})") << "";
    QTest::newRow("brainstorm: date with a fraction")
        << "brainstorm" << QByteArray(R"({"createdAt":1.5})") << "";
}

void TstVisionRecords::readers() {
    QFETCH(QString, kind);
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    // The local named json does not hide the namespace, since a name before :: is looked up among
    // namespaces and types. Parsing stays outside the exception check below, so malformed JSON in
    // a row cannot pass as a refusal by the reader.
    const Json parsed = json::parse(json);
    // Empty can safely mean failure because every described record contains at least two
    // separators.
    if (expected.isEmpty()) {
        QVERIFY_THROWS_EXCEPTION(FormatException, describe(kind, parsed));
        // Without this return the comparison below would call the reader again and its exception
        // would escape.
        return;
    }
    QCOMPARE(describe(kind, parsed), expected);
}

void TstVisionRecords::writersKeepTheirKeyOrder() {
    ProjectVision vision;
    // Missing texts are left out of the output, while empty lists are written as [].
    QCOMPARE(json::dump(vision.toJson()),
             QByteArray(R"({"targetUsers":[],"successMetrics":[],"constraints":[],"assumptions":[]})"));
    // Set in the opposite order to the expected output, so the order seen comes from the writer
    // and not from the assignments.
    vision.problemStatement = QStringLiteral("P");
    vision.visionStatement = QStringLiteral("V");
    vision.assumptions = {QStringLiteral("a")};
    QCOMPARE(
        json::dump(vision.toJson()),
        QByteArray(R"({"visionStatement":"V","problemStatement":"P","targetUsers":[],"successMetrics":[],)"
                   R"("constraints":[],"assumptions":["a"]})"));

    QCOMPARE(json::dump(ProjectScope{}.toJson()),
             QByteArray(R"({"inScope":[],"outOfScope":[],"boundaries":[],"openQuestions":[]})"));
    // The keys arrive in another order than they are written, at the top level and inside the
    // item, so the reader must not carry the input's order over.
    const ProjectScope scope = ProjectScope::fromJson(json::parse(
        R"({"openQuestions":["q"],"outOfScope":[{"category":"c","description":"d"}],"inScope":[{"id":"1"}]})"));
    QCOMPARE(json::dump(scope.toJson()),
             QByteArray(R"({"inScope":[{"id":"1"}],"outOfScope":[{"description":"d","category":"c"}],)"
                        R"("boundaries":[],"openQuestions":["q"]})"));

    // The completion time is read but not written back, so a round trip through JSON loses it;
    // done is written even when false.
    const ChecklistItem bare = ChecklistItem::fromJson(json::parse(R"({"done":true,"completedAt":5})"));
    QCOMPARE(json::dump(bare.toJson()), QByteArray(R"({"done":true})"));
    const ChecklistItem full = ChecklistItem::fromJson(json::parse(R"({"done":false,"text":"t","id":"c"})"));
    QCOMPARE(json::dump(full.toJson()), QByteArray(R"({"id":"c","text":"t","done":false})"));
}

void TstVisionRecords::checklistCopiesKeepTheCompletionTime() {
    const ChecklistItem item =
        ChecklistItem::fromJson(json::parse(R"({"id":"c","text":"t","done":true,"completedAt":7})"));
    // Clearing done leaves the completion time of 7 in place; the copy changes the flag and
    // nothing else compared here.
    const ChecklistItem undone = item.copyWithDone(false);
    QVERIFY(!undone.done);
    QCOMPARE(undone.completedAt, item.completedAt);
    QCOMPARE(undone.id, item.id);

    const ProjectMilestone milestone = ProjectMilestone::fromJson(
        json::parse(R"({"milestoneId":"m","title":"T","weight":2,"checklistItems":[{"id":"c"}]})"));
    // The given list takes the place of the old one and the other fields carry over. One item
    // afterwards, not two, shows that nothing was appended.
    const ProjectMilestone replaced = milestone.copyWith({undone});
    QCOMPARE(replaced.milestoneId, QStringLiteral("m"));
    QCOMPARE(replaced.weight, std::optional<qint64>(2));
    QCOMPARE(replaced.checklistItems.size(), size_t(1));
    // The milestone's own item had no completion time, so finding one proves that the item came
    // from the list passed in.
    QVERIFY(replaced.checklistItems[0].completedAt);
}

// The test class is declared in a source file, so its generated .moc has to be included below,
// after the class definition.
KS_TEST_GUILESS_MAIN(TstVisionRecords)
} // namespace KS_TEST_UNIT

#include "tst_vision_records.moc"
