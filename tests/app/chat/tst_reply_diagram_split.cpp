// The transcript's diagram split, against a stand-in web engine: which replies split, how
// the area is laid out, and how it follows the window.
#include "chat/chat_widget.h"
#include "chat_screen_host.h"
#include "services/mermaid_pictures.h"
#include "support/fake_diagram_engine.h"
#include "support/test_env.h"
#include "transcript/chat_lists.h"
#include "transcript/llm_response_widget.h"
#include "transcript/message_row.h"
#include "transcript/reply_diagram_split.h"
#include "widgets/markdown_body.h"
#include "widgets/mermaid_renderer.h"
#include "widgets/resizable_split.h"

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>
#include <random>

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

// A reply of `count` diagrams, alone or each after a paragraph of words of many lengths (where
// the paragraph's lines break is not known before it is laid out).
QString manyDiagrams(int count, bool withText) {
    std::mt19937 rng(7);
    QString out;
    for (int i = 0; i < count; ++i) {
        if (withText) {
            out += QStringLiteral("Step %1:").arg(i);
            const int words = 3 + int(rng() % 60);
            for (int w = 0; w < words; ++w)
                out += QLatin1Char(' ') + QString(1 + int(rng() % 14), QChar(u'a' + int(rng() % 26)));
            out += QStringLiteral(".\n\n");
        }
        out += QStringLiteral("```mermaid\nflowchart LR\n  A%1 --> B%1\n```\n\n").arg(i);
    }
    return out;
}

// The scrolling list of a split's diagrams.
QAbstractScrollArea* diagramScroll(const Transcript& t) {
    return t.split() ? t.split()->findChild<QAbstractScrollArea*>(QStringLiteral("diagramPane")) : nullptr;
}

// Every part of the list's view shows a built diagram (but for the room between two), and (with
// `far`) no diagram more than a few views away is built.
QString wrongDiagrams(const Transcript& t, bool far) {
    QAbstractScrollArea* scroll = diagramScroll(t);
    if (!scroll)
        return QStringLiteral("no list");
    const QRect view = scroll->viewport()->rect();
    QList<QRect> shown;
    for (MermaidRenderer* r : scroll->viewport()->findChildren<MermaidRenderer*>()) {
        if (!r->isVisibleTo(scroll->viewport()))
            continue;
        const QRect at(r->mapTo(scroll->viewport(), QPoint()), r->size());
        if (far && (at.bottom() < -5 * view.height() || at.top() > 6 * view.height()))
            return QStringLiteral("diagram %1 far from the view is built").arg(r->config().source);
        if (at.intersects(view))
            shown.append(at);
    }
    std::sort(shown.begin(), shown.end(), [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
    int covered = 0;
    for (const QRect& r : std::as_const(shown)) {
        if (r.top() > covered + 8)
            return QStringLiteral("nothing built at %1 of the view").arg(covered);
        covered = std::max(covered, r.bottom() + 1);
    }
    if (covered < view.height())
        return QStringLiteral("nothing built at %1 of the view").arg(covered);
    return {};
}

// What was wrong with the list's view each time it was painted.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(const Transcript& t) : m_t(t) {
        diagramScroll(t)->viewport()->installEventFilter(this);
    }
    QStringList wrong;
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            if (const QString w = wrongDiagrams(m_t, false); !w.isEmpty())
                wrong << w;
        }
        return false;
    }

