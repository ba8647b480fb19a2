#include "home/canvas_cubit.h"

#include <QTest>

using namespace ks;

class TstCanvasCubit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Newest first, at most 20 kept, and a push shows the canvas.
    void pushKeepsNewestTwenty() {
        CanvasCubit canvas;
        QVERIFY(!canvas.state().visible);
        for (int i = 1; i <= 22; ++i)
            canvas.push(Json{{"n", i}});
        const auto& entries = canvas.state().entries;
        QCOMPARE(int(entries.size()), 20);
        QCOMPARE(entries.front().payload["n"].get<int>(), 22);
        QCOMPARE(entries.back().payload["n"].get<int>(), 3);
        QVERIFY(canvas.state().visible);
    }
};

QTEST_MAIN(TstCanvasCubit)
#include "tst_canvas_cubit.moc"
