#include "home_state/canvas_cubit.h"

#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

class TstCanvasCubit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Around the limit: nothing is dropped up to twenty payloads, and past it exactly the
    // oldest go. (The home state's test covers a long run of pushes and clearing.)
    void pushesAroundTheLimit_data() {
        QTest::addColumn<int>("pushes");
        QTest::addColumn<int>("kept");
        QTest::addColumn<int>("oldestKept");
        QTest::newRow("one") << 1 << 1 << 1;
        QTest::newRow("one below the limit")
            << CanvasCubit::kMaxEntries - 1 << CanvasCubit::kMaxEntries - 1 << 1;
        QTest::newRow("at the limit") << CanvasCubit::kMaxEntries << CanvasCubit::kMaxEntries << 1;
        QTest::newRow("one past the limit") << CanvasCubit::kMaxEntries + 1 << CanvasCubit::kMaxEntries << 2;
    }
    void pushesAroundTheLimit() {
        QFETCH(int, pushes);
        QFETCH(int, kept);
        QFETCH(int, oldestKept);
        CanvasCubit canvas;
        QVERIFY(!canvas.state().visible);
        for (int i = 1; i <= pushes; ++i)
            canvas.push(Json{{"n", i}});
        const auto& entries = canvas.state().entries;
        QCOMPARE(int(entries.size()), kept);
        QCOMPARE(entries.front().payload["n"].get<int>(), pushes);
        QCOMPARE(entries.back().payload["n"].get<int>(), oldestKept);
        // Newest first throughout, each one pushed no earlier than the one after it.
        for (size_t i = 1; i < entries.size(); ++i) {
            QCOMPARE(entries[i - 1].payload["n"].get<int>(), entries[i].payload["n"].get<int>() + 1);
            QVERIFY(entries[i - 1].pushedAt >= entries[i].pushedAt);
        }
        QVERIFY(canvas.state().visible);
    }
};

KS_TEST_MAIN(TstCanvasCubit)
} // namespace KS_TEST_UNIT

#include "tst_canvas_cubit.moc"
