#include "agents_state/agents_cubit.h"
#include "api/backend_session.h"
#include "auth/auth_cubit.h"
#include "auth/auth_repository.h"
#include "auth/desktop_google_auth_service.h"
#include "chat/chat_agents_panel.h"
#include "chat/chat_surface_panel.h"
#include "chat/chat_widget.h"
#include "chat/floating_chat_input.h"
#include "chat_history_state/chat_history_cubit.h"
#include "chat_state/chat_cubit.h"
#include "home_state/canvas_cubit.h"
#include "home_state/home_cubit.h"
#include "home_state/notes_cubit.h"
#include "main/home_widget.h"
#include "main/main_window.h"
#include "main/my_app.h"
#include "main/sign_in_gate.h"
#include "main/title_bar.h"
#include "main/user_session.h"
#include "onboarding/engine_setup_gate.h"
#include "onboarding/llm_provider_gate.h"
#include "routes/identity_standin.h"
#include "services/mcp_server_service.h"
#include "services/project_ui_callback_server.h"
#include "services/window_manager.h"
#include "settings/settings_page.h"
#include "settings_state/settings_cubit.h"
#include "shared/debug_log.h"
#include "shared/desktop_bridge_settings.h"
#include "shared/http/http_call.h"
#include "shared/settings_opener.h"
#include "support/fake_browser.h"
#include "support/test_env.h"
#include "theme/app_theme.h"
#include "theme/system_appearance.h"
#include "theme/theme_cubit.h"
#include "ui/icon_button.h"
#include "ui/provider_set.h"

#include <QNetworkAccessManager>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

AuthAuthenticated signedIn(const QString& uid, const QString& token = QStringLiteral("id-token")) {
    AuthUser user;
    user.uid = uid;
    user.idToken = token;
    return AuthAuthenticated{user};
}

int failedHandOvers() {
    int n = 0;
    for (const QString& line : DebugLog::captured())
        n += line.startsWith(QLatin1String("Error setting API token: ")) ? 1 : 0;
    return n;
}

// A hand-over of the token to the user's backend session ended since `failedBefore` was
// counted: either the token arrived, or its failure was logged (a holder without a stored
// session cannot refresh).
bool handedOver(UserSession* session, int failedBefore) {
    return (session && session->backend().token() == std::optional<QString>("id-token")) ||
           failedHandOvers() > failedBefore;
}

// A bridge manager that takes every setting and does nothing.
class QuietBridge : public DesktopBridgeSettings {
public:
    QCoro::Task<void> setDesktopCapabilities(bool, bool, bool) override { co_return; }
    QCoro::Task<void> setSandboxMode(QString) override { co_return; }
};

// The root view in a shown main window, as start-up leaves it.
struct Fixture {
    // With the stand-in started first, the sign-in and the backend requests of the app go to it.
    explicit Fixture(bool withStandin = false) {
        if (withStandin)
            env.standin();
        DebugLog::startCapture();
        AppTheme::resetForTests();
        WindowManager& windows = env.services().get<WindowManager>();
        windows.setWindowFactory([] { return new MainWindow(); });
        await(windows.waitUntilReadyToShow(WindowOptions{}));
        window = qobject_cast<MainWindow*>(windows.window());
        app = new MyApp(window);
        window->setContent(app);
        window->show();
    }
    ~Fixture() { DebugLog::stopCapture(); }

    AuthCubit* auth() const { return lookup<AuthCubit>(app); }
    UserSession* session() const { return app->gate()->session(); }
    QWidget* signInView() const { return app->findChild<QWidget*>("signInView"); }
    QWidget* home() const { return app->findChild<QWidget*>("homeWidget"); }
    QColor windowColour() const { return QGuiApplication::palette().color(QPalette::Window); }

    TestEnv env;
    MainWindow* window = nullptr;
    MyApp* app = nullptr;
};

} // namespace

