// The diagram view and the warm page it draws on, against a stand-in web engine: what the
// page is asked, in which order views get their turn, what a view shows while it waits, and
// how it takes the wheel, the zoom and clicks.
#include "services/mermaid_page.h"
#include "services/mermaid_pictures.h"
#include "shared/clock.h"
#include "support/fake_diagram_engine.h"
#include "support/test_env.h"
#include "theme/mermaid_theme.h"
#include "widgets/mermaid_renderer.h"

#include <QDesktopServices>
#include <QJsonValue>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <QtTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

using State = MermaidPicture::State;

// A source no test used before: pictures are kept for the whole process.
QString fresh(const char* kind = "flowchart TD") {
    static int n = 0;
    return QStringLiteral("%1\n  A%2 --> B\n").arg(QLatin1String(kind)).arg(++n);
}

FakeDiagramSurface* page() {
    return dynamic_cast<FakeDiagramSurface*>(MermaidPage::instance().view());
}

int renderCount() {
    return page() ? int(page()->renders().size()) : 0;
}

QCoro::Task<void> takeTurn(MermaidPage& page, QString name, std::function<int()> rank, QStringList* order) {
    std::unique_ptr<MermaidPage::Turn> turn = co_await page.turn(rank);
    *order << (turn ? name : name + QStringLiteral(" gone"));
}

// Runs `task` and puts its picture in `out` when it ends.
void drawInto(QCoro::Task<MermaidPicture> task, std::optional<MermaidPicture>* out) {
    [](QCoro::Task<MermaidPicture> task, std::optional<MermaidPicture>* out) -> QCoro::Task<void> {
        *out = co_await std::move(task);
    }(std::move(task), out);
}

class DiagramUrlRecorder : public QObject {
    Q_OBJECT
public Q_SLOTS:
    void open(const QUrl& url) { opened << url; }

public:
    QList<QUrl> opened;
};

} // namespace

class TstMermaidRenderer : public QObject {
    Q_OBJECT

