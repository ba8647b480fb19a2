/*
 * Drives the updates settings section through its visible labels and buttons, with a fake server
 * behind the update service. Fixture points the service at that server through environment
 * overrides and gives it a temporary install folder, plus a runner that records processes instead
 * of starting them. A test sets the server's switches and speeds first, publishes the signer data
 * if it needs it, then opens the section, because opening it while the service is idle starts a
 * check. Results arrive asynchronously, so most steps poll the widgets with QTRY macros before
 * going on.
 */
#include "config/env.h"
#include "routes/update_server.h"
#include "settings/settings_page.h"
#include "shared/process_runner.h"
#include "support/shown_dialog.h"
#include "support/test_env.h"
#include "ui/overlay_sheet.h"
#include "ui/snack.h"
#include "updates/updates_area.h"
#include "updates/updates_section.h"
#include "updates_state/coder_tools_service.h"
#include "updates_state/signer_inspector.h"
#include "updates_state/update_service.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

// Keeps both kinds of start in one list, so a test can check what was launched and also that
// nothing else was. run() takes its spec by value, which keeps the coroutine independent of the
// caller's object.
class RecordingRunner : public ProcessRunner {
public:
    QCoro::Task<ProcessResult> run(ProcessSpec spec) override {
        started.push_back(spec);
        co_return ProcessResult{0, {}, {}};
    }
    void startDetached(const ProcessSpec& spec) override { started.push_back(spec); }
    std::vector<ProcessSpec> started;
};

// The section on screen over an update service pointed at the fake update server and an
// install in a temporary folder.
class Fixture {
public:
    Fixture() {
        // Tests insert their own switches after construction, so clearing here cannot undo them.
        server().switches.clear();
        Env::setOverride("KS_UPDATE_BASE_URL", m_env.standin().baseUrl());
        Env::setOverride("KS_UPDATE_PUBLIC_KEY", UpdateServer::publicKeyBase64());
        Env::setOverride("KS_UPDATE_PUBLISHER", UpdateServer::publisher());
        const QString running = m_dir.filePath(QStringLiteral("K/app/ks_chat.exe"));
        QDir().mkpath(QFileInfo(running).absolutePath());
        QFile program(running);
        QVERIFY(program.open(QIODevice::WriteOnly));
        // The content is only a marker: the file has to exist at the running path, but nothing
        // here executes it.
        program.write("running");
        program.close();
        service.setExecutablePath(running);
        service.setDownloadFolder(m_dir.filePath(QStringLiteral("Downloads")));
        service.setProcessRunner(runner);
        // Only the path is handed over here; the file appears when a test calls publishSigners().
        service.setSignerInspector(std::make_shared<FixtureSignerInspector>(m_dir.filePath("signers.json")));
    }
    ~Fixture() {
        // The section was given the service, the coder tools and a callback into this fixture, so
        // it goes before any member does. If open() was never called the pointer is null and the
        // delete does nothing.
        delete section;
        // The overrides are set through a static call and are not tied to this object, so they are
        // emptied here.
        for (const char* name : {"KS_UPDATE_BASE_URL", "KS_UPDATE_PUBLIC_KEY", "KS_UPDATE_PUBLISHER"})
            Env::setOverride(name, {});
    }
    UpdateServer& server() { return UpdateServer::of(m_env.standin()); }
    void publishSigners() {
        QFile f(m_dir.filePath("signers.json"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(server().signerFixture());
    }
    // Call it once per fixture, after the server is set up: the destructor deletes only the latest
    // section. The callback counts quit requests, so the test process keeps running.
    void open() {
        section = new UpdatesSection(service, coderTools, [this] { ++quits; });
        section->resize(900, 800);
        section->show();
    }

    // The text of the shown label of that name ("" when none is shown).
    QString text(const char* name) const {
        // Several labels can share a name; "statusTitle", for one, also occurs inside the code
        // intelligence part. The first visible match wins, and visibility needs a shown section,
        // so open() comes first.
        for (QLabel* label : section->findChildren<QLabel*>(QLatin1String(name)))
            if (label->isVisible())
                return label->text();
        return {};
    }
    // Returns null while no such button is shown, so wait for it or verify it before using the
    // result.
    QPushButton* button(const char* name) const {
        for (QPushButton* b : section->findChildren<QPushButton*>(QLatin1String(name)))
            if (b->isVisible())
                return b;
        return nullptr;
    }

    UpdateService service;
    CoderToolsService coderTools;
    // Shared with the service, so a test can read the recorded starts afterwards.
    std::shared_ptr<RecordingRunner> runner = std::make_shared<RecordingRunner>();
    UpdatesSection* section = nullptr;
    int quits = 0;

private:
    TestEnv m_env;
    QTemporaryDir m_dir;
};

} // namespace

class TstUpdatesSection : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Check, download with progress, install and restart, as a user goes through them.
    void wholeRoad() {
        Fixture f;
        f.publishSigners();
        // Slows the download enough to be observed. The size shown starts with "1." MB, so at 64
        // KiB a chunk that is about 16 chunks or more, and 15 ms apiece gives roughly a quarter of
        // a second in which polling can see the downloading state.
        f.server().chunkBytes = 64 * 1024;
        f.server().chunkDelayMs = 15;
        QCOMPARE(f.service.status(), UpdateStatus::idle);
        f.open();
        QCOMPARE(f.text("installedVersion"), QStringLiteral("0.7.28"));
        // Opening the section before any check ran starts one.
        QTRY_COMPARE_WITH_TIMEOUT(f.text("statusTitle"), QStringLiteral("Version 0.7.29 is available"),
                                  20000);
        // Only the start and the unit are compared, so the decimals may vary with the size of the
        // served file.
        QVERIFY(f.text("statusDetail").startsWith(QStringLiteral("Download size: 1.")));
        QVERIFY(f.text("statusDetail").endsWith(QStringLiteral(" MB")));

        QVERIFY(f.button("download"));
        f.button("download")->click();
        QTRY_COMPARE(f.service.status(), UpdateStatus::downloading);
        // While the download runs, "Check now" keeps its label and cannot be pressed.
        QCOMPARE(f.button("checkNow")->text(), QStringLiteral("Check now"));
        QVERIFY(!f.button("checkNow")->isEnabled());
        QVERIFY(f.section->findChild<QProgressBar*>(QStringLiteral("updateProgress")));
        QTRY_VERIFY(f.text("downloadPercent").endsWith(QLatin1Char('%')));

        QTRY_COMPARE_WITH_TIMEOUT(f.text("statusTitle"),
                                  QStringLiteral("Version 0.7.29 downloaded and verified"), 20000);
        QCOMPARE(f.text("downloadedPath"), f.service.downloadedPath().value_or(QString()));
        QVERIFY(f.button("checkNow")->isEnabled());
        QCOMPARE(f.button("install")->text(), QStringLiteral("Install 0.7.29"));

        f.button("install")->click();
        QTRY_COMPARE_WITH_TIMEOUT(f.text("statusTitle"), QStringLiteral("Version 0.7.29 is installed"),
                                  20000);
        QCOMPARE(f.text("statusDetail"), QStringLiteral("Restart Kestrova to start using it."));

        f.button("restartNow")->click();
        QTRY_COMPARE(f.quits, 1);
        // Exactly one start: the runner records run() as well, so this also shows that the install
        // launched nothing through it.
        QCOMPARE(f.runner->started.size(), size_t(1));
        QVERIFY(f.runner->started[0].program.endsWith(QStringLiteral("/versions/0.7.29/app/ks_chat.exe")));
    }

