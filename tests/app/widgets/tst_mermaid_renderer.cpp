// The diagram view's own logic against a stand-in web engine: when it renders, what it asks
// the page, and how it handles the page's answers.
#include "services/mermaid_theme.h"
#include "support/fake_diagram_engine.h"
#include "widgets/mermaid_renderer.h"

#include <QJsonValue>
#include <QToolButton>
#include <QtTest>

using namespace ks;

namespace {

int renders(const FakeDiagramSurface* s) {
    return static_cast<int>(std::count_if(s->scripts.begin(), s->scripts.end(), [](const QString& x) {
        return x.startsWith("window.__ksRender(");
    }));
}

} // namespace

namespace ks::inline widgets {
class MermaidRendererTestAccess {
public:
    static bool rendered(const MermaidRenderer& r) { return r.m_rendered; }
    static bool progressShown(const MermaidRenderer& r) { return !r.m_progress->isHidden(); }
};
} // namespace ks::inline widgets

class TstMermaidRenderer : public QObject {
    Q_OBJECT

    std::unique_ptr<MermaidRenderer> shown(MermaidRenderer::Config config) {
        FakeDiagramSurface::forgetLast();
        auto view = std::make_unique<MermaidRenderer>(std::move(config));
        view->resize(500, 360);
        view->show();
        [&] { QTRY_VERIFY(FakeDiagramSurface::last() != nullptr); }();
        return view;
    }

private Q_SLOTS:
    void initTestCase() { useFakeDiagramEngine(); }
    void cleanupTestCase() { DiagramEngine::setApiForTesting(nullptr); }

    void backgroundText_data() {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QString>("css");
        QTest::newRow("none") << QColor() << "transparent";
        QTest::newRow("half grey") << QColor::fromRgbF(0.5f, 0.5f, 0.5f) << "rgb(128,128,128)";
        QTest::newRow("alpha left out") << QColor(10, 20, 30, 40) << "rgb(10,20,30)";
    }
    void backgroundText() {
        QFETCH(QColor, color);
        QFETCH(QString, css);
        QCOMPARE(MermaidTheme::backgroundCss(color), css);
    }

    void paletteFollowsTheDarkFlag() {
        const Json light = MermaidTheme::themeVars(false);
        const Json dark = MermaidTheme::themeVars(true);
        QCOMPARE(light.size(), std::size_t(30));
        QCOMPARE(light.begin().key(), std::string("darkMode"));
        QVERIFY(dark["darkMode"].is_boolean() && !dark["darkMode"].get<bool>());
        QCOMPARE(light["lineColor"], Json("#475569"));
        QCOMPARE(dark["lineColor"], Json("#94a3b8"));
        QCOMPARE(dark["signalColor"], Json("#94a3b8"));
        QCOMPARE(dark["titleColor"], Json("#e5e7eb"));
        QCOMPARE(dark["signalTextColor"], Json("#e5e7eb"));
        QCOMPARE(light["signalTextColor"], Json("#111827"));
        QCOMPARE(dark["primaryColor"], light["primaryColor"]);
        const Json css = MermaidTheme::cssVars(true);
        QCOMPARE(css.size(), std::size_t(18));
        QCOMPARE(css["--ks-line"], Json("#94a3b8"));
        QCOMPARE(std::next(css.begin(), 6).key(), std::string("--ksc0-fill"));
        QCOMPARE(std::next(css.begin(), 7).key(), std::string("--ksc0-stroke"));
        QCOMPARE(css["--ksc5-stroke"], Json("#14b8a6"));
    }

    void readyRendersOnceWithTheFullCall() {
        auto view = shown({QStringLiteral("graph TD\nA-->B \"q\""), false, 360, false, QColor(), {}, {}});
        FakeDiagramSurface* page = FakeDiagramSurface::last();
        QCOMPARE(page->loaded, fakeDiagramPageUrl());
        QCOMPARE(renders(page), 0);
        page->handlers.onLoadFinished(true);
        page->handlers.onMermaidReady();
        page->handlers.onLoadFinished(true);
        QCOMPARE(renders(page), 1);
        const QString call = page->scripts.constLast();
        QVERIFY(call.startsWith(
            QStringLiteral("window.__ksRender(\"graph TD\\nA-->B \\\"q\\\"\", {\"darkMode\":false,")));
        QVERIFY(call.endsWith(QStringLiteral("\"--ksc5-stroke\":\"#14b8a6\"});")));
        QVERIFY(call.contains(QStringLiteral("}, \"transparent\", {\"--ks-text\":")));
        QCOMPARE(view->height(), 360);
    }

