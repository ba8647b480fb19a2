/*
 * Checks the text and the typed layout that AgentReplyContent builds for an agent's reply. Fixed
 * cases pin the exact strings: search records first, then a separator, then the text or a
 * placeholder standing in for it. Table rows then compose replies in the order a stream would, and
 * each result is read twice, once through its layout and once by parsing its text. Both readings
 * must agree, so a change to the stored format has to be made in the writer and the parser
 * together.
 */
#include "chat_state/agent_reply_content.h"
#include "models/message.h"

#include <QTest>
#include <functional>

// QTest::addColumn and QFETCH carry values as meta-types, so the source list is declared before a
// table uses it.
Q_DECLARE_METATYPE(std::vector<ks::models::SearchSource>)

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
WebSearchResult search(std::vector<SearchSource> sources, const QString& summary = QStringLiteral("S")) {
    return WebSearchResult{summary, std::move(sources)};
}
const QString kSep = QStringLiteral("\n<<<CONTENT_SEPARATOR>>>\n");
} // namespace

// Builds a reply as the stream's events do; gives its text and the layout it is shown with.
using Compose = std::function<std::pair<QString, std::optional<ReplyLayout>>()>;
} // namespace KS_TEST_UNIT
// A meta-type is declared at global scope.
Q_DECLARE_METATYPE(KS_TEST_UNIT::Compose)
namespace KS_TEST_UNIT {

class TstAgentReplyContent : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void layouts();
    // Qt Test runs a slot ending in _data first, then calls the slot of the same name once for
    // each row, so the two names must stay paired.
    void placeholder_data();
    void placeholder();
    void typedLayoutsShowWhatTheStoredTextReadsAs_data();
    void typedLayoutsShowWhatTheStoredTextReadsAs();
};

void TstAgentReplyContent::layouts() {
    // The checks below build on this one object, so their order matters: "Hi" must be in place
    // before the searches arrive.
    AgentReplyContent c;
    c.addText(QStringLiteral("Hi"));
    QCOMPARE(c.streamedText(), QStringLiteral("Hi")); // no search, no separator

    // A search after text keeps the text and goes in front of it; a second record follows
    // the first directly.
    const WebSearchResult first = search({{"A", "https://a", "sa"}});
    c.addWebSearch(first);
    // Quotes in a title must come out escaped, "é" must stay as it is, and an empty url or snippet
    // is still written as an empty string.
    c.addWebSearch(search({{"B \"quoted\"", "", ""}}, QStringLiteral("é")));
    const QString records = QStringLiteral("{\"__type\":\"web_search\",\"summary\":\"S\",\"sources\":[{"
                                           "\"title\":\"A\",\"url\":\"https://a\",\"snippet\":\"sa\"}]}"
                                           "{\"__type\":\"web_search\",\"summary\":\"é\",\"sources\":[{"
                                           "\"title\":\"B \\\"quoted\\\"\",\"url\":\"\",\"snippet\":\"\"}]}");
    QCOMPARE(c.searchLayout(), records + kSep + "Hi");
    QCOMPARE(c.streamedText(), records + kSep + "Hi");

    // UI blocks and canvases follow the text; a plan stands alone.
    const Json block = Json::parse("{\"__type\":\"ks_ui\",\"blocks\":[1]}");
    // The two searches added to c do not appear here: a UI block's layout holds only the text, a
    // newline and the block.
    QCOMPARE(c.uiBlockLayout(block), QStringLiteral("Hi\n{\"__type\":\"ks_ui\",\"blocks\":[1]}"));
    // With no text the newline goes too, so the result is the bare JSON.
    QCOMPARE(AgentReplyContent().uiBlockLayout(block),
             QStringLiteral("{\"__type\":\"ks_ui\",\"blocks\":[1]}"));
    QCOMPARE(AgentReplyContent::planLayout(
                 Json::parse("{\"__type\":\"plan_execution_proposal\",\"planId\":\"p\"}")),
             QStringLiteral("{\"__type\":\"plan_execution_proposal\",\"planId\":\"p\"}"));

    // Before any text the placeholder stands in and the first chunk replaces it.
    AgentReplyContent d;
    d.addWebSearch(first);
    QVERIFY(d.searchPlaceholderShown());
    QCOMPARE(d.searchLayout(), AgentReplyContent::webSearchRecord(first) + kSep +
                                   QStringLiteral("### Search Results\n\n**1. [A](https://a)**\nsa"));
    d.addText(QStringLiteral("Answer"));
    QCOMPARE(d.streamedText(), AgentReplyContent::webSearchRecord(first) + kSep + "Answer");
    // Restarting drops the text but keeps the search record: "Answer" is gone, and "Again" follows
    // the same record and separator.
    d.restartText();
    d.addText(QStringLiteral("Again"));
    QCOMPARE(d.streamedText(), AgentReplyContent::webSearchRecord(first) + kSep + "Again");
}

