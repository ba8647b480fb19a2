#include "shared/clock.h"
#include "shared/cubit.h"
#include "shared/json.h"
#include "shared/preferences.h"
#include "shared/uri.h"
#include "support/test_env.h"

#include <QSignalSpy>
#include <QTest>

class TstSharedCore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void placeholder() { QVERIFY(true); }
};

QTEST_MAIN(TstSharedCore)
#include "tst_shared_core.moc"
