// The learning agent's text rules: facet documents at levels, readable facets, glossaries,
// toolbox lists, outlines and keys, export names, attachment cuts and code-source paths.

#include "morvik/toolbox_view.h"
#include "morvik_state/lesson_facet_text.h"
#include "morvik_state/lesson_handoff.h"
#include "morvik_state/morvik_outline.h"
#include "morvik_state/morvik_topic.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

using Opt = std::optional<QString>;
// Stands for "no value" in the data tables, so that an absent result and an empty text remain
// different outcomes.
const QString kNone = QStringLiteral("<none>");

QString show(const Opt& v) {
    return v ? *v : kNone;
}

// Goes through fromJson, so the facet is stored the way a lesson from the backend would store it.
MorvikTopic topicWith(const QString& facet, const QString& document) {
    Json json = Json::object();
    json["title"] = "T";
    json["facets"] = Json::object({{facet.toStdString(), document.toStdString()}});
    return MorvikTopic::fromJson(json);
}

// Holds two entries for Expert, the first with empty content, to show which one is taken. Its
// code_output is a bare number, to show that values need not be strings.
const QString kYaml = QStringLiteral("audience_levels:\n"
                                     "  - audience: Beginner\n"
                                     "    content: |\n"
                                     "      Plain words.\n"
                                     "  - audience: Expert\n"
                                     "    content: \"\"\n"
                                     "  - audience: Expert\n"
                                     "    content: Deep words.\n"
                                     "    code_output: 42\n");

// Not YAML (a tab before a key and an unclosed quote), but its blocks stand in list form.
const QString kBroken = QStringLiteral("audience_levels:\n"
                                       "- audience: \"Practitioner\"\n"
                                       "  content: |\n"
                                       "    line one\n"
                                       "\n"
                                       "      line two\n"
                                       "  code_output: x\n"
                                       "- audience: Expert\n"
                                       "  content: on the line\n"
                                       "\t bad: \"unclosed\n");

} // namespace

// These rules work on plain values without widgets on screen, so the tests run without a GUI
// application. Most are tables: a row names the input and the expected text, and the slot below it
// makes one call and compares.
class TstMorvikText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void levelField_data();
    void levelField();
    void readable_data();
    void readable();
    void glossary();
    void toolbox_data();
    void toolbox();
    void outline_data();
    void outline();
    void slugAndFileName_data();
    void slugAndFileName();
    void jobReport_data();
    void jobReport();
    void bestMatchPrefersPartsThenNewest();
    void attachmentCut_data();
    void attachmentCut();
    void attachmentFields();
    void codeSources_data();
    void codeSources();
    void codeSourceLinkOutIsRefused();
};

void TstMorvikText::levelField_data() {
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("level");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");

    // A YAML block opened with "|" keeps its last line break, so this value ends in one. The
    // fallback further down trims its result instead.
    QTest::newRow("yaml block") << kYaml << "Beginner"
                                << "content"
                                << "Plain words.\n";
    // An empty value does not end the search: the first Expert entry is passed over and the second
    // one answers.
    QTest::newRow("empty entry then later entry") << kYaml << "Expert"
                                                  << "content"
                                                  << "Deep words.";
    QTest::newRow("number as text") << kYaml << "Expert"
                                    << "code_output"
                                    << "42";
    QTest::newRow("level case matters") << kYaml << "beginner"
                                        << "content" << kNone;
    QTest::newRow("missing level") << kYaml << "Practitioner"
                                   << "content" << kNone;
    // Text without any level entries gives no value, which lets a caller tell plain markdown from
    // a document at levels.
    QTest::newRow("plain markdown") << QStringLiteral("# Title\n\nSome **markdown**.") << "Beginner"
                                    << "content" << kNone;
    // JSON of this kind is also valid YAML flow syntax, so no separate reader is needed.
    QTest::newRow("json reads like yaml")
        << QStringLiteral("{\"audience_levels\":[{\"audience\":\"Expert\",\"content\":\"J\"}]}") << "Expert"
        << "content"
        << "J";
    // The common indent of four spaces is removed, so "line two", indented by six, keeps two. The
    // empty line stays, the block ends at code_output, and the final line break is trimmed.
    QTest::newRow("fallback dedents and trims") << kBroken << "Practitioner"
                                                << "content"
                                                << "line one\n\n  line two";
    // The fallback reads a block below the field. A value on the field's own line, which YAML
    // would accept, gives nothing here.
    QTest::newRow("fallback value on field line") << kBroken << "Expert"
                                                  << "content" << kNone;
    // The Practitioner entry has no content field. The search has to stop at the next audience
    // line, or it would return Expert's "y" for the wrong level.
    QTest::newRow("fallback entry ends before field")
        << QStringLiteral(
               "- audience: Practitioner\n  other: |\n    x\n- audience: Expert\n  content: |\n    y\n\t:")
        << "Practitioner"
        << "content" << kNone;
    // U+3000 is a wide space that YAML does not accept as indentation. The fallback treats it as
    // white space, so both are removed and "hi" remains.
    QTest::newRow("fallback unicode indent")
        << QStringLiteral("- audience: Beginner\n  content: |\n\u3000\u3000hi\n") << "Beginner"
        << "content"
        << "hi";
}

