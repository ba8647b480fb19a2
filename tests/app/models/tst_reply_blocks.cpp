/*
 * Checks how the text of a reply is cut into display blocks: markdown, interactive ui, plan
 * proposal, web search and error. Most checks go through ReplyBlocks::parse, and describe folds
 * the resulting list into one short line that a data row can state. The lower-level steps
 * extractKsUi and findJsonEnd are also called directly, and fromMessage adds the message type to
 * the decision. Broken, oversized or deeply nested input must still give a list that starts with a
 * usable block. The tests keep no shared state.
 */
#include "models/message.h"
#include "models/reply_blocks.h"

#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

using Kind = ReplyBlock::Kind;

namespace {
// A compact description of the blocks: "md(text)", "ui", "plan", "search", "error", with the
// gap in front when there is one.
QString describe(const QList<ReplyBlock>& blocks) {
    QStringList out;
    for (const ReplyBlock& b : blocks) {
        QString s;
        switch (b.kind) {
        case Kind::Markdown:
            s = QStringLiteral("md(") + b.text + QLatin1Char(')');
            break;
        case Kind::UiBlock:
            s = QStringLiteral("ui");
            break;
        case Kind::PlanProposal:
            s = QStringLiteral("plan");
            break;
        case Kind::WebSearch:
            s = QStringLiteral("search");
            break;
        case Kind::Error:
            s = QStringLiteral("error");
            break;
        }
        // A gap of zero adds no prefix, so "ui" means no gap and "10:ui" means a gap of 10. In the
        // rows below the first block has none, and the answer after a search has 12 instead of 10.
        if (b.gapBefore)
            s = QString::number(b.gapBefore) + QLatin1Char(':') + s;
        out << s;
    }
    return out.join(QLatin1Char(' '));
}
} // namespace

class TstReplyBlocks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void dispatch_data();
    void dispatch();
    void leakedToolCall();
    void yamlBlock();
    void findJsonEnd_data();
    void findJsonEnd();
    void hostileInputs_data();
    void hostileInputs();
    void tooLargeUiBlockIsNamed();
    void glossaryOnlyForPlainProse();
    void errorKinds();
};

void TstReplyBlocks::dispatch_data() {
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("blocks");
    // These three pieces are shared by the rows. The separator carries its own line breaks, so
    // rows that join it to text need none of their own.
    const QString ui = QStringLiteral("{\"__type\":\"ks_ui\",\"widget\":\"text\"}");
    const QString sep = QStringLiteral("\n<<<CONTENT_SEPARATOR>>>\n");
    const QString search = QStringLiteral("{\"__type\":\"web_search\",\"summary\":\"s\",\"sources\":[]}");

    QTest::newRow("plain") << QStringLiteral("Hello **there**") << QStringLiteral("md(Hello **there**)");
    QTest::newRow("block alone") << ui << QStringLiteral("ui");
    // The fence around the object disappears together with it. Neither the backticks nor the line
    // breaks next to them show up in the markdown on either side.
    QTest::newRow("fenced block in prose")
        << QStringLiteral("Before\n```json\n") + ui + QStringLiteral("\n```\nAfter")
        << QStringLiteral("md(Before) 10:ui 10:md(After)");
    QTest::newRow("fenced block without a language")
        << QStringLiteral("Before\n```\n") + ui + QStringLiteral("\n```\nAfter")
        << QStringLiteral("md(Before) 10:ui 10:md(After)");
    // The first fence belongs to the prose and must survive whole. Pairing the json fence with the
    // wrong neighbour would tear the python block apart.
    QTest::newRow("fenced block after a code block")
        << QStringLiteral("```python\nx = 1\n```\nThen\n```json\n") + ui + QStringLiteral("\n```")
        << QStringLiteral("md(```python\nx = 1\n```\nThen) 10:ui");
    // The backticks inside the string value must not be taken for the closing fence, or the object
    // would be cut short and shown as text.
    QTest::newRow("fence inside the block's text")
        << QStringLiteral(
               "```json\n{\"__type\":\"ks_ui\",\"widget\":\"text\",\"content\":\"a ``` b\"}\n```\nAfter")
        << QStringLiteral("ui 10:md(After)");
    // The type key need not come first: the block begins at the opening brace that encloses it,
    // not at the key.
    QTest::newRow("type key in the middle")
        << QStringLiteral("Look: {\"widget\":\"text\",\"__type\":\"ks_ui\"} done")
        << QStringLiteral("md(Look:) 10:ui 10:md(done)");
    QTest::newRow("blank after colon") << QStringLiteral("Intro {\"__type\": \"ks_ui\", \"widget\": \"x\"}")
                                       << QStringLiteral("md(Intro) 10:ui");
    // While a reply is still arriving its object has no closing brace yet. The whole text then
    // stays one markdown block, with the prose in front not split off.
    QTest::newRow("incomplete block streams as text")
        << QStringLiteral("Intro {\"__type\":\"ks_ui\",\"widget\":\"te")
        << QStringLiteral("md(Intro {\"__type\":\"ks_ui\",\"widget\":\"te)");
    QTest::newRow("ui block after reply text (stored layout)")
        << QStringLiteral("Answer\n") + ui << QStringLiteral("md(Answer) 10:ui");
    QTest::newRow("plan alone") << QStringLiteral("{\"__type\":\"plan_execution_proposal\",\"planId\":\"p\"}")
                                << QStringLiteral("plan");
    QTest::newRow("plan after prose")
        << QStringLiteral("Here is the plan:\n{\"__type\":\"plan_execution_proposal\",\"title\":\"T\"}")
        << QStringLiteral("md(Here is the plan:) 10:plan");
    // Nothing follows the separator, and no empty markdown block is added for it.
    QTest::newRow("search, empty answer") << search + sep << QStringLiteral("search");
    QTest::newRow("search and answer")
        << search + sep + QStringLiteral("The answer") << QStringLiteral("search 12:md(The answer)");
    // With two separators the search object at the start is still taken, but the rest is kept as
    // it stands. The separators stay visible in the text, and only the blank space at its edges
    // goes.
    QTest::newRow("two separators: leading object form")
        << search + sep + QStringLiteral("a") + sep + QStringLiteral("b")
        << QStringLiteral("search 12:md(<<<CONTENT_SEPARATOR>>>\na\n<<<CONTENT_SEPARATOR>>>\nb)");
    // Two search records in a row give a single search block, not two.
    QTest::newRow("two records before one separator")
        << search + search + sep + QStringLiteral("x") << QStringLiteral("search 12:md(x)");
    QTest::newRow("leading search object without separator")
        << QStringLiteral("  ") + search + QStringLiteral(" More text")
        << QStringLiteral("search 12:md(More text)");
    QTest::newRow("brace that is not JSON")
        << QStringLiteral("{not json}") << QStringLiteral("md({not json})");
    // The answer after the separator is not searched for a ui block, so the same object that makes
    // a block elsewhere is plain markdown here.
    QTest::newRow("ui block searched only before the separator")
        << search + sep + ui << QStringLiteral("search 12:md(") + ui + QLatin1Char(')');
}

