/*
 * Checks the state holders behind the home screen without any widgets: the canvas history, the
 * home cubit and the file opener. The cubits are called directly while a signal spy counts their
 * state changes, so each test pins down both the resulting state and how often listeners are told.
 * The file opener is a single shared instance whose signal comes later, so its test has to run the
 * event loop.
 */
#include "home_state/canvas_cubit.h"
#include "home_state/home_cubit.h"
#include "home_state/workspace_file_opener.h"
#include "support/test_env.h"

#include <QSignalSpy>
#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

class TstHomeState : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void canvasKeepsTheNewestTwenty() {
        CanvasCubit canvas;
        QSignalSpy changes(&canvas, &CubitBase::stateChanged);
        for (int i = 1; i <= 25; ++i)
            canvas.push(Json{{"n", i}});
        QCOMPARE(changes.size(), 25);
        const auto& entries = canvas.state().entries;
        QCOMPARE(int(entries.size()), 20);
        QCOMPARE(entries.front().payload["n"].get<int>(), 25);
        // 25 pushes with room for 20 leave payloads 25 down to 6; 1 to 5 were dropped.
        QCOMPARE(entries.back().payload["n"].get<int>(), 6);
        QVERIFY(entries.front().pushedAt.isValid());
        QVERIFY(canvas.state().visible);
    }

    void canvasClear() {
        CanvasCubit canvas;
        QSignalSpy changes(&canvas, &CubitBase::stateChanged);
        canvas.clear(); // already empty and hidden
        QCOMPARE(changes.size(), 0);
        canvas.push(Json::object());
        canvas.push(Json::object()); // the same payload still counts
        QCOMPARE(changes.size(), 2);
        canvas.clear();
        QCOMPARE(changes.size(), 3);
        QVERIFY(canvas.state().entries.empty());
        QVERIFY(!canvas.state().visible);
        canvas.clear();
        QCOMPARE(changes.size(), 3);
    }

    // Every operation emits, also when nothing changed, so listeners always rebuild.
    void homeOperationsAlwaysEmit() {
        auto repository = std::make_shared<HomeRepository>(HomeStateConfig::Home);
        HomeCubit home(repository);
        QSignalSpy changes(&home, &CubitBase::stateChanged);
        home.setActiveProject(QStringLiteral("p1"), QStringLiteral("Kite"));
        QCOMPARE(home.state().activeProjectId(), std::optional<QString>("p1"));
        QCOMPARE(home.state().activeProjectName(), std::optional<QString>("Kite"));
        home.setActiveProject(std::nullopt, std::nullopt);
        // The cubit writes through to the repository it shares with the test, and an absent value
        // clears both fields there.
        QVERIFY(!repository->activeProjectId && !repository->activeProjectName);
        home.selectAgent(QStringLiteral("coder"));
        home.chatWindow();
        home.reloadState();
        await(home.initHome());
        // Six calls since the spy was made, one signal for each, including the ones that left the
        // project as it was.
        QCOMPARE(changes.size(), 6);
        QCOMPARE(home.state().repository, repository);
        QCOMPARE(toText(repository->stateConfig), QStringLiteral("HomeStateConfig.HOME"));
    }

    // A path reaches listeners after the sender's step; nobody listening loses it.
    void fileOpenerDeliversLater() {
        TestEnv env;
        auto& opener = WorkspaceFileOpener::instance();
        opener.open(QStringLiteral("/lost.txt"));
        // Lets the first path go out while nobody listens. Left pending, it could still reach the
        // spies made below and spoil their counts.
        QCoreApplication::processEvents();
        QSignalSpy first(&opener, &WorkspaceFileOpener::onOpen);
        QSignalSpy second(&opener, &WorkspaceFileOpener::onOpen);
        opener.open(QStringLiteral("/src/a.cpp"));
        QCOMPARE(first.size(), 0);
        QTRY_COMPARE(first.size(), 1);
        // Needs no wait of its own: one emission reaches both listeners.
        QCOMPARE(second.size(), 1);
        QCOMPARE(first.front().front().toString(), QStringLiteral("/src/a.cpp"));
    }
};

KS_TEST_GUILESS_MAIN(TstHomeState)
} // namespace KS_TEST_UNIT

#include "tst_home_state.moc"