    void failureTitles_data() {
        QTest::addColumn<QString>("switchName");
        QTest::addColumn<int>("steps"); // 1 check, 2 and download, 3 and install
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("detailStart");
        // Each switch lets the earlier stages pass and breaks the last one run. "wrong-digest"
        // with 2 steps checks successfully, fails in the download and never reaches the install.
        QTest::newRow("check") << "short-digest" << 1 << "Couldn't check for updates"
                               << "The update information was incomplete";
        QTest::newRow("download") << "wrong-digest" << 2 << "Couldn't download the update"
                                  << "The downloaded file did not match its expected checksum";
        QTest::newRow("install") << "tiny-exe" << 3 << "Couldn't install the update"
                                 << "The update could not be installed, so nothing was changed";
    }
    void failureTitles() {
        QFETCH(QString, switchName);
        QFETCH(int, steps);
        QFETCH(QString, title);
        QFETCH(QString, detailStart);
        Fixture f;
        f.server().switches.insert(switchName);
        // Published after the switch is inserted, so the signer data is produced with the switch
        // already in place.
        f.publishSigners();
        await(f.service.check());
        if (steps >= 2)
            await(f.service.download());
        if (steps >= 3)
            await(f.service.install());
        QCOMPARE(f.service.status(), UpdateStatus::failed);
        // Opening the section in any state but idle only shows that state.
        int changes = 0;
        // Connected before open(), so a change made while the section is being built is counted
        // too.
        QObject::connect(&f.service, &UpdateService::changed, &f.service, [&] { ++changes; });
        f.open();
        QCOMPARE(f.text("statusTitle"), title);
        QVERIFY2(f.text("statusDetail").startsWith(detailStart), qPrintable(f.text("statusDetail")));
        // Runs the event loop once, so that a check queued by opening the section would show up in
        // the count.
        QTest::qWait(0);
        QCOMPARE(changes, 0);
        QCOMPARE(f.service.status(), UpdateStatus::failed);
    }