void TstReplyBlocks::dispatch() {
    QFETCH(QString, content);
    QFETCH(QString, blocks);
    QCOMPARE(describe(ReplyBlocks::parse(content)), blocks);
}

void TstReplyBlocks::leakedToolCall() {
    const QString text = QStringLiteral(
        "Pick one.\ncall: propose_ui widget: text content: \"Choose\" • widget: button label: \"Yes\" "
        "action: \"send: yes please\" • widget: button label: \"No\" action: send:no thanks\"}");
    // The text holds a call written out as prose, with its widgets split by bullets. The extractor
    // builds a column from them and adds what the text does not say: the gap of 8 and the primary
    // variant. It also removes the blank in "send: yes please" and drops the stray quote and brace
    // after the last, unquoted action.
    const ReplyRecordMatch m = ReplyBlocks::extractKsUi(text);
    QVERIFY(m.record);
    QCOMPARE(m.before, QStringLiteral("Pick one."));
    QCOMPARE(m.after, QString());
    const Json expected = Json::parse(R"({"widget":"column","gap":8,"children":[
        {"widget":"text","content":"Choose"},
        {"widget":"button","label":"Yes","variant":"primary","action":"send:yes please"},
        {"widget":"button","label":"No","variant":"primary","action":"send:no thanks"}]})");
    // Both sides are dumped to text, so a difference prints readably and the order of the keys
    // counts too.
    QCOMPARE(QString::fromUtf8(json::dump(*m.record)), QString::fromUtf8(json::dump(expected)));

    // A text child alone is no block.
    QVERIFY(!ReplyBlocks::extractKsUi(QStringLiteral("propose_ui widget: text content: \"Hi\"")).record);
}

