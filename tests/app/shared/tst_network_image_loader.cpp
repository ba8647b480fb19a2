#include "shared/network_image_loader.h"
#include "support/test_env.h"

#include <QTest>

using namespace ks;

namespace KS_TEST_UNIT {

class TstNetworkImageLoader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Images kept in memory stay within the budget: the least recently used go first, and one
    // bigger than the whole budget is not kept at all.
    void keepsTheMostRecentlyUsedWithinItsBudget() {
        TestEnv env;
        NetworkImageLoader& loader = NetworkImageLoader::instance();
        QCOMPARE(loader.memoryBudget(), NetworkImageLoader::kDefaultMemoryBudget);
        const QString base = env.standin().baseUrl() + QStringLiteral("/media/timeline/chart.png?n=");
        const auto url = [&](int n) { return QUrl(base + QString::number(n)); };

        const QImage first = await(loader.load(url(1)));
        QVERIFY(!first.isNull());
        const qsizetype one = first.sizeInBytes();
        // Room for two and a half.
        loader.setMemoryBudget(one * 5 / 2);
        QVERIFY(!await(loader.load(url(2))).isNull());
        QVERIFY(!loader.cached(url(1)).isNull()); // 1 is now the most recently used
        QVERIFY(!await(loader.load(url(3))).isNull());
        QVERIFY(loader.cached(url(2)).isNull());
        QVERIFY(!loader.cached(url(1)).isNull());
        QVERIFY(!loader.cached(url(3)).isNull());
        QCOMPARE(loader.memoryUsed(), 2 * one);
        for (int n = 4; n < 40; ++n)
            QVERIFY(!await(loader.load(url(n))).isNull());
        QVERIFY(loader.memoryUsed() <= loader.memoryBudget());

        // Lowering the budget lets images go at once; one over it is shown but not kept.
        loader.setMemoryBudget(one / 2);
        QCOMPARE(loader.memoryUsed(), 0);
        QVERIFY(!await(loader.load(url(1))).isNull());
        QVERIFY(loader.cached(url(1)).isNull());
        QCOMPARE(loader.memoryUsed(), 0);
    }
};

KS_TEST_MAIN(TstNetworkImageLoader)
} // namespace KS_TEST_UNIT

#include "tst_network_image_loader.moc"