void TstAgentReplyContent::placeholder_data() {
    QTest::addColumn<std::vector<SearchSource>>("sources");
    QTest::addColumn<QString>("text");
    QTest::newRow("link and snippet") << std::vector<SearchSource>{{"T", "https://t", "snip"}}
                                      << QStringLiteral("### Search Results\n\n**1. [T](https://t)**\nsnip");
    // A title without a url is plain bold text, not a link. Entries are parted by a blank line,
    // and a missing snippet leaves no trailing newline.
    QTest::newRow("no url, no snippet")
        << std::vector<SearchSource>{{"T", "", ""}, {"U", "https://u", ""}}
        << QStringLiteral("### Search Results\n\n**1. T**\n\n**2. [U](https://u)**");
    QTest::newRow("no sources") << std::vector<SearchSource>{} << QStringLiteral("### Search Results");
}

void TstAgentReplyContent::placeholder() {
    QFETCH(std::vector<SearchSource>, sources);
    QFETCH(QString, text);
    // The summary is the default "S" in each row and must not show up in the placeholder.
    QCOMPARE(AgentReplyContent::searchPlaceholder(search(sources)), text);
}

// While a reply streams its records are shown from their layout, and after the reload from the
// stored text: both must give the same blocks.
void TstAgentReplyContent::typedLayoutsShowWhatTheStoredTextReadsAs_data() {
    QTest::addColumn<Compose>("compose");
    QTest::addColumn<int>("blocks");
    const WebSearchResult a = search({{"A", "https://a", "sa"}, {"B", "", "sb"}});
    const WebSearchResult b = search({{"C \"quoted\"", "https://c", ""}}, QStringLiteral("é"));
    const Json ui = Json::parse(R"({"__type":"ks_ui","widget":"column","gap":8,"children":[
        {"widget":"text","content":"Pick"},{"widget":"button","label":"Go","action":"send:go"}]})");
    const Json plan = Json::parse(R"({"__type":"plan_execution_proposal","planId":"p1","title":"Ship",
        "progress":0.25,"steps":[1,2]})");
    // Each lambda captures its data by value because it runs in the test slot, after this
    // function's locals are gone. The shape is wrapped in std::optional to match the pair that
    // Compose returns.
    QTest::newRow("search, placeholder") << Compose([a] {
        AgentReplyContent c;
        c.addWebSearch(a);
        return std::make_pair(c.searchLayout(), std::optional(c.searchShape()));
    }) << 2;
    QTest::newRow("search, then text") << Compose([a] {
        AgentReplyContent c;
        c.addWebSearch(a);
        // The outer spaces and trailing newlines check that the layout and the parser treat
        // surrounding whitespace alike.
        c.addText(QStringLiteral("  The answer, **bold**.\n\nMore.  \n"));
        return std::make_pair(c.streamedText(), c.streamedShape());
    }) << 2;
    // Two records and text sent in two chunks still make 2 blocks, not 3 or 4.
    QTest::newRow("text, then two searches") << Compose([a, b] {
        AgentReplyContent c;
        c.addText(QStringLiteral("Before"));
        c.addWebSearch(a);
        c.addWebSearch(b);
        c.addText(QStringLiteral(" and after"));
        return std::make_pair(c.streamedText(), c.streamedShape());
    }) << 2;
    QTest::newRow("search, text restarted empty") << Compose([a] {
        AgentReplyContent c;
        c.addWebSearch(a);
        c.addText(QStringLiteral("Dropped"));
        c.restartText();
        // A lone space counts as no text, so 1 block is expected rather than 2.
        c.addText(QStringLiteral(" "));
        return std::make_pair(c.streamedText(), c.streamedShape());
    }) << 1;
    QTest::newRow("text, then a UI block") << Compose([ui] {
        AgentReplyContent c;
        c.addText(QStringLiteral("Choose one:\n"));
        return std::make_pair(c.uiBlockLayout(ui), std::optional(c.uiBlockShape(ui)));
    }) << 2;
    QTest::newRow("a UI block alone") << Compose([ui] {
        AgentReplyContent c;
        c.addText(QStringLiteral("  "));
        return std::make_pair(c.uiBlockLayout(ui), std::optional(c.uiBlockShape(ui)));
    }) << 1;
    QTest::newRow("a plan") << Compose([plan] {
        return std::make_pair(AgentReplyContent::planLayout(plan),
                              std::optional(AgentReplyContent::planShape(plan)));
    }) << 1;
}

void TstAgentReplyContent::typedLayoutsShowWhatTheStoredTextReadsAs() {
    QFETCH(Compose, compose);
    QFETCH(int, blocks);
    const auto [text, layout] = compose();
    // A missing layout ends the row here, since there would be no typed form to compare with the
    // text.
    QVERIFY(layout);
    Message reply;
    reply.messageType = QStringLiteral("agent");
    reply.content = text;
    reply.layout = layout;
    const QList<ReplyBlock> shown = ReplyBlocks::fromMessage(reply);
    // The count is checked apart from the comparison below, which would also pass if both readings
    // lost the same block.
    QCOMPARE(shown.size(), blocks);
    QVERIFY(shown == ReplyBlocks::parse(text));
}

KS_TEST_MAIN(TstAgentReplyContent)
} // namespace KS_TEST_UNIT

#include "tst_agent_reply_content.moc"
