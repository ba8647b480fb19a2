// The transcript's diagram split, against a stand-in web engine: which replies split, how
// the area is laid out, and how it follows the window.
#include "chat/chat_widget.h"
#include "chat_screen_host.h"
#include "support/fake_diagram_engine.h"
#include "support/test_env.h"
#include "transcript/chat_lists.h"
#include "transcript/llm_response_widget.h"
#include "transcript/message_row.h"
#include "transcript/reply_diagram_split.h"
#include "widgets/mermaid_renderer.h"
#include "widgets/resizable_split.h"

#include <QVBoxLayout>
#include <QtTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

const QString kFlow = QStringLiteral("flowchart TD\n  A[Start] --> B[End]");

// A finished exchange in the chat window of the given layout and window size.
struct Transcript {
    Transcript(const QString& reply, bool floating, QSize windowSize) {
        host.resize(windowSize);
        auto* column = new QVBoxLayout(&host);
        column->setContentsMargins(0, 0, 0, 0);
        Message question;
        question.id = QStringLiteral("q1");
        question.senderId = QStringLiteral("user");
        question.content = QStringLiteral("draw it");
        question.messageType = QStringLiteral("text");
        Message answer = question;
        answer.id = QStringLiteral("a1");
        answer.senderId = QStringLiteral("agent");
        answer.content = reply;
        answer.messageType = QStringLiteral("agent");
        auto repo = host.chat->getStateRepo();
        repo->messages.insert(question.id, question);
        repo->messages.insert(answer.id, answer);
        host.chat->reloadState();
        window = new ChatWidget(host.deps(), QStringLiteral("user"), floating, &host);
        column->addWidget(window);
        host.show();
    }
    MessageRow* row() const { return window->transcript()->rowWidget(QStringLiteral("a1")); }
    ReplyDiagramSplit* split() const { return row() ? row()->diagramSplit() : nullptr; }

    ChatScreenHost host;
    ChatWidget* window = nullptr;
};
} // namespace