    // Code intelligence from the section: consent, the progress sheet, and the outcome.
    void addCodeIntelligence_data() {
        // The object name of the dialog button to press.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("switchName");
        QTest::addColumn<bool>("installed");
        QTest::newRow("added") << "confirmYes"
                               << "" << true;
        QTest::newRow("declined") << "confirmNo"
                                  << "" << false;
        QTest::newRow("tampered client") << "confirmYes"
                                         << "lsp-wrong-digest" << false;
    }
    void addCodeIntelligence() {
        QFETCH(QString, answer);
        QFETCH(QString, switchName);
        QFETCH(bool, installed);
        Fixture f;
        if (!switchName.isEmpty())
            f.server().switches.insert(switchName);
        f.open();
        QTRY_VERIFY(f.button("addCoderTools"));
        f.button("addCoderTools")->click();
        QPushButton* reply = nullptr;
        // Each poll runs the lambda again and stores its result, so once the macro passes, reply
        // holds the button. Until the dialog is shown the lambda yields null and polling
        // continues.
        QTRY_VERIFY((reply = [&]() -> QPushButton* {
            QDialog* dialog = shownDialog(QStringLiteral("confirmDialog"));
            return dialog ? dialog->findChild<QPushButton*>(answer) : nullptr;
        }()));
        QCOMPARE(reply->parentWidget()->findChild<QLabel*>(QStringLiteral("confirmTitle"))->text(),
                 QStringLiteral("Add code intelligence"));
        const QList<QLabel*> texts =
            reply->parentWidget()->findChildren<QLabel*>(QStringLiteral("confirmText"));
        // The last paragraph must be in smaller type than the second, which needs at least three:
        // with two, both sides would be the same label. fontInfo() gives the size really used,
        // even for a font set in points.
        QVERIFY(texts.last()->fontInfo().pixelSize() < texts[1]->fontInfo().pixelSize());
        // A click beside the question is no answer.
        auto* scrim = qobject_cast<OverlaySheet*>(reply->parentWidget()->parentWidget());
        QVERIFY(scrim);
        QTest::mouseClick(scrim, Qt::LeftButton, {}, QPoint(3, 3));
        QCoreApplication::processEvents();
        QVERIFY(reply->isVisible());
        reply->click();
        if (installed) {
            // Searches inside the "coderTools" widget only, since text("statusTitle") could return
            // the update status instead.
            const auto coderTitle = [&] {
                for (QLabel* l : f.section->findChild<QWidget*>(QStringLiteral("coderTools"))
                                     ->findChildren<QLabel*>(QStringLiteral("statusTitle")))
                    if (l->isVisible())
                        return l->text();
                return QString();
            };
            QTRY_COMPARE_WITH_TIMEOUT(coderTitle(), QStringLiteral("Installed"), 20000);
            QCOMPARE(await(f.coderTools.check()), CoderToolsState::ready);
        } else {
            // Declining and a failed digest end the same way: the same message, nothing installed,
            // and the button enabled again for another try.
            QTRY_COMPARE_WITH_TIMEOUT(Snack::lastText(), QStringLiteral("Code intelligence was not set up."),
                                      20000);
            QCOMPARE(await(f.coderTools.check()), CoderToolsState::notInstalled);
            QTRY_VERIFY(f.button("addCoderTools") && f.button("addCoderTools")->isEnabled());
        }
    }

    // The settings screen shows the section once the shell made the update area.
    void reachableFromSettings() {
        TestEnv env;
        {
            // The inner scope destroys this page before the area exists; the second page is
            // created while the area is alive.
            SettingsPage page({}, QString());
            page.select(SettingsPage::Section::Updates);
            QCOMPARE(page.body()->objectName(), QStringLiteral("sectionPlaceholder"));
        }
        UpdatesArea area([] {});
        SettingsPage page({}, QString());
        page.select(SettingsPage::Section::Updates);
        QVERIFY(qobject_cast<UpdatesSection*>(page.body()));
    }
};

KS_TEST_MAIN(TstUpdatesSection)
} // namespace KS_TEST_UNIT

#include "tst_updates_section.moc"