private:
    const Transcript& m_t;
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

    void longListBuildsWhatIsNearItsView_data() {
        QTest::addColumn<bool>("withText");
        QTest::newRow("diagrams alone") << false;
        QTest::newRow("beside their text") << true;
    }
    // A reply of hundreds of diagrams lists them at once; the diagrams come on screen built
    // wherever the list jumps to, and those it left far behind are let go.
    void longListBuildsWhatIsNearItsView() {
        QFETCH(bool, withText);
        TestEnv env;
        Transcript t(manyDiagrams(400, withText), true, QSize(1280, 800));
        QTRY_VERIFY(diagramScroll(t));
        QCOMPARE(bool(t.split()->split()), withText);
        QTRY_COMPARE(wrongDiagrams(t, true), QString());
        QScrollBar* bar = diagramScroll(t)->verticalScrollBar();
        // Every diagram takes its room: the list is as long as all of them.
        QTRY_VERIFY(bar->maximum() >= 400 * 360);
        PaintWatch watch(t);
        for (const int at : {bar->maximum() / 2, bar->maximum(), bar->maximum() / 3, 0}) {
            const int paints = watch.paints;
            bar->setValue(at);
            QTRY_VERIFY(watch.paints > paints);
            QCOMPARE(watch.wrong.join(QLatin1Char(';')), QString());
            QTRY_COMPARE(wrongDiagrams(t, true), QString());
        }
        for (int page = 0; page < 6; ++page) {
            bar->setValue(bar->value() + diagramScroll(t)->viewport()->height());
            QTRY_COMPARE(wrongDiagrams(t, true), QString());
        }
        QCOMPARE(watch.wrong.join(QLatin1Char(';')), QString());
    }

    // The text beside a long list of diagrams builds its paragraphs as they come near its view:
    // scrolling it up, the paragraphs built above the view take their real heights without
    // moving what is on screen.
    void textBesideKeepsWhatIsOnScreenInPlace() {
        TestEnv env;
        Transcript t(manyDiagrams(300, true), true, QSize(1280, 800));
        QTRY_VERIFY(t.split() && t.split()->textView());
        auto* scroll = t.split()->findChild<QScrollArea*>(QStringLiteral("diagramSplitText"));
        QVERIFY(scroll);
        QTRY_VERIFY(!t.split()->textView()->markdownBodies().isEmpty());
        MarkdownBody* body = t.split()->textView()->markdownBodies().first();
        auto settled = [body] { return !body->readsLater() && !body->buildsAhead(); };
        QTRY_VERIFY(settled());
        QVERIFY(body->buildsNearScreen());
        QScrollBar* bar = scroll->verticalScrollBar();
        bar->setValue(bar->maximum());
        QTRY_VERIFY(settled());
        auto onScreen = [&](qsizetype piece) {
            const QRect r = body->pieceRect(piece);
            return QRect(body->mapTo(scroll->viewport(), r.topLeft()), r.size()) & scroll->viewport()->rect();
        };
        for (int page = 0; page < 10; ++page) {
            bar->setValue(bar->value() - scroll->viewport()->height());
            // A paragraph on screen, and where it stands, before those above it are built.
            qsizetype piece = -1;
            for (qsizetype i = 0; i < body->pieceCount() && piece < 0; ++i)
                if (body->isPieceBuilt(i) && onScreen(i).height() > 20)
                    piece = i;
            QVERIFY(piece >= 0);
            const QPoint at = body->mapTo(scroll->viewport(), body->pieceRect(piece).topLeft());
            QTRY_VERIFY(settled());
            QCOMPARE(body->mapTo(scroll->viewport(), body->pieceRect(piece).topLeft()), at);
        }
    }

    // A taller window makes the area taller in place: the list stays where it was scrolled to
    // and the diagram on screen keeps its zoom.
    void tallerWindowKeepsTheListInPlace() {
        TestEnv env;
        Transcript t(manyDiagrams(200, false), true, QSize(1280, 800));
        QTRY_VERIFY(diagramScroll(t));
        QScrollBar* bar = diagramScroll(t)->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() >= 200 * 360);
        bar->setValue(bar->maximum() / 2);
        QTRY_COMPARE(wrongDiagrams(t, true), QString());
        const int at = bar->value();
        QPointer<MermaidRenderer> zoomed;
        for (MermaidRenderer* r : t.split()->renderers())
            if (r->mapTo(diagramScroll(t)->viewport(), QPoint()).y() >= 0 && !zoomed)
                zoomed = r;
        QVERIFY(zoomed);
        QTRY_VERIFY(zoomed->picture().state == MermaidPicture::State::Drawn);
        zoomed->zoomIn();
        QVERIFY(zoomed->zoom() > 1);
        const double zoom = zoomed->zoom();
        const QPointer<ReplyDiagramSplit> split = t.split();
        t.host.resize(1280, 1000);
        QTRY_COMPARE(t.split()->area(), 740);
        QCOMPARE(t.split(), split.data());
        QCOMPARE(bar->value(), at);
        QVERIFY(zoomed);
        QCOMPARE(zoomed->zoom(), zoom);
        QTRY_COMPARE(wrongDiagrams(t, true), QString());
    }
};

KS_TEST_MAIN(TstReplyDiagramSplit)
} // namespace KS_TEST_UNIT

#include "tst_reply_diagram_split.moc"
