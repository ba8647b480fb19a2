// The host file views meet the chat: a row dragged from the browser lands in the composer as
// a reference, and the default project's folder tab follows the chat's pinned folder both ways.
#include "chat/chat_input_field.h"
#include "chat/chat_pinned_folder.h"
#include "chat/chat_widget.h"
#include "chat_screen_host.h"
#include "project/host_file_browser.h"
#include "project/host_repos_tab.h"
#include "project_state/pinned_folder.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QtTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
// Creates an empty file. The parent directories are made first because opening a QFile does not
// create them, so "/shop/src/main.py" leaves both shop and src behind.
void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}
} // namespace

class TstChatHostFiles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The drag is played with two hand-made events sent straight to the composer, so no mouse or
    // running drag loop is needed.
    void rowDroppedOnTheComposerBecomesAReference() {
        TestEnv env;
        QTemporaryDir dir;
        touch(dir.path() + "/shop/src/main.py");
        ChatScreenHost host;
        auto* window = new ChatWidget(host.deps(), QStringLiteral("user"), false, &host);
        host.show();
        ChatInputField* composer = window->composer();

        // With shop as the root, the one expected row is its direct child src; main.py lies a
        // level deeper and must not be listed.
        HostFileBrowser::Inputs in;
        in.root = dir.path() + "/shop";
        in.compact = true;
        HostFileBrowser browser(in, QString(), nullptr);
        // The listing is polled because it need not be there right after construction, and taking
        // entries()[0] below is valid only once a row exists.
        QTRY_COMPARE(browser.entries().size(), size_t(1));
        // The test owns the mime data and the events hold only a plain pointer to it, so it has to
        // outlive both of them.
        std::unique_ptr<QMimeData> data(browser.referenceData(browser.entries()[0]));

        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(composer, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(composer, &drop);
        const QList<ProjectContextRef> refs = host.chat->getStateRepo()->contextRefs;
        QCOMPARE(refs.size(), 1);
        QCOMPARE(refs[0].type, "FOLDER");
        QCOMPARE(refs[0].id, dir.path() + "/shop/src");
        QCOMPARE(refs[0].title, "src");
    }

    void folderTabFollowsThePinnedFolder() {
        TestEnv env;
        QTemporaryDir dir;
        touch(dir.path() + "/work/sub/a.txt");
        ChatScreenHost host;
        // The tab is given this object and not the chat itself, so pin changes in either direction
        // have to pass through it.
        PinnedFolder* pinned = chatPinnedFolder(host.chat, &host);
        HostReposTab tab(false, true, QString(), pinned);
        // Nothing is pinned yet, so the tab has no browser and returns null.
        QVERIFY(!tab.browser());

        host.chat->setPinnedHostPath(dir.path() + "/work");
        QVERIFY(tab.browser());
        QCOMPARE(tab.browser()->inputs().root, dir.path() + "/work");
        QTRY_COMPARE(tab.browser()->entries().size(), size_t(1));

        QMenu* menu = tab.browser()->showRowMenu(tab.browser()->entries()[0], QPoint(5, 5));
        // The action is found by its data and not its label, so the menu wording can change
        // without touching this test.
        for (QAction* a : menu->actions())
            if (a->data().toString() == "set_workspace")
                a->trigger();
        // Triggering the action moves the pin from work to work/sub, and the tab follows in the
        // same call. The browser is fetched from the tab for each check, so nothing here depends
        // on the widget staying the same one.
        QCOMPARE(host.chat->pinnedHostPath().value_or(""), dir.path() + "/work/sub");
        QCOMPARE(tab.browser()->inputs().root, dir.path() + "/work/sub");

        host.chat->setPinnedHostPath(std::nullopt);
        QVERIFY(!tab.browser());
    }
};

KS_TEST_MAIN(TstChatHostFiles)
} // namespace KS_TEST_UNIT

#include "tst_chat_host_files.moc"