class TstRootView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstFrameCreatesOnlyAuthAndTheme() {
        Fixture f;
        ProviderSet* p = f.app->providers();
        QVERIFY(p->hasCreated<AuthCubit>());
        QVERIFY(p->hasCreated<ThemeCubit>());
        QVERIFY(!p->hasCreated<SettingsCubit>());
        QVERIFY(!f.session()); // nobody signed in: no user holders at all
        QVERIFY(ProjectUiCallbackServer::instance().hasTokenProvider());
        QVERIFY(f.signInView());
        QVERIFY(!f.home());
    }

    void gateFollowsSignInAndSignOut() {
        Fixture f;
        QVERIFY(f.window->titleBar()->settingsButton()->isHidden());
        f.auth()->emitState(signedIn("u1"));
        QVERIFY(f.app->gate()->showsGateChain());
        QTRY_VERIFY(f.home());
        QTRY_VERIFY(!f.signInView());
        // The home view started the home state, and each gate had its one turn.
        QVERIFY(f.session());
        QTRY_VERIFY(f.session()->hasCreated<HomeCubit>());
        OnboardingMarks* marks = f.session()->holder<OnboardingMarks>();
        QTRY_VERIFY(marks->providerGateActed && marks->engineGateActed);
        QTRY_VERIFY(handedOver(f.session(), 0));
        const QPointer<UserSession> session = f.session();
        // The home's menu and project switcher head the window's own title bar.
        QTRY_VERIFY(f.window->titleBar()->leading());
        QVERIFY(f.window->titleBar()->leading()->findChild<QWidget*>(QStringLiteral("projectSwitcher")));
        QVERIFY(!f.window->titleBar()->settingsButton()->isHidden());

        f.auth()->emitState(AuthUnauthenticated{});
        QVERIFY(!f.app->gate()->showsGateChain());
        QTRY_VERIFY(f.signInView());
        QTRY_VERIFY(!f.home());
        QTRY_VERIFY(!f.window->titleBar()->leading());
        // Signed out, nothing could take the settings gear: it is not offered.
        QVERIFY(f.window->titleBar()->settingsButton()->isHidden());
        // The user's session and its holders go with the pages.
        QVERIFY(!f.session());
        QTRY_VERIFY(!session);
    }

    // A sign-in whose token expires within the refresh margin: the home's first backend
    // requests wait for the refresh, and none goes out with the sign-in's token.
    void firstRequestsWaitForTheRefreshOfAShortLivedToken() {
        Fixture f(true);
        BackendStandin& standin = f.env.standin();
        IdentityStandin& identity = standin.store<IdentityStandin>();
        identity.expiresIn = QStringLiteral("299");
        // The refresh brings a token good for an hour.
        connect(&standin, &BackendStandin::requestLogged, &standin, [&identity](const HttpRequest& r) {
            if (r.path().startsWith(QLatin1String("/securetoken/")))
                identity.expiresIn = QStringLiteral("3600");
        });
        FakeBrowser browser;
        f.auth()->repository()->authService()->setListenerPort(0);
        QTRY_VERIFY(f.signInView());
        QString firstToken;
        connect(f.auth(), &CubitBase::stateChanged, f.app, [&firstToken, &f] {
            const std::optional<AuthUser> user = f.auth()->currentUser();
            if (user && firstToken.isEmpty())
                firstToken = user->idToken.value_or(QString());
        });
        f.auth()->signInWithGoogle();
        QTRY_VERIFY(f.home());
        const auto isBackend = [](const HttpRequest& r) {
            return r.path().startsWith(QLatin1String("/api/"));
        };
        const auto backendRequests = [&] {
            const QList<HttpRequest>& log = standin.requests();
            return std::count_if(log.cbegin(), log.cend(), isBackend);
        };
        QTRY_VERIFY(backendRequests() >= 3);

        const QList<HttpRequest>& log = standin.requests();
        const auto firstOf = [&log](const auto& test) {
            return std::find_if(log.cbegin(), log.cend(), test) - log.cbegin();
        };
        const auto signIn = firstOf([](const HttpRequest& r) { return r.path().endsWith(":signInWithIdp"); });
        const auto refresh =
            firstOf([](const HttpRequest& r) { return r.path().startsWith(QLatin1String("/securetoken/")); });
        QVERIFY(signIn < refresh && refresh < log.size());
        QVERIFY2(firstOf(isBackend) > refresh, qPrintable(log.at(firstOf(isBackend)).path()));
        const QByteArray signInToken = "Bearer " + firstToken.toUtf8();
        QVERIFY(!firstToken.isEmpty());
        for (const HttpRequest& r : log)
            QVERIFY2(!isBackend(r) || r.header("Authorization") != signInToken, qPrintable(r.path()));
    }

    void gatesActOncePerUserInARun_data() {
        QTest::addColumn<QStringList>("users");
        QTest::addColumn<int>("turns");
        QTest::newRow("the same user again") << QStringList{"u1", "u1"} << 1;
        QTest::newRow("another user") << QStringList{"u1", "u2"} << 2;
        QTest::newRow("back to the first user") << QStringList{"u1", "u2", "u1"} << 2;
    }

    // The gates remember each user for the whole run: a user who signs out and in again is not
    // asked again (a "Later" stands), while another user gets the gates' turn of their own.
    void gatesActOncePerUserInARun() {
        QFETCH(QStringList, users);
        QFETCH(int, turns);
        Fixture f;
        // No backend answers here: each turn of the provider gate logs that it could not check.
        const auto asked = [] {
            return DebugLog::captured().filter(QStringLiteral("[LlmProviderGate]")).size();
        };
        for (int i = 0; i < users.size(); ++i) {
            const QString& uid = users[i];
            f.auth()->emitState(signedIn(uid));
            QCOMPARE(f.session()->uid(), uid);
            // The gates are built with the sign-in: for a user they already had their turn
            // with, they find it marked and do not act again.
            OnboardingMarks* marks = f.session()->holder<OnboardingMarks>();
            const bool seen = users.indexOf(uid) < i;
            QCOMPARE(marks->providerGateActed, seen);
            QCOMPARE(marks->engineGateActed, seen);
            QTRY_VERIFY(f.home());
            QTRY_VERIFY(marks->providerGateActed && marks->engineGateActed);
            QTRY_COMPARE(asked(), int(QSet<QString>(users.cbegin(), users.cbegin() + i + 1).size()));
            f.auth()->emitState(AuthUnauthenticated{});
            QTRY_VERIFY(f.signInView());
        }
        QCOMPARE(asked(), turns);
    }

    // The home body docks the chat panel at its right edge (inside the body's inset and its
    // box's border); the selected rail icon
    // collapses it to its rail and opens it again, the other one opens it on its tab.
    void homeDocksTheChatPanel() {
        Fixture f;
        f.auth()->emitState(signedIn("u1"));
        QTRY_VERIFY(f.home() && f.home()->findChild<ChatAgentsPanel*>());
        auto* panel = f.home()->findChild<ChatAgentsPanel*>();
        QTRY_VERIFY(panel->isVisible());
        QTRY_COMPARE(panel->mapTo(f.home(), QPoint(panel->width(), 0)).x(), f.home()->width() - 6 - 1);
        QVERIFY(panel->chatSurface()->chatWindow());

        QTest::mouseClick(panel->railIcon(ChatAgentsPanel::ChatTab), Qt::LeftButton);
        QVERIFY(panel->content()->isHidden());
        QTest::mouseClick(panel->railIcon(ChatAgentsPanel::ChatTab), Qt::LeftButton);
        QVERIFY(!panel->content()->isHidden());
        QTest::mouseClick(panel->railIcon(ChatAgentsPanel::ChatTab), Qt::LeftButton);
        QTest::mouseClick(panel->railIcon(ChatAgentsPanel::HistoryTab), Qt::LeftButton);
        QVERIFY(!panel->content()->isHidden());
        QVERIFY(panel->historySurface()->isVisible());
    }

    // The chat holder brings the holders it leans on; all three chat holders are gone with
    // the previous user's session on a sign-out, and the next sign-in starts from nothing.
    void chatHoldersComeLazilyAndResetOnSignOut() {
        Fixture f;
        f.auth()->emitState(signedIn("u1"));
        UserSession* s = f.session();
        QVERIFY(s);
        QPointer<ChatCubit> chat = s->holder<ChatCubit>();
        QVERIFY(chat);
        QVERIFY(f.app->providers()->hasCreated<SettingsCubit>() && s->hasCreated<HomeCubit>() &&
                s->hasCreated<AgentsCubit>() && s->hasCreated<CanvasCubit>());
        QVERIFY(!s->hasCreated<ChatHistoryCubit>());
        // Screens below the gate find the session's holders.
        QWidget* home = f.app->gate()->page()->findChild<QWidget*>("homeWidget");
        QVERIFY(home);
        QCOMPARE(lookup<ChatCubit>(home), chat.data());
        QPointer<AgentsCubit> agents = s->holder<AgentsCubit>();
        QPointer<ChatHistoryCubit> history = s->holder<ChatHistoryCubit>();
        chat->setSelectedAgent(QStringLiteral("code-agent"));
        chat->setPinnedHostPath(QStringLiteral("/home/u1/secret"));
        AgentInfo code;
        code.agentName = QStringLiteral("code-agent");
        agents->selectAgent(code, nullptr);
        history->repository()->stateConfig = EditorStateConfig::Home;

        f.auth()->emitState(AuthUnauthenticated{});
        // Closed at once (late results write nothing), destroyed with the session.
        QVERIFY(chat->isClosed() && agents->isClosed() && history->isClosed());
        QTRY_VERIFY(!chat && !agents && !history);

        f.auth()->emitState(signedIn("u1"));
        UserSession* next = f.session();
        QVERIFY(next && next != s);
        QCOMPARE(next->holder<ChatCubit>()->getStateRepo()->selectedAgentName, std::nullopt);
        QCOMPARE(next->holder<ChatCubit>()->pinnedHostPath(), std::nullopt);
        QVERIFY(std::holds_alternative<AgentsInitial>(next->holder<AgentsCubit>()->state()));
        QCOMPARE(next->holder<ChatHistoryCubit>()->repository()->stateConfig, EditorStateConfig::Loading);
    }

    void themeStateRebuildsShell() {
        Fixture f;
        QCOMPARE(f.windowColour(), AppTheme::darkBg());
        f.auth()->emitState(signedIn("u1"));
        QTRY_VERIFY(handedOver(f.session(), 0));

        ThemeCubit* theme = lookup<ThemeCubit>(f.app);
        theme->setVariant("rose");
        QCOMPARE(f.windowColour(), QColor("#1B1216"));
        // Each rebuild runs the gate again, which hands the token over once more.
        QTRY_VERIFY(handedOver(f.session(), 1));
        const int failed = failedHandOvers();
        f.session()->backend().setToken(QStringLiteral("stale"));
        theme->setTheme(ThemeMode::Light);
        QCOMPARE(f.windowColour(), QColor("#FCF4F7"));
        QTRY_VERIFY(handedOver(f.session(), failed));

        theme->setTheme(ThemeMode::System);
        SystemAppearance::instance().setDark(true);
        QCOMPARE(f.windowColour(), QColor("#1B1216"));
        SystemAppearance::instance().setDark(false);
        QCOMPARE(f.windowColour(), QColor("#FCF4F7"));
    }

    // One account never sees or continues another's work.
    void userDataResetsOnAccountChange_data() {
        QTest::addColumn<QString>("next"); // what follows u1's session
        QTest::addColumn<bool>("reset");
        QTest::newRow("sign-out") << "signed-out" << true;
        QTest::newRow("another user") << "u2" << true;
        QTest::newRow("token refresh of the same user") << "u1" << false;
    }
    void userDataResetsOnAccountChange() {
        QFETCH(QString, next);
        QFETCH(bool, reset);
        Fixture f;
        f.auth()->emitState(signedIn("u1"));
        QPointer<CanvasCubit> canvas = f.session()->holder<CanvasCubit>();
        QPointer<HomeCubit> home = f.session()->holder<HomeCubit>();
        canvas->push(Json{{"kind", "chart"}});
        home->setActiveProject("p1", QString("Apollo"));
        const QPointer<BackendSession> backend = &f.session()->backend();
        backend->setToken("token-of-u1");

        if (next == QLatin1String("signed-out"))
            f.auth()->emitState(AuthUnauthenticated{});
        else
            f.auth()->emitState(signedIn(next, "refreshed"));

        // The previous user's token is gone with their backend session (the next user's own
        // may already have arrived in a session of their own).
        if (reset) {
            QVERIFY(!backend || !backend->token());
            if (UserSession* now = f.session())
                QVERIFY(now->backend().token() != std::optional<QString>("token-of-u1"));
        } else {
            QCOMPARE(&f.session()->backend(), backend.data());
            QVERIFY(backend->token().has_value());
        }
        if (!reset) {
            // The same user keeps the session: screens keep finding the same objects, data
            // and all.
            QCOMPARE(f.session()->holder<CanvasCubit>(), canvas.data());
            QCOMPARE(f.session()->holder<HomeCubit>(), home.data());
            QVERIFY(!canvas->state().entries.empty());
            QVERIFY(canvas->state().visible);
            QVERIFY(home->state().activeProjectId().has_value());
            return;
        }
        // The previous user's holders go; whoever comes next starts with empty ones.
        QTRY_VERIFY(!canvas && !home);
        if (UserSession* next = f.session()) {
            QVERIFY(next->holder<CanvasCubit>()->state().entries.empty());
            QVERIFY(!next->holder<CanvasCubit>()->state().visible);
            QVERIFY(!next->holder<HomeCubit>()->state().activeProjectId().has_value());
        }
    }

    // The user's holders come from one table: each is made once on first use, provided to
    // the screens with the user's backend session, and closed with the session.
    void sessionHoldersComeFromOneTable() {
        TestEnv env;
        UserSession session(QStringLiteral("u1"), nullptr, {});
        QVERIFY(!session.hasCreated<NotesCubit>());
        QWidget page;
        session.provideTo(&page);
        auto* screen = new QWidget(&page);
        NotesCubit* notes = lookup<NotesCubit>(screen);
        QVERIFY(notes);
        QCOMPARE(session.holder<NotesCubit>(), notes);
        QVERIFY(session.hasCreated<NotesCubit>());
        QCOMPARE(lookup<BackendSession>(screen), &session.backend());
        // Another area registers its holder with one call and finds it the same way.
        session.registerHolder<CanvasCubit>([](UserSession& u) { return new CanvasCubit(&u); });
        session.provideTo(&page);
        QCOMPARE(lookup<CanvasCubit>(screen), session.holder<CanvasCubit>());
        session.end();
        QVERIFY(notes->isClosed());
        QVERIFY(session.holder<CanvasCubit>()->isClosed());
        QVERIFY(session.backend().hasEnded());
    }

    // The backend keeps a copy of the canvas choice: the signed-in user's session sends each
    // change, and an ended session sends nothing more.
    void canvasChoiceGoesThroughTheUsersSession() {
        TestEnv env;
        BackendStandin& standin = env.standin();
        QuietBridge bridge;
        SettingsCubit settings(bridge, nullptr);
        UserSession session(QStringLiteral("u1"), nullptr, [&settings] { return &settings; });
        session.backend().setTokenSource([]() -> QCoro::Task<QString> { co_return QStringLiteral("tok"); });
        await(settings.toggleUiCanvas());
        QTRY_COMPARE(standin.requestsTo("PATCH", QStringLiteral("/api/v1/chat/preferences")).size(), 1);
        QCOMPARE(standin.lastRequest()->header("Authorization"), QByteArray("Bearer tok"));
        session.end();
        await(settings.toggleUiCanvas());
        QCoreApplication::processEvents();
        QCOMPARE(standin.requestsTo("PATCH", QStringLiteral("/api/v1/chat/preferences")).size(), 1);
    }

    void bridgeTokenAndStatusRoutes() {
        TestEnv env;
        await(ProjectUiCallbackServer::instance().start());
        const QString base =
            QStringLiteral("http://127.0.0.1:%1").arg(ProjectUiCallbackServer::instance().port());
        QNetworkAccessManager nam;
        auto call = [&](QByteArray method, const char* path, QByteArray body = {}) {
            return await(HttpCall::send(&nam, method, QUrl(base + QLatin1String(path)), {}, body));
        };

        HttpReply r = call("GET", "/bridge-token");
        QCOMPARE(r.status, 404);
        QCOMPARE(r.body, QByteArray(R"({"error":"No token provider"})"));
        r = call("POST", "/bridge-status", R"({"connected":true})");
        QCOMPARE(r.body, QByteArray(R"({"error":"No bridge status handler"})"));

        WindowManager& windows = env.services().get<WindowManager>();
        windows.setWindowFactory([] { return new MainWindow(); });
        await(windows.waitUntilReadyToShow(WindowOptions{}));
        auto* window = qobject_cast<MainWindow*>(windows.window());
        window->setContent(new MyApp(window));
        r = call("GET", "/bridge-token");
        QCOMPARE(r.status, 404);
        QCOMPARE(r.body, QByteArray(R"({"error":"Not signed in"})"));
        r = call("POST", "/bridge-status", R"({"connected":true})");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray(R"({"ok":true})"));
        QVERIFY(McpServerService::instance().isReverseConnected());
        r = call("POST", "/bridge-status", R"({"connected":"yes"})");
        QCOMPARE(r.status, 200);
        QVERIFY(!McpServerService::instance().isReverseConnected());
        r = call("POST", "/bridge-status", "{not json");
        QCOMPARE(r.status, 400);
        const QString badStatus = QStringLiteral("{\"error\":\"Bad bridge status: ");
        QVERIFY(r.text().startsWith(badStatus));
        r = call("GET", "/projects-unknown");
        QCOMPARE(r.status, 404);
        QCOMPARE(r.body, QByteArray(R"({"error":"Not found"})"));
    }

    // Settings open in place of the home body from the title bar, and as a page of its own
    // from the chat's "Add an AI provider" button; leaving either returns to the home.
    void settingsOpenInTheBodyAndAsAPage() {
        Fixture f;
        f.auth()->emitState(signedIn("u1"));
        QTRY_VERIFY(f.home() && !f.signInView());
        auto* home = static_cast<HomeWidget*>(f.home());
        // The gear is offered once the home, placed in the window, has taken the title bar.
        QTRY_VERIFY(f.window->titleBar()->settingsButton()->isVisible());
        QTest::mouseClick(f.window->titleBar()->settingsButton(), Qt::LeftButton);
        QVERIFY(home->settingsView());
        auto* inBody = static_cast<SettingsPage*>(home->settingsView());
        QCOMPARE(inBody->section(), SettingsPage::Section::Appearance);
        QVERIFY(inBody->isVisible());
        QTest::mouseClick(inBody->findChild<QPushButton*>(QStringLiteral("settingsBack")), Qt::LeftButton);
        QTRY_VERIFY(!home->settingsView());

        lookup<SettingsOpener>(f.app)->open(QStringLiteral("providers"));
        QPointer<SettingsPage> page = f.app->findChild<SettingsPage*>();
        QVERIFY(page && page->isVisible());
        QCOMPARE(page->section(), SettingsPage::Section::Providers);
        QCOMPARE(page->geometry(), f.app->rect());
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("settingsBack")), Qt::LeftButton);
        QTRY_VERIFY(!page);
        QVERIFY(f.home()->isVisible());
    }

    void settingsAskTheBackendOfTheSignedInUser_data() {
        QTest::addColumn<QString>("opener");
        QTest::newRow("title bar") << QStringLiteral("title bar");
        QTest::newRow("chat's provider button") << QStringLiteral("chat");
        QTest::newRow("provider gate") << QStringLiteral("gate");
    }

    // However the settings screen is opened, it goes through the signed-in user's backend
    // session: the code index's embedding model is read from the backend, not shown offline.
    void settingsAskTheBackendOfTheSignedInUser() {
        QFETCH(QString, opener);
        Fixture f(true);
        FakeBrowser browser;
        f.auth()->repository()->authService()->setListenerPort(0);
        QTRY_VERIFY(f.signInView());
        f.auth()->signInWithGoogle();
        QTRY_VERIFY(f.home());
        auto* home = static_cast<HomeWidget*>(f.home());
        SettingsPage* page = nullptr;
        if (opener == QLatin1String("title bar")) {
            QTRY_VERIFY(f.window->titleBar()->settingsButton()->isVisible());
            QTest::mouseClick(f.window->titleBar()->settingsButton(), Qt::LeftButton);
            page = static_cast<SettingsPage*>(home->settingsView());
        } else if (opener == QLatin1String("chat")) {
            lookup<SettingsOpener>(f.app)->open(QStringLiteral("providers"));
            page = f.app->findChild<SettingsPage*>();
        } else {
            page = qobject_cast<SettingsPage*>(pushProviderSettings(f.app->gate()->page()));
        }
        QVERIFY(page);
        page->select(SettingsPage::Section::Appearance);
        QTRY_VERIFY(page->findChild<QWidget*>(QStringLiteral("embeddingOptions")));
        QVERIFY(
            !f.env.standin().requestsTo("GET", QStringLiteral("/api/v1/project/embedding-config")).isEmpty());
    }

    // The floating-input setting swaps the docked chat panel for the composer floating over
    // the body and the wide chat, and back; the text being written goes along.
    void floatingSettingSwapsTheChatLayout() {
        Fixture f;
        f.auth()->emitState(signedIn("u1"));
        QTRY_VERIFY(f.home() && f.home()->findChild<ChatAgentsPanel*>());
        auto* home = static_cast<HomeWidget*>(f.home());
        SettingsCubit* settings = lookup<SettingsCubit>(home);
        QVERIFY(!home->floatingInput());
        home->chatPanel()->chatSurface()->chatWindow()->composerField()->setPlainText(
            QStringLiteral("half a thought"));

        settings->toggleFloatingInputMode();
        QVERIFY(home->floatingInput());
        QVERIFY(!home->chatPanel());
        QTRY_VERIFY(!f.home()->findChild<ChatAgentsPanel*>());
        QVERIFY(home->floatingChat()->isVisible());
        QCOMPARE(home->floatingInput()->field()->toPlainText(), QStringLiteral("half a thought"));
        // It covers the body and rests in the workspace's bottom-left corner, clear of the
        // files panel's buttons.
        QCOMPARE(home->floatingInput()->geometry(), home->floatingInput()->parentWidget()->rect());
        auto* workspaceBox = f.home()->findChild<QWidget*>(QStringLiteral("workspaceBox"));
        QCOMPARE(home->floatingInput()->cardRect().left(),
                 workspaceBox->mapTo(home->floatingInput()->parentWidget(), QPoint(0, 0)).x() + 16);

        home->floatingInput()->field()->setPlainText(QStringLiteral("a whole thought"));
        settings->toggleFloatingInputMode();
        QVERIFY(home->chatPanel());
        QTRY_VERIFY(!f.home()->findChild<FloatingChatInput*>());
        QCOMPARE(home->chatPanel()->chatSurface()->chatWindow()->composerField()->toPlainText(),
                 QStringLiteral("a whole thought"));
    }
};

KS_TEST_MAIN(TstRootView)
} // namespace KS_TEST_UNIT

#include "tst_root_view.moc"