void TstMorvikText::levelField() {
    QFETCH(QString, document);
    QFETCH(QString, level);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    // Both sides are texts, so a failure prints the value found, or the marker when there was
    // none.
    QCOMPARE(show(LessonFacetText::_levelField(document, level, field)), expected);
}

void TstMorvikText::readable_data() {
    QTest::addColumn<QString>("facet");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // Each bold question becomes a paragraph of its own, with a blank line between it and its
    // answer and another before the next question.
    QTest::newRow("curiosity") << "curiosity"
                               << "**Q: Why?** Because. **Q: How?** Slowly."
                               << "**Q: Why?**\n\nBecause.\n\n**Q: How?**\n\nSlowly.";
    // The paragraph is broken before each bold term and each piece gets a bullet. The words ahead
    // of the first term stay as an ordinary line, and the colon or dash after a term is kept.
    QTest::newRow("glossary run-on") << "glossary"
                                     << "Words to know. **Node**: an item. **Edge** - a link."
                                     << "Words to know.\n- **Node**: an item.\n- **Edge** - a link.";
    // With no introduction the leading spaces go and the text starts with a bullet, not with an
    // empty line.
    QTest::newRow("glossary leading term") << "glossary"
                                           << "  **Node**: an item. **Edge**: a link."
                                           << "- **Node**: an item.\n- **Edge**: a link.";
    // Text that is a list already must come back as it was, without a second bullet in front.
    QTest::newRow("glossary already a list") << "glossary"
                                             << "- **Node**: an item"
                                             << "- **Node**: an item";
    // The first heading is set apart as a paragraph. A dash followed by a bold heading starts a
    // new line, while the "->" inside the mapping is left alone.
    QTest::newRow("analogies") << "analogies"
                               << "**1. Tree** Mapping: node -> person - **2. Roads** x"
                               << "**1. Tree**\n\nMapping: node -> person\n- **2. Roads** x";
    // The same text as a curiosity question, but the facet decides which rule applies, so nothing
    // is changed.
    QTest::newRow("other facet unchanged") << "content"
                                           << "**Q: Why?** x"
                                           << "**Q: Why?** x";
}

void TstMorvikText::readable() {
    QFETCH(QString, facet);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(LessonFacetText::_readable(text, facet), expected);
}

