#include "home_state/note_change_notifier.h"
#include "project_state/project_change_notifier.h"
#include "project_state/vision_chat_callback_server.h"
#include "support/test_env.h"

#include <QSignalSpy>
#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
enum class Which { Notes, Project, Vision };

Broadcast& notifier(Which which) {
    switch (which) {
    case Which::Notes:
        return NoteChangeNotifier::instance();
    case Which::Project:
        return ProjectChangeNotifier::instance();
    case Which::Vision:
        return VisionChatCallbackServer::instance();
    }
    Q_UNREACHABLE();
}
} // namespace

class TstBroadcast : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void heardAfterTheSenderReturns_data() {
        QTest::addColumn<int>("which");
        QTest::newRow("notes") << int(Which::Notes);
        QTest::newRow("project") << int(Which::Project);
        QTest::newRow("vision request") << int(Which::Vision);
    }

    // A listener never runs inside the sender's call: the sender finishes its own work first,
    // and each notify is heard once, in order, even when several come in one go.
    void heardAfterTheSenderReturns() {
        QFETCH(int, which);
        TestEnv env;
        Broadcast& b = notifier(Which(which));
        bool sending = false;
        QStringList heard;
        QObject listener;
        connect(&b, &Broadcast::changed, &listener,
                [&] { heard << (sending ? QStringLiteral("inside") : QStringLiteral("after")); });
        sending = true;
        b.notify();
        b.notify();
        sending = false;
        QVERIFY(heard.isEmpty());
        QTRY_COMPARE(heard, (QStringList{"after", "after"}));
    }

    // The planner request is the name the main window listens for; it travels the same way.
    void visionRequestKeepsItsOwnName() {
        TestEnv env;
        VisionChatCallbackServer& server = VisionChatCallbackServer::instance();
        QSignalSpy opened(&server, &VisionChatCallbackServer::onOpenVisionAgent);
        server.notify();
        QCOMPARE(opened.size(), 0);
        QTRY_COMPARE(opened.size(), 1);
    }

    // A notifier that goes away with a message still queued drops it without a crash.
    void aNotifierGoneBeforeDeliveryIsQuiet() {
        int heard = 0;
        {
            Broadcast b;
            connect(&b, &Broadcast::changed, [&] { ++heard; });
            b.notify();
        }
        QCoreApplication::processEvents();
        QCOMPARE(heard, 0);
    }
};

KS_TEST_GUILESS_MAIN(TstBroadcast)
} // namespace KS_TEST_UNIT

#include "tst_broadcast.moc"
