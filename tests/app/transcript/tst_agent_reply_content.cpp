#include "transcript/agent_reply_content.h"

#include <QTest>

using namespace ks;

namespace {
WebSearchResult search(std::vector<SearchSource> sources, const QString& summary = QStringLiteral("S")) {
    return WebSearchResult{summary, std::move(sources)};
}
const QString kSep = QStringLiteral("\n<<<CONTENT_SEPARATOR>>>\n");
} // namespace

Q_DECLARE_METATYPE(std::vector<SearchSource>)

class TstAgentReplyContent : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void layouts();
    void placeholder_data();
    void placeholder();
};

void TstAgentReplyContent::layouts() {
    AgentReplyContent c;
    c.addText(QStringLiteral("Hi"));
    QCOMPARE(c.streamedText(), QStringLiteral("Hi")); // no search, no separator

    // A search after text keeps the text and goes in front of it; a second record follows
    // the first directly.
    const WebSearchResult first = search({{"A", "https://a", "sa"}});
    c.addWebSearch(first);
    c.addWebSearch(search({{"B \"quoted\"", "", ""}}, QStringLiteral("é")));
    const QString records = QStringLiteral("{\"__type\":\"web_search\",\"summary\":\"S\",\"sources\":[{"
                                           "\"title\":\"A\",\"url\":\"https://a\",\"snippet\":\"sa\"}]}"
                                           "{\"__type\":\"web_search\",\"summary\":\"é\",\"sources\":[{"
                                           "\"title\":\"B \\\"quoted\\\"\",\"url\":\"\",\"snippet\":\"\"}]}");
    QCOMPARE(c.searchLayout(), records + kSep + "Hi");
    QCOMPARE(c.streamedText(), records + kSep + "Hi");

    // UI blocks and canvases follow the text; a plan stands alone.
    const Json block = Json::parse("{\"__type\":\"ks_ui\",\"blocks\":[1]}");
    QCOMPARE(c.uiBlockLayout(block), QStringLiteral("Hi\n{\"__type\":\"ks_ui\",\"blocks\":[1]}"));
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
    d.restartText();
    d.addText(QStringLiteral("Again"));
    QCOMPARE(d.streamedText(), AgentReplyContent::webSearchRecord(first) + kSep + "Again");
}

void TstAgentReplyContent::placeholder_data() {
    QTest::addColumn<std::vector<SearchSource>>("sources");
    QTest::addColumn<QString>("text");
    QTest::newRow("link and snippet") << std::vector<SearchSource>{{"T", "https://t", "snip"}}
                                      << QStringLiteral("### Search Results\n\n**1. [T](https://t)**\nsnip");
    QTest::newRow("no url, no snippet")
        << std::vector<SearchSource>{{"T", "", ""}, {"U", "https://u", ""}}
        << QStringLiteral("### Search Results\n\n**1. T**\n\n**2. [U](https://u)**");
    QTest::newRow("no sources") << std::vector<SearchSource>{} << QStringLiteral("### Search Results");
}

void TstAgentReplyContent::placeholder() {
    QFETCH(std::vector<SearchSource>, sources);
    QFETCH(QString, text);
    QCOMPARE(AgentReplyContent::searchPlaceholder(search(sources)), text);
}

QTEST_MAIN(TstAgentReplyContent)
#include "tst_agent_reply_content.moc"