void TstMorvikText::glossary() {
    // A repeated term keeps its first place and takes the later explanation.
    const QString doc = QStringLiteral("audience_levels:\n  - audience: Beginner\n    content: |\n"
                                       "      - **Node**: first\n      * **Edge** - a link\n"
                                       "      - **Node**: second\n      not a bullet **X**: y\n");
    // Both "-" and "*" bullets count, and the colon or dash after the term is dropped from the
    // explanation. The last line holds a bold term but no bullet, so X is not an entry and two
    // terms remain.
    const auto terms =
        LessonFacetText::_glossaryFor(topicWith(QStringLiteral("glossary"), doc), QStringLiteral("Beginner"));
    QCOMPARE(terms.size(), size_t(2));
    QCOMPARE(terms[0], std::make_pair(QStringLiteral("Node"), QStringLiteral("second")));
    QCOMPARE(terms[1], std::make_pair(QStringLiteral("Edge"), QStringLiteral("a link")));

    // A run-on paragraph is shown as a list but holds no bullet line, so no glossary.
    const QString runOn =
        QStringLiteral("audience_levels:\n  - audience: Beginner\n    content: \"Know these. "
                       "**Node**: an item. **Edge**: a link.\"\n");
    QVERIFY(LessonFacetText::_glossaryFor(topicWith(QStringLiteral("glossary"), runOn),
                                          QStringLiteral("Beginner"))
                .empty());
    // The same document stored as another facet gives no glossary, so the lookup goes by facet and
    // not by what the text looks like.
    QVERIFY(
        LessonFacetText::_glossaryFor(topicWith(QStringLiteral("content"), doc), QStringLiteral("Beginner"))
            .empty());
}

void TstMorvikText::toolbox_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected"); // kind|text|description

    // The separators are treated differently: an em dash stays at the front of the description,
    // while the colon in the next row is removed.
    QTest::newRow("em dash stays") << "- **git** — tracks history"
                                   << "tool|git|— tracks history";
    // Emphasis marks inside the description are dropped too, so "*steps* through" becomes plain
    // text.
    QTest::newRow("colon dropped") << "- **pdb**: *steps* through"
                                   << "tool|pdb|steps through";
    QTest::newRow("asterisk bullet, no description") << "* **ripgrep**"
                                                     << "tool|ripgrep|";
    // A line that is bold from end to end, with or without a colon after it, heads a group. Spaces
    // around it do not matter, as the next row shows.
    QTest::newRow("header with colon") << "**Debugging**:"
                                       << "header|Debugging|";
    QTest::newRow("header alone") << "  **Libraries**   "
                                  << "header|Libraries|";
    // Further words after the bold part make the line a note instead of a header, and the bold
    // marks are removed.
    QTest::newRow("bold word in a sentence") << "**Note** read the docs"
                                             << "note|Note read the docs|";
    // A bullet without a bold name is no tool. The dash stays in the note's text, whereas an
    // asterisk bullet is removed in the next row.
    QTest::newRow("plain dash keeps dash") << "- plain item"
                                           << "note|- plain item|";
    QTest::newRow("plain asterisk loses it") << "* plain item"
                                             << "note|plain item|";
}

void TstMorvikText::toolbox() {
    QFETCH(QString, line);
    QFETCH(QString, expected);
    // The line of spaces added here must not produce an item, so each row also checks that blank
    // lines are skipped.
    const std::vector<TbItem> items = ToolboxView::_parse(line + QStringLiteral("\n   \n"));
    QCOMPARE(items.size(), size_t(1));
    QCOMPARE(items[0].kind + '|' + items[0].text + '|' + items[0].description, expected);
}

void TstMorvikText::outline_data() {
    QTest::addColumn<QString>("yaml");
    QTest::addColumn<QString>("expected"); // modules as "title:a,b" joined by ";"

    // Topics may be texts or mappings with a title, so A and B are kept, while the number 3 and
    // the nested list are dropped. The second module has no title and is called "Module", which
    // gives "One:A,B;Module:C".
    QTest::newRow("titles and mappings") << "modules:\n  - title: One\n    topics:\n      - A\n      - "
                                            "title: B\n      - 3\n      - [x]\n  - topics: [C]\n"
                                         << "One:A,B;Module:C";
    // A module has to be a mapping. Bare texts are skipped, so no modules are left.
    QTest::newRow("texts only") << "modules:\n  - One\n  - Two\n"
                                << "";
    // The topic has a name but no title and is dropped, yet its module stays with an empty list,
    // hence "M:" and not an empty result.
    QTest::newRow("mappings without title") << "modules:\n  - title: M\n    topics:\n      - name: x\n"
                                            << "M:";
    // Text that does not parse gives an empty outline instead of an exception, so a broken outline
    // leaves a course without a plan.
    QTest::newRow("not yaml") << "modules: [unclosed"
                              << "";
    QTest::newRow("root is a list") << "- a\n- b\n"
                                    << "";
    QTest::newRow("blank") << "  \n"
                           << "";
}