class TstReplyDiagramSplit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { useFakeDiagramEngine(); }
    void cleanupTestCase() { DiagramEngine::setApiForTesting(nullptr); }

    void extract_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("remaining");
        QTest::addColumn<QStringList>("sources");
        QTest::newRow("no fence") << "just text"
                                  << "just text" << QStringList{};
        QTest::newRow("other language") << "```python\nprint(1)\n```"
                                        << "```python\nprint(1)\n```" << QStringList{};
        QTest::newRow("capitals, alone") << "```MERMAID\n" + kFlow + "\n```"
                                         << "" << QStringList{kFlow};
        QTest::newRow("blanks around the word, CRLF")
            << "Intro\n``` \tmermaid \r\ngraph LR\r\nA-->B\r\n```\nOutro"
            << "Intro\n\nOutro" << QStringList{"graph LR\r\nA-->B"};
        QTest::newRow("blank inside") << "Before\n```mermaid\n  \n```\nAfter"
                                      << "Before\n\nAfter" << QStringList{};
        QTest::newRow("two in order") << "```mermaid\ngraph A\n```\nmid\n```mermaid\ngraph B\n```"
                                      << "mid" << QStringList{"graph A", "graph B"};
        QTest::newRow("unclosed stays") << "text\n```mermaid\ngraph A"
                                        << "text\n```mermaid\ngraph A" << QStringList{};
    }
    void extract() {
        QFETCH(QString, text);
        const MermaidBlocks blocks = extractMermaidBlocks(text);
        QTEST(blocks.remaining, "remaining");
        QTEST(blocks.sources, "sources");
    }

    void areaHeight_data() {
        QTest::addColumn<int>("window");
        QTest::addColumn<int>("area");
        QTest::newRow("short") << 500 << 420;
        QTest::newRow("middle") << 1000 << 740;
        QTest::newRow("tall") << 1300 << 900;
        QTest::newRow("1280x800") << 800 << 592;
    }
    void areaHeight() {
        QFETCH(int, window);
        QTEST(ReplyDiagramSplit::areaHeight(window), "area");
    }

    // Only a finished reply in the wide floating transcript of a window at least 720 wide
    // splits; a reply of one diagram shows the diagram pane alone.
    void whichRepliesSplit_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("floating");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QString>("shows");
        const QString diagramOnly = "```MERMAID\n" + kFlow + "\n```";
        const QString withText = "Here is the flow.\n\n```mermaid\n" + kFlow + "\n```";
        QTest::newRow("diagram alone") << diagramOnly << true << QSize(1280, 800) << "pane";
        QTest::newRow("text and diagram") << withText << true << QSize(1280, 800) << "split";
        QTest::newRow("narrow window") << diagramOnly << true << QSize(700, 800) << "plain";
        QTest::newRow("exactly 720") << diagramOnly << true << QSize(720, 800) << "pane";
        QTest::newRow("docked") << withText << false << QSize(1280, 800) << "plain";
        QTest::newRow("blank fence") << "Text\n```mermaid\n \n```" << true << QSize(1280, 800) << "plain";
    }
    void whichRepliesSplit() {
        QFETCH(QString, reply);
        QFETCH(bool, floating);
        QFETCH(QSize, window);
        QFETCH(QString, shows);
        TestEnv env;
        Transcript t(reply, floating, window);
        QTRY_VERIFY(t.row());
        if (shows == QLatin1String("plain")) {
            QVERIFY(!t.split());
            QVERIFY(t.row()->responseView()->isVisible());
            return;
        }
        QVERIFY(t.split());
        QVERIFY(t.split()->isVisible());
        QVERIFY(!t.row()->responseView()->isVisible());
        QCOMPARE(t.split()->height(), ReplyDiagramSplit::areaHeight(window.height()));
        QCOMPARE(t.split()->renderers().size(), 1);
        const MermaidRenderer::Config& config = t.split()->renderers().first()->config();
        QCOMPARE(config.source, kFlow);
        QCOMPARE(config.height, int(ReplyDiagramSplit::areaHeight(window.height()) * 0.96));
        QVERIFY(!config.expand);
        if (shows == QLatin1String("pane")) {
            QVERIFY(!t.split()->split());
            return;
        }
        QVERIFY(t.split()->split());
        QCOMPARE(t.split()->split()->ratio(), 0.45);
        QCOMPARE(t.split()->textView()->content(), QStringLiteral("Here is the flow."));
    }

    // The 1280 by 800 case: a 592 px area with a 568 px renderer.
    void figuresOfAWideWindow() {
        TestEnv env;
        Transcript t("```MERMAID\n" + kFlow + "\n```", true, QSize(1280, 800));
        QTRY_VERIFY(t.split());
        QCOMPARE(t.split()->area(), 592);
        QCOMPARE(t.split()->renderers().first()->config().height, 568);
        QCOMPARE(t.split()->renderers().first()->height(), 568);
    }

    // Several diagrams are listed at 360 px each.
    void severalDiagramsAreListed() {
        TestEnv env;
        Transcript t("```mermaid\ngraph A\n```\n```mermaid\ngraph B\n```", true, QSize(1280, 800));
        QTRY_VERIFY(t.split());
        QCOMPARE(t.split()->renderers().size(), 2);
        for (MermaidRenderer* r : t.split()->renderers())
            QCOMPARE(r->config().height, 360);
        QCOMPARE(t.split()->renderers()[1]->config().source, QStringLiteral("graph B"));
    }

    // The split opens and closes with the window: narrowed below 720 the plain reply comes
    // back, widened again the diagram returns; a taller window makes the area taller.
    void followsTheWindow() {
        TestEnv env;
        Transcript t("Intro\n```mermaid\n" + kFlow + "\n```", true, QSize(1280, 800));
        QTRY_VERIFY(t.split());
        t.host.resize(700, 800);
        QTRY_VERIFY(!t.split());
        QTRY_VERIFY(t.row()->responseView()->isVisible());
        t.host.resize(1280, 1000);
        QTRY_VERIFY(t.split());
        QTRY_COMPARE(t.split()->area(), 740);
        QVERIFY(!t.row()->responseView()->isVisible());
    }
};

KS_TEST_MAIN(TstReplyDiagramSplit)
} // namespace KS_TEST_UNIT

#include "tst_reply_diagram_split.moc"