void TstReplyBlocks::yamlBlock() {
    // The two eights are there to show typing: the bare gap: 8 becomes a number, while the quoted
    // "8" stays text. The bare true becomes a flag.
    const QString text =
        QStringLiteral("Intro\n```yaml\nwidget: column\ngap: 8\nchildren:\n  - widget: text\n"
                       "    content: \"8\"\n    bold: true\n```\nOutro");
    const ReplyRecordMatch m = ReplyBlocks::extractKsUi(text);
    QVERIFY(m.record);
    QCOMPARE(m.before, QStringLiteral("Intro"));
    QCOMPARE(m.after, QStringLiteral("Outro"));
    QCOMPARE(QString::fromUtf8(json::dump(*m.record)),
             QStringLiteral("{\"widget\":\"column\",\"gap\":8,\"children\":[{\"widget\":\"text\","
                            "\"content\":\"8\",\"bold\":true}]}"));
    // A fenced block that starts with other text is ignored.
    QVERIFY(
        !ReplyBlocks::extractKsUi(QStringLiteral("```yaml\nname: x\nwidget: y\nchildren: []\n```")).record);
}

void TstReplyBlocks::findJsonEnd_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("end");
    // The result is the position just past the closing brace, so the 7 characters of {"a":1} give
    // 7. It is -1 when the object never closes or there is none.
    QTest::newRow("simple") << QStringLiteral("{\"a\":1} tail") << 7;
    // Braces and the escaped quote inside the string must not count. The first object is 12
    // characters long, and a scan that ignored strings would stop at the brace in the seventh
    // place.
    QTest::newRow("braces and escapes in strings") << QStringLiteral(R"({"a":"}\"{"} {"b":2})") << 12;
    QTest::newRow("nested") << QStringLiteral("{\"a\":{\"b\":{}}}x") << 14;
    QTest::newRow("unclosed") << QStringLiteral("{\"a\":{") << -1;
    QTest::newRow("no object") << QStringLiteral("text") << -1;
}

void TstReplyBlocks::findJsonEnd() {
    QFETCH(QString, text);
    QFETCH(int, end);
    QCOMPARE(ReplyBlocks::findJsonEnd(text), end);
}