void TstMorvikText::outline() {
    QFETCH(QString, yaml);
    QFETCH(QString, expected);
    QStringList modules;
    for (const MorvikModule& m : MorvikOutline::_parseOutline(yaml))
        modules << m.title + ':' + m.plannedTitles.join(',');
    QCOMPARE(modules.join(';'), expected);
}

void TstMorvikText::slugAndFileName_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("slug");
    QTest::addColumn<QString>("fileName");
    // A run of other characters, here " & ", becomes a single hyphen, and none is left at either
    // end. The file name is the slug plus ".md".
    QTest::newRow("punctuation") << "  Async & Await! "
                                 << "async-await"
                                 << "async-await.md";
    QTest::newRow("graphs") << "Graphs & Trees!"
                            << "graphs-trees"
                            << "graphs-trees.md";
    // When nothing is left of the title the two differ: the key falls back to "untitled" but the
    // file to "topic.md", so the file name cannot simply be built from the slug.
    QTest::newRow("only punctuation") << "?!"
                                      << "untitled"
                                      << "topic.md";
    // Letters outside a to z count as separators. "é", the space and "Ü" form one run and give one
    // hyphen, then "n" stays, "ï" gives the next hyphen, and "code" follows.
    QTest::newRow("accents drop") << "Café Ünïcode"
                                  << "caf-n-code"
                                  << "caf-n-code.md";
}

void TstMorvikText::slugAndFileName() {
    QFETCH(QString, title);
    QFETCH(QString, slug);
    QFETCH(QString, fileName);
    QCOMPARE(MorvikOutline::_slug(title), slug);
    QCOMPARE(LessonHandoff::exportFileName(title), fileName);
}

void TstMorvikText::jobReport_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("progress");
    QTest::newRow("running") << R"({"status":"running","facetsDone":3,"facetsTotal":9})" << kNone << "3/9";
    // A total of zero means no progress to show, not "3/0".
    QTest::newRow("no total") << R"({"status":"running","facetsDone":3,"facetsTotal":0})" << kNone << kNone;
    // Numbers sent as text are not converted, so the count is left out.
    QTest::newRow("text numbers") << R"({"status":"running","facetsDone":"3","facetsTotal":"9"})" << kNone
                                  << kNone;
    // Failure and progress are independent: a failed job still reports how far it came.
    QTest::newRow("failed without error") << R"({"status":"failed","facetsDone":2,"facetsTotal":9})"
                                          << "Lesson generation failed."
                                          << "2/9";
    // A partial job counts as a failure with its own sentence. There are no facet numbers in this
    // report, so progress is absent.
    QTest::newRow("partial without error") << R"({"status":"partial"})"
                                           << "Some parts of this lesson could not be generated." << kNone;
    // An error text from the backend takes the place of the standard sentence.
    QTest::newRow("failed with error") << R"({"status":"failed","error":"quota"})"
                                       << "quota" << kNone;
}

void TstMorvikText::jobReport() {
    QFETCH(QString, json);
    QFETCH(QString, failure);
    QFETCH(QString, progress);
    const MorvikJobReport report = MorvikOutline::jobReport(json::parse(json.toUtf8()));
    QCOMPARE(show(report.failure), failure);
    QCOMPARE(show(report.progress), progress);
}

void TstMorvikText::bestMatchPrefersPartsThenNewest() {
    auto topic = [](const char* id, bool parts, std::optional<qint64> at) {
        MorvikTopic t;
        t.topicId = QString::fromLatin1(id);
        if (parts)
            t.facetKeys << QStringLiteral("content");
        t.updatedAt = at;
        return t;
    };
    // a is by far the newest but has no parts. b and c have parts and the same time, and d has
    // parts and is the newest of those three.
    const MorvikTopic a = topic("a", false, 50), b = topic("b", true, 1), c = topic("c", true, 1),
                      d = topic("d", true, 2);
    // Having parts outweighs the time: b at 1 beats a at 50, so an empty lesson does not hide one
    // that can be read.
    QCOMPARE(MorvikOutline::bestMatch({&a, &b})->topicId, QStringLiteral("b"));
    QCOMPARE(MorvikOutline::bestMatch({&b, &c})->topicId,
             QStringLiteral("b")); // equal times: the earlier stays
    QCOMPARE(MorvikOutline::bestMatch({&b, &a, &d})->topicId, QStringLiteral("d"));
    // With no candidates the result is null, which callers have to check before using it.
    QVERIFY(!MorvikOutline::bestMatch({}));
}

