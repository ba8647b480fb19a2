/*
 * Checks the restart offer end to end: a give-up signal must bring up a snack whose button starts
 * the bridge from a fake installed in a temporary folder, after which the snack goes away. The
 * service is one shared instance, so it is pointed at that folder before anything starts it.
 */
#include "config/env.h"
#include "main/bridge_restart_offer.h"
#include "services/mcp_server_service.h"
#include "support/fake_bridge.h"
#include "support/test_env.h"
#include "ui/snack.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

class TstBridgeRestartOffer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // After a burst of crashes the window says so and offers a restart; pressing it brings a
    // real bridge up again and takes the offer away.
    void aBridgeThatGaveUpIsRestartedFromTheWindow() {
        TestEnv env;
        QTemporaryDir appDir;
        FakeBridge::setMode(QStringLiteral("serve"));
        FakeBridge::installInto(appDir.path());
        McpServerService& bridge = McpServerService::instance();
        bridge.setApplicationDir(appDir.path());
        bridge.setInterfaceLister([] { return QList<NetworkInterfaceAddresses>{}; });
        QWidget window;
        window.resize(900, 600);
        window.show();
        new BridgeRestartOffer(&window, bridge);
        QVERIFY(!window.findChild<QWidget*>(QStringLiteral("actionSnack")));

        // Emitted by hand in place of real crashes. The button is looked up without waiting, so
        // the offer must appear during the emit.
        Q_EMIT bridge.gaveUp();
        auto* action = window.findChild<QPushButton*>(QStringLiteral("snackAction"));
        QVERIFY(action);
        QCOMPARE(action->text(), BridgeRestartOffer::actionLabel());
        QCOMPARE(window.findChild<QLabel*>(QStringLiteral("snack"))->text(), BridgeRestartOffer::message());
        QVERIFY(!bridge.isRunning());

        action->click();
        QTRY_VERIFY_WITH_TIMEOUT(bridge.isRunning(), 20000);
        QTRY_VERIFY(!window.findChild<QWidget*>(QStringLiteral("actionSnack")));
        // Stopped while appDir still exists, since leaving the scope removes the folder.
        await(bridge.stop());
        qunsetenv("KS_FAKE_BRIDGE_MODE");
    }
};

KS_TEST_MAIN(TstBridgeRestartOffer)
} // namespace KS_TEST_UNIT

#include "tst_bridge_restart_offer.moc"