    void rebuildRendersOnlyForSourceOrTheme() {
        auto view = shown({QStringLiteral("graph TD\nA-->B"), false, 360, false, QColor(), {}, {}});
        FakeDiagramSurface* page = FakeDiagramSurface::last();
        page->handlers.onMermaidReady();
        MermaidRenderer::Config c = view->config();
        c.backgroundColor = Qt::red;
        c.height = 200;
        view->setConfig(c);
        QCOMPARE(renders(page), 1);
        QCOMPARE(view->height(), 200);
        c.isDark = true;
        view->setConfig(c);
        QCOMPARE(renders(page), 2);
        QVERIFY(page->scripts.constLast().contains(QStringLiteral("\"lineColor\":\"#94a3b8\"")));
        QVERIFY(page->scripts.constLast().contains(QStringLiteral("\"rgb(255,0,0)\"")));
        c.source = QStringLiteral("graph LR\nX-->Y");
        view->setConfig(c);
        QCOMPARE(renders(page), 3);
    }

    void zoomButtonsSendTheZoomCalls() {
        auto view = shown({QStringLiteral("graph TD\nA-->B"), false, 360, false, QColor(), {}, {}});
        FakeDiagramSurface* page = FakeDiagramSurface::last();
        const auto buttons = view->findChildren<QToolButton*>();
        QCOMPARE(buttons.size(), 3);
        QStringList tips;
        for (auto* b : buttons)
            tips << b->toolTip();
        QCOMPARE(tips, (QStringList{"Zoom out", "Reset", "Zoom in"}));
        for (auto* b : buttons)
            b->click();
        buttons[2]->click();
        QCOMPARE(page->scripts, (QStringList{"window.__ksZoomBy(0.8)", "window.__ksZoomReset()",
                                             "window.__ksZoomBy(1.25)", "window.__ksZoomBy(1.25)"}));
        for (auto* b : buttons) {
            QVERIFY(b->width() >= 34 && b->height() >= 34);
        }
    }

    // A see-through page would be composed over the zoom buttons: the page is drawn, opaque,
    // on the box's colour, and follows it.
    void pageIsOpaqueOnTheBoxColour() {
        auto view =
            shown({QStringLiteral("graph TD\nA-->B"), false, 360, false, QColor(10, 20, 30, 40), {}, {}});
        QCOMPARE(FakeDiagramSurface::last()->pageBackground, QColor(10, 20, 30));
        MermaidRenderer::Config c = view->config();
        c.backgroundColor = QColor();
        view->setConfig(c);
        QVERIFY(FakeDiagramSurface::last()->pageBackground.isValid());
        QCOMPARE(FakeDiagramSurface::last()->pageBackground.alpha(), 255);
    }

    void answersReachTheCallbacks_data() {
        QTest::addColumn<QJsonValue>("ok");
        QTest::addColumn<QJsonValue>("message");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("error");
        QTest::newRow("ok") << QJsonValue(true) << QJsonValue() << true << QString();
        QTest::newRow("failure") << QJsonValue(false) << QJsonValue("Parse error on line 2") << false
                                 << "Parse error on line 2";
        QTest::newRow("failure without text")
            << QJsonValue(false) << QJsonValue(QJsonValue::Null) << false << "";
        QTest::newRow("truthy but not true") << QJsonValue(1) << QJsonValue(3) << false << "3";
    }
    void answersReachTheCallbacks() {
        QFETCH(QJsonValue, ok);
        QFETCH(QJsonValue, message);
        QFETCH(bool, success);
        QFETCH(QString, error);
        int successes = 0;
        QStringList errors;
        auto view = shown({QStringLiteral("graph TD\nA-->B"), false, 360, false, QColor(),
                           [&](const QString& m) { errors << m; }, [&] { ++successes; }});
        QVERIFY(MermaidRendererTestAccess::progressShown(*view));
        FakeDiagramSurface::last()->handlers.onMermaidReady();
        FakeDiagramSurface::last()->handlers.onMermaidRender(ok, message);
        QVERIFY(MermaidRendererTestAccess::rendered(*view));
        QVERIFY(!MermaidRendererTestAccess::progressShown(*view));
        QCOMPARE(successes, success ? 1 : 0);
        QCOMPARE(errors, success ? QStringList() : QStringList{error});
    }

    void lateAnswersAfterDisposalAreDropped() {
        int calls = 0;
        auto view =
            shown({QStringLiteral("graph TD\nA-->B"), false, 360, false, QColor(), {}, [&] { ++calls; }});
        DiagramWebSurface::Handlers kept = FakeDiagramSurface::last()->handlers;
        view.reset();
        kept.onMermaidReady();
        kept.onMermaidRender(QJsonValue(true), QJsonValue());
        QCOMPARE(calls, 0);
    }
};

QTEST_MAIN(TstMermaidRenderer)
#include "tst_mermaid_renderer.moc"