void TstMorvikText::attachmentCut_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("keptUnits");
    QTest::addColumn<bool>("marked");
    // A text of exactly 49152 UTF-16 units is passed on whole and without the marker. One unit
    // more brings the cut.
    QTest::newRow("exactly the limit") << QString(49152, 'a') << 49152 << false;
    QTest::newRow("one over") << QString(49153, 'a') << 49152 << true;
    // A surrogate pair across the cut is kept out whole.
    QTest::newRow("pair at the cut") << QString(49151, 'a') + QStringLiteral("😀") << 49151 << true;
    // Under the unit limit but over the byte limit: three bytes a character.
    QTest::newRow("over the byte limit") << QString(20000, QChar(0x20AC)) << (51200 - 15) / 3 << true;
}

void TstMorvikText::attachmentCut() {
    QFETCH(QString, text);
    QFETCH(int, keptUnits);
    QFETCH(bool, marked);
    const QString cut = LessonHandoff::cutForAttachment(text);
    // The marker takes 15 bytes in UTF-8: one for the line break, three for the ellipsis and
    // eleven for the rest. For the euro signs that leaves (51200 - 15) / 3 = 17061 characters, in
    // all 51183 + 15 = 51198 bytes, just under the limit.
    const QString marker = QStringLiteral("\n…[truncated]");
    QCOMPARE(cut.endsWith(marker), marked);
    // Counts the kept text without the marker, which is added on top of the unit limit. In the
    // emoji row 49151 letters and a pair make 49153 units. A cut at 49152 would split the pair, so
    // 49151 remain.
    QCOMPARE(int((marked ? cut.chopped(marker.size()) : cut).size()), keptUnits);
    QVERIFY(cut.toUtf8().size() <= 50 * 1024);
    QVERIFY(!cut.isEmpty() && !cut[cut.size() - 1].isHighSurrogate());
}

void TstMorvikText::attachmentFields() {
    Json json = Json::object();
    json["title"] = "T";
    // Each facet covers one case: code with spaces around its text, diagrams with two fields to
    // choose from, and a glossary that is blank.
    json["facets"] = Json::object(
        {{"code", "audience_levels:\n  - audience: Expert\n    code_output: \"  print(1)  \"\n"},
         {"diagrams",
          "audience_levels:\n  - audience: Expert\n    mermaid_diagram: graph TD\n    description: D\n"},
         {"glossary", "   "}});
    const MorvikTopic topic = MorvikTopic::fromJson(json);
    // The code facet is read from code_output, and the spaces around it are trimmed. The file name
    // joins the lesson title, the facet's label and the level.
    const auto code = LessonHandoff::_facetAttachment(QStringLiteral("Graphs"), topic, QStringLiteral("code"),
                                                      QStringLiteral("Expert"));
    QVERIFY(code);
    QCOMPARE(code->fileName, QStringLiteral("Graphs — Code (Expert)"));
    QCOMPARE(code->content, QStringLiteral("print(1)"));
    QCOMPARE(code->contentType, QStringLiteral("text/markdown"));
    QCOMPARE(code->encoding, QStringLiteral("text"));
    const auto diagram = LessonHandoff::_facetAttachment(
        QStringLiteral("G"), topic, QStringLiteral("diagrams"), QStringLiteral("Expert"));
    QVERIFY(diagram);
    // Of the two fields the diagram source is attached, not its description.
    QCOMPARE(diagram->content, QStringLiteral("graph TD"));
    // There is nothing to attach when the level is absent, as here, when the facet is blank, or
    // when the lesson lacks the facet, as in the two checks that follow.
    QVERIFY(!LessonHandoff::_facetAttachment(QStringLiteral("G"), topic, QStringLiteral("code"),
                                             QStringLiteral("Beginner")));
    QVERIFY(!LessonHandoff::_facetAttachment(QStringLiteral("G"), topic, QStringLiteral("glossary"),
                                             QStringLiteral("Expert")));
    QVERIFY(!LessonHandoff::_facetAttachment(QStringLiteral("G"), topic, QStringLiteral("content"),
                                             QStringLiteral("Expert")));
}

