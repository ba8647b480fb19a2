#include "support/test_env.h"
#include "support/window_pictures.h"
#include "ui/steady_scroll_bar.h"

#include <QApplication>
#include <QPaintEvent>
#include <QTest>
#include <QWindow>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

class SteadyBarPaints : public QObject {
public:
    QList<QRect> regions;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            regions.append(static_cast<QPaintEvent*>(event)->region().boundingRect());
        return false;
    }
};

} // namespace

class TstSteadyScrollBar : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void growingContentPaintsOnlyTheHandle_data();
    void growingContentPaintsOnlyTheHandle();
};

void TstSteadyScrollBar::growingContentPaintsOnlyTheHandle_data() {
    QTest::addColumn<QString>("styleSheet");
    QTest::newRow("plain style") << QString();
    QTest::newRow("styled, see-through")
        << QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }"
                          "QScrollBar::handle { background: #808890; border-radius: 4px; min-height: 24px; }"
                          "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
                          "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }");
}

// Content growing under a bar that follows its end (a reply streaming into the transcript):
// the screen always shows what painting the bar anew shows, the bar is never painted whole
// once shown, and changes that move the handle by less than a pixel paint nothing.
void TstSteadyScrollBar::growingContentPaintsOnlyTheHandle() {
    QFETCH(QString, styleSheet);
    TestEnv env;
    QWidget window;
    window.setStyleSheet(styleSheet);
    window.resize(120, 400);
    auto* bar = new SteadyScrollBar(Qt::Vertical, &window);
    bar->setGeometry(100, 0, 16, 400);
    bar->setPageStep(400);
    bar->setRange(0, 20);
    bar->setValue(20);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();

    SteadyBarPaints paints;
    bar->installEventFilter(&paints);
    int quiet = 0;
    for (int content = 447; content < 12000; content += 27) {
        paints.regions.clear();
        bar->setRangeAndValue(0, content - 400, content - 400);
        QCoreApplication::processEvents();
        if (paints.regions.isEmpty())
            ++quiet;
        for (const QRect& r : std::as_const(paints.regions))
            QVERIFY2(r.height() < bar->height(),
                     qPrintable(QStringLiteral("painted whole at %1").arg(content)));
        const QRect shown(bar->mapTo(&window, QPoint()), bar->size());
        QCOMPARE(onScreen(window).copy(shown), painted(window).copy(shown));
    }
    QVERIFY(quiet > 100);

    // Moved by hand, away from the end and back to the top, then empty: the arrows and the
    // groove may look otherwise, all of it shows.
    const QRect shown(bar->mapTo(&window, QPoint()), bar->size());
    for (int value : {bar->maximum() - 1, bar->maximum() / 2, 0}) {
        bar->setValue(value);
        QCoreApplication::processEvents();
        QCOMPARE(onScreen(window).copy(shown), painted(window).copy(shown));
    }
    bar->setRange(0, 0);
    QCoreApplication::processEvents();
    QCOMPARE(onScreen(window).copy(shown), painted(window).copy(shown));
}

KS_TEST_MAIN(TstSteadyScrollBar)
} // namespace KS_TEST_UNIT

#include "tst_steady_scroll_bar.moc"