    std::unique_ptr<MermaidRenderer> shown(MermaidRenderer::Config config, QSize size = QSize(500, 360)) {
        auto view = std::make_unique<MermaidRenderer>(std::move(config));
        view->resize(size);
        view->show();
        return view;
    }
    static MermaidRenderer::Config configOf(const QString& source, bool dark = false) {
        return {source, dark, 360, false, QColor(40, 44, 52), {}, {}};
    }

private Q_SLOTS:
    void initTestCase() { useFakeDiagramEngine(); }
    void init() {
        MermaidPage::instance().resetForTesting();
        FakeDiagramSurface::forgetLast();
    }
    void cleanupTestCase() {
        MermaidPage::instance().resetForTesting();
        DiagramEngine::setApiForTesting(nullptr);
    }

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
        QCOMPARE(light.size(), std::size_t(56));
        QCOMPARE(light.begin().key(), std::string("darkMode"));
        QVERIFY(dark["darkMode"].is_boolean() && !dark["darkMode"].get<bool>());
        QCOMPARE(light["lineColor"], Json("#475569"));
        QCOMPARE(dark["lineColor"], Json("#94a3b8"));
        QCOMPARE(dark["signalColor"], Json("#94a3b8"));
        QCOMPARE(dark["titleColor"], Json("#e5e7eb"));
        QCOMPARE(dark["signalTextColor"], Json("#e5e7eb"));
        QCOMPARE(light["signalTextColor"], Json("#111827"));
        QCOMPARE(dark["primaryColor"], light["primaryColor"]);
        // The types that draw on the page itself take the theme's lines there.
        for (const char* key : {"archEdgeColor", "archGroupBorderColor", "pieOuterStrokeColor"})
            QCOMPARE(dark[key], dark["lineColor"]);
        QCOMPARE(dark["radar"]["axisColor"], dark["lineColor"]);
        const Json css = MermaidTheme::cssVars(true);
        QCOMPARE(css.size(), std::size_t(18));
        QCOMPARE(css["--ks-line"], Json("#94a3b8"));
        QCOMPARE(std::next(css.begin(), 6).key(), std::string("--ksc0-fill"));
        QCOMPARE(std::next(css.begin(), 7).key(), std::string("--ksc0-stroke"));
        QCOMPARE(css["--ksc5-stroke"], Json("#14b8a6"));
    }

    // Every view draws on the one page of the process: loaded once, then one render each.
    void viewsDrawOnOneWarmPage() {
        QList<std::shared_ptr<MermaidRenderer>> views;
        for (int i = 0; i < 3; ++i)
            views << shown(configOf(fresh()));
        for (const auto& view : views)
            QTRY_COMPARE(view->picture().state, State::Drawn);
        FakeDiagramSurface* first = page();
        QVERIFY(first);
        QCOMPARE(first->loaded, fakeDiagramPageUrl());
        QCOMPARE(renderCount(), 3);
        views << shown(configOf(fresh()));
        QTRY_COMPARE(views.last()->picture().state, State::Drawn);
        QCOMPARE(page(), first);
        // Nothing of the engine sits in the views: each holds a picture.
        for (const auto& view : views) {
            QVERIFY(!view->picture().image.isNull());
            for (QWidget* child : view->findChildren<QWidget*>())
                QVERIFY(!dynamic_cast<DiagramWebSurface*>(child));
        }
    }

    void theRenderCallCarriesTheSettings() {
        auto view = shown(
            {QStringLiteral("graph TD\nA-->B \"q\""), true, 360, false, QColor(10, 20, 30, 40), {}, {}});
        QTRY_COMPARE(view->picture().state, State::Drawn);
        const QString call = page()->renders().constLast();
        QVERIFY(call.startsWith(
            QStringLiteral("window.__ksRender(\"graph TD\\nA-->B \\\"q\\\"\", {\"darkMode\":false,")));
        QVERIFY(call.contains(QStringLiteral("\"lineColor\":\"#94a3b8\"")));
        // The picture is drawn opaque on the view's box colour.
        QVERIFY(call.contains(QStringLiteral("}, \"rgb(10,20,30)\", {\"--ks-text\":")));
        QVERIFY(call.endsWith(QStringLiteral("\"--ksc5-stroke\":\"#14b8a6\"});")));
        QCOMPARE(view->height(), 360);
    }

    // A new source or theme draws again; the diagram shown so far stays until the new one is
    // there. Height alone draws nothing new.
    void settingsThatChangeThePictureDrawAgain() {
        auto view = shown(configOf(fresh()));
        QTRY_COMPARE(view->picture().state, State::Drawn);
        const int before = renderCount();
        MermaidRenderer::Config c = view->config();
        c.height = 300;
        view->setConfig(c);
        QTest::qWait(20);
        QCOMPARE(renderCount(), before);
        QCOMPARE(view->height(), 300);

        c.isDark = true;
        view->setConfig(c);
        QCOMPARE(view->picture().state, State::Drawn);
        QVERIFY(!view->isCurrent());
        QTRY_VERIFY(view->isCurrent());
        QCOMPARE(renderCount(), before + 1);
        QVERIFY(page()->renders().constLast().contains(QStringLiteral("\"titleColor\":\"#e5e7eb\"")));

        c.backgroundColor = QColor(1, 2, 3);
        view->setConfig(c);
        QTRY_VERIFY(view->isCurrent());
        QCOMPARE(renderCount(), before + 2);
        c.source = fresh();
        view->setConfig(c);
        QTRY_VERIFY(view->isCurrent());
        QCOMPARE(renderCount(), before + 3);
    }

    // A reply rebuilt for a theme switch makes new views: they show the diagram at once (in
    // the old colours while the new ones are drawn), never an empty box with a spinner.
    void aRebuiltViewShowsItsDiagramAtOnce() {
        const QString source = fresh();
        auto first = shown(configOf(source));
        QTRY_COMPARE(first->picture().state, State::Drawn);
        first.reset();
        const int before = renderCount();

        auto same = std::make_unique<MermaidRenderer>(configOf(source));
        QCOMPARE(same->picture().state, State::Drawn);
        same->resize(500, 360);
        same->show();
        QTRY_VERIFY(same->isCurrent());
        QCOMPARE(renderCount(), before); // kept, not drawn again

        auto dark = std::make_unique<MermaidRenderer>(configOf(source, true));
        QCOMPARE(dark->picture().state, State::Drawn);
        QVERIFY(!dark->isCurrent());
        dark->resize(500, 360);
        dark->show();
        QTRY_VERIFY(dark->isCurrent());
        QCOMPARE(renderCount(), before + 1);
    }

    void answersReachTheCallbacks_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("successes");
        QTest::addColumn<QStringList>("errors");
        QTest::newRow("drawn") << fresh() << 1 << QStringList();
        QTest::newRow("broken") << fresh("flowchart BROKEN") << 0 << QStringList{"Parse error on line 2"};
    }
    void answersReachTheCallbacks() {
        QFETCH(QString, source);
        QFETCH(int, successes);
        QFETCH(QStringList, errors);
        int succeeded = 0;
        QStringList failed;
        auto view = shown({source, false, 360, false, QColor(), [&](const QString& m) { failed << m; },
                           [&] { ++succeeded; }});
        QTRY_VERIFY(view->isCurrent());
        QTest::qWait(20);
        QCOMPARE(succeeded, successes);
        QCOMPARE(failed, errors);
        QCOMPARE(view->picture().state, successes ? State::Drawn : State::Failed);
        if (!successes)
            QCOMPARE(view->picture().message, errors.first());
    }

    // A chat of many diagrams holds the pictures of those in view: a view scrolled away lets
    // its picture go, and has it back, without drawing again, when it shows again.
    void aPictureScrolledAwayIsLetGoAndComesBack() {
        QScrollArea area;
        area.resize(520, 400);
        auto* column = new QWidget;
        auto* layout = new QVBoxLayout(column);
        std::vector<MermaidRenderer*> views;
        for (int i = 0; i < 3; ++i) {
            views.push_back(new MermaidRenderer(configOf(fresh())));
            layout->addWidget(views.back());
        }
        area.setWidget(column);
        area.setWidgetResizable(true);
        area.show();
        for (MermaidRenderer* view : views)
            QTRY_VERIFY(view->picture().state == State::Drawn && view->isCurrent());
        const int drawn = renderCount();
        area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
        QTRY_VERIFY_WITH_TIMEOUT(views[0]->pictureDropped(), 30000);
        QVERIFY(views[0]->picture().image.isNull());
        QCOMPARE(views[0]->picture().state, State::Drawn); // its size and links stay
        QTRY_VERIFY(!views[2]->pictureDropped());
        area.verticalScrollBar()->setValue(0);
        QTRY_VERIFY(!views[0]->pictureDropped());
        QVERIFY(!views[0]->picture().image.isNull());
        QVERIFY(views[0]->isCurrent());
        QCOMPARE(renderCount(), drawn); // taken from the kept pictures, not drawn again
    }

    // However many diagrams a chat holds, what is kept of them stays small: the pictures
    // drawn longest ago keep only their PNG, and come back from it, decoded off the UI
    // thread, without the page drawing them again.
    void keptPicturesComeBackFromTheirPngWithoutThePage() {
        MermaidPictures& pictures = MermaidPictures::instance();
        MermaidPage::instance().start();
        QVERIFY(page());
        page()->natural = QSizeF(1200, 900); // 4.3 MB an image
        QList<MermaidPictureRequest> requests;
        for (int i = 0; i < 6; ++i) {
            MermaidPictureRequest request;
            request.source = fresh();
            request.box = Qt::white;
            request.area = QSizeF(1200, 900);
            requests << request;
            std::optional<MermaidPicture> drawn;
            drawInto(pictures.draw(request, [] { return 0; }), &drawn);
            QTRY_VERIFY(drawn.has_value());
            QCOMPARE(drawn->state, State::Drawn);
        }
        const qint64 image = 1200LL * 900 * 4;
        QVERIFY(pictures.keptImageBytes() <= 2 * image);
        QVERIFY(pictures.keptPngBytes() < image);
        // Each comes back from its PNG as often as the decoded ones push it out again (a long
        // reply's diagrams, scrolled past and back): the PNG kept is the one it was drawn to.
        const int renders = renderCount();
        for (int round = 0; round < 3; ++round) {
            for (const MermaidPictureRequest& request : std::as_const(requests)) {
                if (pictures.cached(request))
                    continue;
                std::optional<MermaidPicture> back;
                drawInto(pictures.draw(request, [] { return 0; }), &back);
                QTRY_VERIFY(back.has_value());
                QCOMPARE(back->state, State::Drawn);
                QCOMPARE(back->image.size(), QSize(1200, 900));
                QCOMPARE(back->image.pixelColor(600, 450), page()->fill);
                // Back among the decoded ones.
                QVERIFY(pictures.cached(request));
            }
        }
        QCOMPARE(renderCount(), renders);
    }

    // A page no diagram asked for a while is ended, with its engine; the next diagram starts
    // a new one.
    void anIdlePageEndsAndTheNextDiagramStartsItAgain() {
        Clock::setInstance(std::make_unique<VirtualClock>());
        auto* clock = static_cast<VirtualClock*>(&Clock::instance());
        auto first = shown(configOf(fresh()));
        QTRY_COMPARE(first->picture().state, State::Drawn);
        QPointer<QWidget> idle = page();
        QVERIFY(idle);
        clock->advance(MermaidPage::kIdleMs - 1);
        QCoreApplication::processEvents();
        QVERIFY(idle);
        clock->advance(2);
        QTRY_VERIFY(idle.isNull());
        QVERIFY(!MermaidPage::instance().isStarted());
        QCOMPARE(first->picture().state, State::Drawn); // what shows stays

        auto next = shown(configOf(fresh()));
        QTRY_COMPARE(next->picture().state, State::Drawn);
        QVERIFY(page() != nullptr);
        QCOMPARE(page()->renders().size(), 1);
        Clock::setInstance(std::make_unique<SystemClock>());
    }

    // A render that never answers (a label the library chokes on) ends its renderer after
    // the limit; the view says so and the next diagram draws on a fresh page.
    void aHungRenderIsStoppedAndThePageStartsAgain() {
        Clock::setInstance(std::make_unique<VirtualClock>());
        auto* clock = static_cast<VirtualClock*>(&Clock::instance());
        QStringList failed;
        auto hung = shown({fresh("flowchart HANG"),
                           false,
                           360,
                           false,
                           QColor(),
                           [&](const QString& m) { failed << m; },
                           {}});
        QTRY_VERIFY(page() && page()->renders().size() == 1);
        QPointer<QWidget> stuck = page();
        const int killsBefore = FakeDiagramSurface::kills;
        clock->advance(MermaidPictures::kDrawLimitMs + 1);
        QTRY_COMPARE(hung->picture().state, State::Failed);
        QCOMPARE(FakeDiagramSurface::kills, killsBefore + 1);
        QTRY_VERIFY(stuck.isNull());
        QCOMPARE(failed.size(), 1);
        QVERIFY2(failed[0].contains(QStringLiteral("too long")), qPrintable(failed[0]));

        auto next = shown(configOf(fresh()));
        QTRY_COMPARE(next->picture().state, State::Drawn);
        QVERIFY(page() != nullptr);
        QCOMPARE(page()->renders().size(), 1);
        Clock::setInstance(std::make_unique<SystemClock>());
    }

    void lateAnswersAfterDisposalAreDropped() {
        MermaidPage::instance().start();
        QTRY_VERIFY(MermaidPage::instance().isReady());
        page()->autoAnswer = false;
        int calls = 0;
        auto view = shown({fresh(), false, 360, false, QColor(), {}, [&] { ++calls; }});
        QTRY_COMPARE(page()->renders().size(), 1);
        view.reset();
        page()->autoAnswer = true;
        page()->handlers.onMermaidRender(QJsonValue(true), QJsonValue());
        auto next = shown(configOf(fresh()));
        QTRY_COMPARE(next->picture().state, State::Drawn);
        QCOMPARE(calls, 0);
    }

    // Views on screen take their turn before the ones scrolled away, requests of the
    // off-screen renderer keep their order, and a view that went gives its place up.
    void turnsGoToDiagramsOnScreenFirst() {
        MermaidPage pageOfTest;
        QStringList order;
        const std::function<int()> service = [] { return 1; };
        std::unique_ptr<MermaidPage::Turn> held = await(pageOfTest.turn(service));
        QVERIFY(held);
        auto a = takeTurn(pageOfTest, QStringLiteral("service 1"), service, &order);
        auto b = takeTurn(
            pageOfTest, QStringLiteral("off screen"), [] { return 2; }, &order);
        auto c = takeTurn(pageOfTest, QStringLiteral("service 2"), service, &order);
        auto d = takeTurn(
            pageOfTest, QStringLiteral("closed"), [] { return -1; }, &order);
        auto e = takeTurn(
            pageOfTest, QStringLiteral("on screen"), [] { return 0; }, &order);
        QTest::qWait(10);
        QVERIFY(order.isEmpty());
        held.reset();
        QTRY_COMPARE(order.size(), 5);
        QCOMPARE(order, (QStringList{"closed gone", "on screen", "service 1", "service 2", "off screen"}));
    }

    // The wheel over a diagram scrolls the reply it sits in; Ctrl and the wheel zoom it.
    void wheelScrollsPastTheDiagramUnlessCtrl() {
        QScrollArea area;
        auto* column = new QWidget;
        auto* layout = new QVBoxLayout(column);
        layout->addSpacing(200);
        auto* view = new MermaidRenderer(configOf(fresh()));
        layout->addWidget(view);
        layout->addSpacing(900);
        area.setWidget(column);
        area.setWidgetResizable(true);
        area.resize(520, 500);
        area.show();
        QTRY_COMPARE(view->picture().state, State::Drawn);
        // Delivered as the window system delivers it: to the window, marked spontaneous (only
        // such events go on to the widgets around the one under the pointer). sendEvent would
        // clear that mark.
        const QPointF over = QPointF(view->mapTo(&area, view->rect().center()));
        auto wheel = [&](Qt::KeyboardModifiers modifiers) {
            QWheelEvent event(over, area.mapToGlobal(over), QPoint(), QPoint(0, -120), Qt::NoButton,
                              modifiers, Qt::NoScrollPhase, false);
            QSpontaneKeyEvent::setSpontaneous(&event);
            qApp->notify(area.windowHandle(), &event);
        };
        wheel(Qt::NoModifier);
        QVERIFY(area.verticalScrollBar()->value() > 0);
        QCOMPARE(view->zoom(), 1.0);
        const int scrolled = area.verticalScrollBar()->value();
        wheel(Qt::ControlModifier);
        QCOMPARE(area.verticalScrollBar()->value(), scrolled);
        QCOMPARE(view->zoom(), 0.8);
    }

    // The three buttons sit on one panel in the bottom right corner, and the diagram is laid
    // out clear of it whatever its shape.
    void zoomControlsAreOnePanelClearOfTheDiagram_data() {
        QTest::addColumn<QSizeF>("natural");
        QTest::newRow("wide") << QSizeF(1600, 200);
        QTest::newRow("tall") << QSizeF(200, 1600);
        QTest::newRow("square") << QSizeF(600, 600);
        QTest::newRow("fills the box") << QSizeF(500, 360);
        QTest::newRow("small") << QSizeF(60, 40);
    }
    void zoomControlsAreOnePanelClearOfTheDiagram() {
        QFETCH(QSizeF, natural);
        auto view = std::make_unique<MermaidRenderer>(configOf(fresh()));
        view->resize(500, 360);
        MermaidPage::instance().start();
        QTRY_VERIFY(page());
        page()->natural = natural;
        view->show();
        QTRY_COMPARE(view->picture().state, State::Drawn);
        QCOMPARE(view->picture().natural, natural);
        QWidget* panel = view->findChild<QWidget*>(QStringLiteral("mermaidZoomPanel"));
        QVERIFY(panel && panel->isVisible());
        QCOMPARE(panel->geometry().bottomRight() + QPoint(1, 1), QPoint(500 - 8, 360 - 8));
        const QList<QToolButton*> buttons = panel->findChildren<QToolButton*>();
        QStringList tips;
        for (QToolButton* b : buttons) {
            tips << b->toolTip();
            QVERIFY(b->width() >= 34 && b->height() >= 34);
            QVERIFY(panel->rect().contains(b->geometry()));
        }
        QCOMPARE(tips, (QStringList{"Zoom out", "Reset", "Zoom in"}));
        const QRectF picture = view->pictureRect();
        QVERIFY(QRectF(view->rect()).adjusted(-1e-6, -1e-6, 1e-6, 1e-6).contains(picture));
        QVERIFY2(!picture.intersects(QRectF(panel->geometry())), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                                .arg(picture.x())
                                                                                .arg(picture.y())
                                                                                .arg(picture.width())
                                                                                .arg(picture.height())));
        // Drawn one picture pixel to one screen pixel.
        QCOMPARE(QSizeF(view->picture().image.size()) / view->picture().image.devicePixelRatio(),
                 QSizeF(std::ceil(picture.width()), std::ceil(picture.height())));
    }

    // Zooming in asks for a sharper picture once the zoom settles; Reset returns to the start.
    void zoomButtonsZoomAndRedrawSharper() {
        auto view = shown(configOf(fresh()));
        QTRY_COMPARE(view->picture().state, State::Drawn);
        const double fitted = view->picture().factor;
        auto* panel = view->findChild<QWidget*>(QStringLiteral("mermaidZoomPanel"));
        const QList<QToolButton*> buttons = panel->findChildren<QToolButton*>();
        const int renders = renderCount();
        buttons[2]->click();
        buttons[2]->click();
        QCOMPARE(view->zoom(), 1.5625);
        QTRY_VERIFY(view->isCurrent() && std::abs(view->picture().factor - fitted * 1.5625) < 1e-6);
        // The page still shows this diagram: only a new picture of it is taken.
        QCOMPARE(renderCount(), renders);
        buttons[1]->click();
        QCOMPARE(view->zoom(), 1.0);
        QCOMPARE(view->pictureRect().center(),
                 MermaidLayout::place(view->picture().natural, QSizeF(view->size()),
                                      QSizeF(MermaidRenderer::controlsSize()))
                     .center());
        buttons[0]->click();
        QCOMPARE(view->zoom(), 0.8);
    }

    // Where a diagram goes at zoom 1 when its text must stay readable: shrunk to fit as long as
    // that keeps its text at the least scale, and otherwise at that scale, from the start of a
    // side it overflows and centred along one it fits. Very small text is enlarged, twice at
    // most.
    void aDiagramIsPlacedNoSmallerThanItsTextAllows_data() {
        QTest::addColumn<QSizeF>("natural");
        QTest::addColumn<double>("smallestText");
        QTest::addColumn<double>("readableText");
        QTest::addColumn<QSizeF>("controls");
        QTest::addColumn<QRectF>("placed");
        const QSizeF none;
        const QSizeF panel(MermaidRenderer::controlsSize());
        QTest::newRow("fits at its own size")
            << QSizeF(300, 200) << 16.0 << 12.0 << none << QRectF(100, 80, 300, 200);
        QTest::newRow("fitted, its text still large enough")
            << QSizeF(1000, 200) << 36.0 << 12.0 << none << QRectF(0, 130, 500, 100);
        QTest::newRow("wide: from its left, centred up and down")
            << QSizeF(2000, 200) << 24.0 << 12.0 << none << QRectF(0, 130, 1000, 100);
        QTest::newRow("tall: from its top, centred across")
            << QSizeF(200, 2000) << 24.0 << 12.0 << none << QRectF(200, 0, 100, 1000);
        QTest::newRow("both ways") << QSizeF(2000, 2000) << 24.0 << 12.0 << none << QRectF(0, 0, 1000, 1000);
        QTest::newRow("overflowing under the controls")
            << QSizeF(2000, 200) << 24.0 << 12.0 << panel << QRectF(0, 130, 1000, 100);
        QTest::newRow("small text enlarged")
            << QSizeF(300, 100) << 8.0 << 12.0 << none << QRectF(25, 105, 450, 150);
        QTest::newRow("tiny text enlarged twice at most")
            << QSizeF(100, 50) << 2.0 << 12.0 << none << QRectF(150, 130, 200, 100);
        QTest::newRow("text size unknown: fitted")
            << QSizeF(2000, 200) << 0.0 << 12.0 << none << QRectF(0, 155, 500, 50);
        QTest::newRow("no small text asked: fitted")
            << QSizeF(2000, 200) << 24.0 << 0.0 << none << QRectF(0, 155, 500, 50);
    }
    void aDiagramIsPlacedNoSmallerThanItsTextAllows() {
        QFETCH(QSizeF, natural);
        QFETCH(double, smallestText);
        QFETCH(double, readableText);
        QFETCH(QSizeF, controls);
        QFETCH(QRectF, placed);
        const QSizeF area(500, 360);
        const double least = MermaidLayout::leastScale(smallestText, readableText);
        QCOMPARE(MermaidLayout::place(natural, area, controls, least), placed);
        MermaidPictureRequest request;
        request.area = area;
        request.controls = controls;
        request.readableText = readableText;
        QCOMPARE(MermaidLayout::factorFor(natural, smallestText, request), placed.width() / natural.width());
    }

    // A diagram whose text would be too small to read when fitted to its view is shown at the
    // scale that keeps it readable and scrolls in the view as a page wider than its window:
    // from its start, with scroll bars along the sides it overflows, by a drag that keeps the
    // view covered, and by the wheel sideways. The wheel up and down still scrolls the reply.
    void aDiagramTooSmallToReadWhenFittedScrollsInItsView() {
        auto view = std::make_unique<MermaidRenderer>(configOf(fresh()));
        view->resize(500, 360);
        MermaidPage::instance().start();
        QTRY_VERIFY(page());
        page()->natural = QSizeF(2000, 1200);
        page()->smallestText = 10;
        view->show();
        QTRY_COMPARE(view->picture().state, State::Drawn);
        QCOMPARE(view->picture().smallestText, 10.0);
        const double least = std::min(2.0, MermaidRenderer::readableTextSize() / 10);
        QVERIFY(least > 1);
        QCOMPARE(view->pictureRect(), QRectF(0, 0, 2000 * least, 1200 * least));
        // Drawn at that scale, sharp: one picture pixel to one screen pixel.
        QCOMPARE(view->picture().factor, least);
        QCOMPARE(QSizeF(view->picture().image.size()) / view->picture().image.devicePixelRatio(),
                 QSizeF(std::ceil(2000 * least), std::ceil(1200 * least)));
        QScrollBar* across = nullptr;
        QScrollBar* down = nullptr;
        for (QScrollBar* bar : view->findChildren<QScrollBar*>())
            (bar->orientation() == Qt::Horizontal ? across : down) = bar;
        QVERIFY(across && across->isVisible());
        QVERIFY(down && down->isVisible());
        QCOMPARE(across->maximum(), int(std::floor(2000 * least - 500)));
        QCOMPARE(down->maximum(), int(std::floor(1200 * least - 360)));
        across->setValue(300);
        down->setValue(100);
        QCOMPARE(view->pictureRect().topLeft(), QPointF(-300, -100));
        // The wheel sideways scrolls it; up and down it is left to the reply.
        QWheelEvent sideways(QPointF(250, 180), view->mapToGlobal(QPointF(250, 180)), QPoint(),
                             QPoint(120, 0), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.get(), &sideways);
        QVERIFY(sideways.isAccepted());
        QCOMPARE(view->pictureRect().left(), -240.0);
        QCOMPARE(across->value(), 240);
        QWheelEvent upDown(QPointF(250, 180), view->mapToGlobal(QPointF(250, 180)), QPoint(), QPoint(0, -120),
                           Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.get(), &upDown);
        QVERIFY(!upDown.isAccepted());
        QCOMPARE(view->pictureRect().topLeft(), QPointF(-240, -100));
        // A drag moves it, never past its edges: the view stays covered.
        QTest::mousePress(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(250, 180));
        QTest::mouseMove(view.get(), QPoint(450, 300));
        QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(450, 300));
        QCOMPARE(view->pictureRect().topLeft(), QPointF(-40, 0));
        QCOMPARE(across->value(), 40);
        QCOMPARE(down->value(), 0);
        view->zoomOut();
        view->zoomReset();
        QCOMPARE(view->pictureRect(), QRectF(0, 0, 2000 * least, 1200 * least));
        // It zooms out as far as a diagram fitted to the view does; once it fits, it needs no
        // scroll bars.
        for (int i = 0; i < 20; ++i)
            view->zoomOut();
        QCOMPARE(view->pictureRect().width(),
                 0.25 * MermaidLayout::place(QSizeF(2000, 1200), QSizeF(500, 360),
                                             QSizeF(MermaidRenderer::controlsSize()))
                            .width());
        QVERIFY(QRectF(view->rect()).contains(view->pictureRect()));
        QVERIFY(!across->isVisible() && !down->isVisible());
    }

    // A click on a linked node opens its web address; the page's other schemes never reach
    // the view.
    void aLinkOpensOnClick() {
        DiagramUrlRecorder recorder;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("javascript"), &recorder, "open");
        auto view = shown(configOf(fresh()));
        QTRY_COMPARE(view->picture().state, State::Drawn);
        QCOMPARE(view->picture().links.size(), 1);
        const QRectF r = view->pictureRect();
        const double scale = r.width() / view->picture().natural.width();
        const QPoint onLink = (r.topLeft() + QPointF(30, 20) * scale).toPoint();
        QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, onLink);
        QCOMPARE(recorder.opened, (QList<QUrl>{QUrl(QStringLiteral("https://example.com/node"))}));
        const QPoint onOther = (r.topLeft() + QPointF(80, 20) * scale).toPoint();
        QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, onOther);
        QCOMPARE(recorder.opened.size(), 1);
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("javascript"));
    }

    // While a reply streams, its diagram's view is made again for every piece of source;
    // the page draws it once it stops growing, not for every piece.
    void anArrivingDiagramIsDrawnOnceItStopsGrowing() {
        auto warm = shown(configOf(fresh()));
        QTRY_COMPARE(warm->picture().state, State::Drawn);
        const int before = renderCount();
        const QString full = QStringLiteral("flowchart LR\n  Arrive --> Grow --> Settle --> Draw\n");
        std::unique_ptr<MermaidRenderer> view;
        for (int end = 14; end <= full.size(); end += 4) {
            view = shown(configOf(full.left(end)));
            QTest::qWait(16);
        }
        view = shown(configOf(full));
        QTRY_VERIFY(view->isCurrent());
        QVERIFY2(renderCount() - before <= 2, qPrintable(QString::number(renderCount() - before)));
        QVERIFY(page()->renders().constLast().contains(QStringLiteral("Settle --> Draw")));
    }
};

KS_TEST_MAIN(TstMermaidRenderer)
} // namespace KS_TEST_UNIT

#include "tst_mermaid_renderer.moc"