void TstReplyBlocks::hostileInputs_data() {
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("firstKind");
    const QString marker = QStringLiteral("\"__type\":\"ks_ui\"");
    QTest::newRow("deep unclosed nesting") << QString(200'000, QLatin1Char('{')) << QStringLiteral("md");
    // This is balanced JSON, yet 50,000 levels are refused and the reply stays text. The next row
    // shows that 100 levels are still accepted, so a change to the depth limit must stay between
    // the two.
    QTest::newRow("deep closed nesting")
        << QStringLiteral("{\"__type\":\"ks_ui\",\"a\":") + QString(50'000, QLatin1Char('[')) +
               QString(50'000, QLatin1Char(']')) + QLatin1Char('}')
        << QStringLiteral("md");
    QTest::newRow("nesting a block may have")
        << QStringLiteral("{\"__type\":\"ks_ui\",\"a\":") + QString(100, QLatin1Char('[')) +
               QString(100, QLatin1Char(']')) + QLatin1Char('}')
        << QStringLiteral("ui");
    // Each of the 30,000 fences could open a block. A fresh scan of the 150,000 characters from
    // every one of them would take billions of steps, so this row also guards the running time.
    QTest::newRow("fence flood") << QStringLiteral("```{").repeated(30'000) +
                                        QString(30'000, QLatin1Char('}'))
                                 << QStringLiteral("md");
    QTest::newRow("fence flood with a block at the end")
        << QStringLiteral("```json\n{\"a\":").repeated(10'000) + QString(10'000, QLatin1Char('}')) +
               QStringLiteral("\n```\n")
        << QStringLiteral("md");
    QTest::newRow("many unclosed braces before the marker")
        << QString(60'000, QLatin1Char('{')) + marker << QStringLiteral("md");
    QTest::newRow("giant string in a block")
        << QStringLiteral("{\"__type\":\"ks_ui\",\"widget\":\"text\",\"content\":\"") +
               QString(2'000'000, QLatin1Char('x')) + QStringLiteral("\"}")
        << QStringLiteral("ui");
    // The marker text is present, but as an element of a list and not as the value of __type, so
    // no block results.
    QTest::newRow("wrong types") << QStringLiteral("{\"__type\":[\"ks_ui\"],\"widget\":7}")
                                 << QStringLiteral("md");
    // Half a surrogate pair is not valid text, and JSON does not allow a raw control character
    // inside a string.
    QTest::newRow("lone surrogate and control characters")
        << QStringLiteral("{\"__type\":\"ks_ui\",\"widget\":\"") + QChar(0xD800) + QStringLiteral("\u0001\"}")
        << QStringLiteral("md");
    // Aliases that would expand to billions of nodes.
    QString laughs = QStringLiteral("```yaml\nwidget: column\na0: &a0 [x, x, x, x, x, x, x, x, x, x]\n");
    // Both %1 in the first part take the same number, naming the anchor after its key. Each level
    // lists the one before ten times: a0 has 10 entries, a1 stands for 100, and a9 for 10 to the
    // power of 10, all from a few short lines.
    for (int i = 1; i < 10; ++i)
        laughs += QStringLiteral("a%1: &a%1 [").arg(i) +
                  QStringList(10, QStringLiteral("*a%1").arg(i - 1)).join(QStringLiteral(", ")) +
                  QStringLiteral("]\n");
    laughs += QStringLiteral("children: [*a9]\n```");
    QTest::newRow("yaml alias bomb") << laughs << QStringLiteral("md");
    QTest::newRow("yaml deep nesting") << QStringLiteral("```yaml\nwidget: column\nchildren: ") +
                                              QString(5'000, QLatin1Char('[')) + QStringLiteral("\n```")
                                       << QStringLiteral("md");
    QTest::newRow("yaml that does not parse")
        << QStringLiteral("```yaml\nwidget: column\nchildren: [\n  - : : {\n```") << QStringLiteral("md");
}

void TstReplyBlocks::hostileInputs() {
    QFETCH(QString, content);
    QFETCH(QString, firstKind);
    // Each input ends with a view and no crash: the block when it decodes, else markdown.
    const QList<ReplyBlock> blocks = ReplyBlocks::parse(content);
    // The list must hold something before first() may be called on it.
    QVERIFY(!blocks.isEmpty());
    // Anything other than a ui block is reported as "md". Just the kind is compared, so a ui block
    // that merely says it is too large would also pass as "ui".
    QCOMPARE(blocks.first().kind == Kind::UiBlock ? QStringLiteral("ui") : QStringLiteral("md"), firstKind);
}

void TstReplyBlocks::tooLargeUiBlockIsNamed() {
    QString children;
    for (int i = 0; children.size() < 600'000; ++i)
        children += QStringLiteral(R"({"widget":"text","content":"row %1"},)").arg(i);
    // Each row ends in a comma, and JSON allows none before the closing bracket, so the last one
    // is cut off.
    children.chop(1);
    const QString block =
        QStringLiteral(R"({"__type":"ks_ui","widget":"column","children":[)") + children + "]}";
    const QList<ReplyBlock> blocks = ReplyBlocks::parse("Before\n" + block + "\nAfter");
    // The oversized block keeps its place between the two pieces of prose. It is swapped for a
    // record with a short notice, so the reader does not get 600,000 characters of raw JSON.
    QCOMPARE(describe(blocks), QStringLiteral("md(Before) 10:ui 10:md(After)"));
    QCOMPARE(blocks[1].record.value("content", std::string()),
             "This interactive block is too large to show.");
    // Records of other kinds that large are text.
    const QString plan = QStringLiteral(R"({"__type":"plan_execution_proposal","title":")") +
                         QString(600'000, QLatin1Char('t')) + "\"}";
    QCOMPARE(ReplyBlocks::parse(plan).first().kind, Kind::Markdown);
}

void TstReplyBlocks::glossaryOnlyForPlainProse() {
    // The glossary flag is set when the reply is prose alone. Once a block splits it, the markdown
    // pieces before and after have the flag off.
    QVERIFY(ReplyBlocks::parse(QStringLiteral("plain")).first().glossary);
    const auto blocks = ReplyBlocks::parse(QStringLiteral("Before {\"__type\":\"ks_ui\"} after"));
    QCOMPARE(blocks.size(), 3);
    QVERIFY(!blocks[0].glossary);
    QVERIFY(!blocks[2].glossary);
}

void TstReplyBlocks::errorKinds() {
    Message m;
    m.messageType = QStringLiteral("error");
    m.content = QStringLiteral("🔑 No AI provider is set up yet.\n\nAdd one.");
    QList<ReplyBlock> blocks = ReplyBlocks::fromMessage(m);
    QCOMPARE(blocks.size(), 1);
    QCOMPARE(blocks[0].kind, Kind::Error);
    // Both messages have the type error, so the content decides the kind: the text about a missing
    // provider gives NoProvider, and the server error gives the general Failure.
    QCOMPARE(blocks[0].errorKind, ReplyBlock::ErrorKind::NoProvider);
    m.content = QStringLiteral("⚠️ Server error. Please try again in a moment.");
    QCOMPARE(ReplyBlocks::fromMessage(m)[0].errorKind, ReplyBlock::ErrorKind::Failure);
    // An agent reply that looks like JSON stays a reply.
    m.messageType = QStringLiteral("agent");
    // The content is still the server error text set above, so the changed message type alone
    // turns the same words from an error block into markdown.
    QCOMPARE(ReplyBlocks::fromMessage(m)[0].kind, Kind::Markdown);
}

KS_TEST_MAIN(TstReplyBlocks)
} // namespace KS_TEST_UNIT

#include "tst_reply_blocks.moc"