void TstMorvikText::codeSources_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("expected");
    // This root ends in a backslash and the next one does not. Both must join to a path with a
    // single separator.
    QTest::newRow("line number dropped") << "code://src/app.c:42"
                                         << "C:\\work\\app\\"
                                         << "C:\\work\\app\\src\\app.c";
    // The third slash does not make the path absolute: it is dropped, and the rest is taken as
    // relative to the root.
    QTest::newRow("leading slash") << "code:///src/main.c"
                                   << "C:\\work\\app"
                                   << "C:\\work\\app\\src\\main.c";
    QTest::newRow("trailing colon") << "code://a/b.h:"
                                    << "C:\\w"
                                    << "C:\\w\\a\\b.h";
    // Once the line number is removed no path is left, and the result is no value rather than the
    // root folder itself.
    QTest::newRow("only a line") << "code://:12"
                                 << "C:\\w" << kNone;
    // Followed literally, these pieces would climb out of the root, so the path is refused instead
    // of being shortened to something inside it.
    QTest::newRow("dot dot refused") << "code://src/../../secret.txt"
                                     << "C:\\w" << kNone;
    // The line number at the end is no obstacle, but a path with its own drive would ignore the
    // root, so it is refused.
    QTest::newRow("drive refused") << "code://D:\\other\\x.c:3"
                                   << "C:\\w" << kNone;
    QTest::newRow("dot pieces dropped") << "code://./src/./x.c"
                                        << "C:\\w"
                                        << "C:\\w\\src\\x.c";
}

void TstMorvikText::codeSources() {
    QFETCH(QString, url);
    QFETCH(QString, root);
    QFETCH(QString, expected);
    // Either step may refuse: the first takes the relative path out of the link, the second joins
    // it to the root. The Windows style is fixed, so the rows give the same result on any host.
    const Opt relative = LessonHandoff::_codeRelPath(url);
    const Opt path =
        relative ? LessonHandoff::codeSourcePath(root, *relative, HostPath::Style::Windows) : std::nullopt;
    QCOMPARE(show(path), expected);
}

void TstMorvikText::codeSourceLinkOutIsRefused() {
    QTemporaryDir outside;
    QTemporaryDir project;
    QFile secret(outside.filePath(QStringLiteral("secret.txt")));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.close();
    // The link lies inside the project but leads to the other temporary folder, so the path below
    // contains no ".." and looks harmless as text.
    QVERIFY(QFile::link(outside.path(), project.filePath(QStringLiteral("escape"))));
    QFile inside(project.filePath(QStringLiteral("main.c")));
    QVERIFY(inside.open(QIODevice::WriteOnly));
    inside.close();
    // Real files are involved here, so the style has to be that of the host, unlike in the table
    // above.
    const auto style = HostPath::nativeStyle();
    // The refusal depends on where the link really leads, so the check has to look at the disk and
    // not just at the pieces of the path.
    QVERIFY(!LessonHandoff::codeSourcePath(project.path(), QStringLiteral("escape/secret.txt"), style));
    // An ordinary file in the same project is accepted, which shows that the link caused the
    // refusal and not the root or the style.
    QCOMPARE(show(LessonHandoff::codeSourcePath(project.path(), QStringLiteral("main.c"), style)),
             QDir::toNativeSeparators(project.filePath(QStringLiteral("main.c"))));
}

KS_TEST_GUILESS_MAIN(TstMorvikText)
} // namespace KS_TEST_UNIT

#include "tst_morvik_text.moc"
