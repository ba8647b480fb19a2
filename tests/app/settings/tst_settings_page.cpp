#include "api/backend_session.h"
#include "auth/auth_cubit.h"
#include "auth/auth_repository.h"
#include "services/mcp_server_service.h"
#include "settings/settings_page.h"
#include "settings_state/llm_profiles_cubit.h"
#include "settings_state/settings_cubit.h"
#include "shared/preferences.h"
#include "shared/settings_opener.h"
#include "support/shown_dialog.h"
#include "support/test_env.h"
#include "theme/theme_cubit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

BackendSession& ended(BackendSession& session) {
    session.end();
    return session;
}

struct Screen {
    TestEnv env;
    AuthCubit* auth;
    SettingsCubit settings{McpServerService::instance()};
    ThemeCubit theme;
    // A session nobody signed in to: the providers section shows an empty list.
    BackendSession signedOut;
    LlmProfilesCubit profiles{ended(signedOut)};
    QWidget host;

    Screen() : auth(new AuthCubit(new AuthRepository(QString()))) {
        await(auth->_init());
        host.resize(1100, 760);
        host.show();
    }
    ~Screen() { delete auth; }

    void signIn(std::optional<QString> email, std::optional<QString> name) {
        AuthUser user;
        user.uid = QStringLiteral("u1");
        user.email = email;
        user.displayName = name;
        auth->emitState(AuthAuthenticated{user});
    }
    SettingsPageDeps deps() { return {&settings, &theme, auth, &profiles}; }
};

QDialog* openDialog() {
    return shownDialog(QStringLiteral("confirmDialog"));
}

template <typename T = QWidget> T* child(QWidget* root, const QString& name) {
    return root->findChild<T*>(name);
}

} // namespace

class TstSettingsPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initialSection_data();
    void initialSection();
    void navigationBuildsTheChosenBody();
    void backArrow();
    void jumpToFindsTheEnclosingScreen();
    void themeChoicesAreStoredAndMarked();
    void switchesToggleTheStore();
    void accountShowsWhoIsSignedIn_data();
    void accountShowsWhoIsSignedIn();
    void signOutAsksFirst();
};

void TstSettingsPage::initialSection_data() {
    QTest::addColumn<QString>("initial");
    QTest::addColumn<int>("section");
    QTest::newRow("providers") << "providers" << int(SettingsPage::Section::Providers);
    QTest::newRow("capitalised") << "Providers" << int(SettingsPage::Section::Appearance);
    QTest::newRow("another section") << "models" << int(SettingsPage::Section::Appearance);
    QTest::newRow("none") << "" << int(SettingsPage::Section::Appearance);
}

void TstSettingsPage::initialSection() {
    QFETCH(QString, initial);
    QFETCH(int, section);
    Screen s;
    SettingsPage page(s.deps(), initial, &s.host);
    QCOMPARE(int(page.section()), section);
    const auto items = page.findChildren<QAbstractButton*>(QRegularExpression(QStringLiteral("^navItem_")));
    QCOMPARE(items.size(), 7);
}

void TstSettingsPage::navigationBuildsTheChosenBody() {
    Screen s;
    SettingsPage page(s.deps(), QString(), &s.host);
    page.show();
    QVERIFY(child(&page, QStringLiteral("appearanceSection")));
    QTest::mouseClick(child<QAbstractButton>(&page, QStringLiteral("navItem_account")), Qt::LeftButton);
    QCOMPARE(page.section(), SettingsPage::Section::Account);
    QTRY_VERIFY(!child(&page, QStringLiteral("appearanceSection")));
    QVERIFY(child(&page, QStringLiteral("accountSection")));
    QTest::mouseClick(child<QAbstractButton>(&page, QStringLiteral("navItem_updates")), Qt::LeftButton);
    QTRY_VERIFY(child(&page, QStringLiteral("sectionPlaceholder")));
}

void TstSettingsPage::backArrow() {
    Screen s;
    {
        // Shown in a body: the arrow only reports.
        SettingsPage page(s.deps(), QString(), &s.host);
        QSignalSpy back(&page, &SettingsPage::backRequested);
        QTest::mouseClick(child<QPushButton>(&page, QStringLiteral("settingsBack")), Qt::LeftButton);
        QCOMPARE(back.count(), 1);
    }
    // Pushed as a page: the arrow closes it.
    QPointer<SettingsPage> pushed =
        SettingsPage::pushFullPage(&s.host, s.deps(), QStringLiteral("providers"));
    QVERIFY(pushed && pushed->isVisible());
    QCOMPARE(pushed->geometry(), s.host.rect());
    s.host.resize(900, 600);
    QCOMPARE(pushed->geometry(), s.host.rect());
    QCOMPARE(pushed->section(), SettingsPage::Section::Providers);
    QTest::mouseClick(child<QPushButton>(pushed, QStringLiteral("settingsBack")), Qt::LeftButton);
    QTRY_VERIFY(!pushed);
}

void TstSettingsPage::jumpToFindsTheEnclosingScreen() {
    Screen s;
    SettingsPage page(s.deps(), QString(), &s.host);
    QWidget outside(&s.host);
    SettingsPage::jumpTo(&outside);
    QCOMPARE(page.section(), SettingsPage::Section::Appearance);
    SettingsPage::jumpTo(page.body());
    QCOMPARE(page.section(), SettingsPage::Section::Providers);
}

void TstSettingsPage::themeChoicesAreStoredAndMarked() {
    Screen s;
    SettingsPage page(s.deps(), QString(), &s.host);
    page.show();
    QTest::mouseClick(child<QAbstractButton>(&page, QStringLiteral("swatch_emerald")), Qt::LeftButton);
    QCOMPARE(s.theme.state().variant, QStringLiteral("emerald"));
    QTRY_COMPARE(Preferences::instance().getString(QStringLiteral("theme_variant")),
                 QStringLiteral("emerald"));
    QTRY_VERIFY(child(&page, QStringLiteral("swatch_emerald"))->property("marked").toBool());
    QVERIFY(!child(&page, QStringLiteral("swatch_airy"))->property("marked").toBool());

    QTest::mouseClick(child<QAbstractButton>(&page, QStringLiteral("modeLight")), Qt::LeftButton);
    QCOMPARE(s.theme.state().mode, ThemeMode::Light);
    QTRY_COMPARE(Preferences::instance().getString(QStringLiteral("theme_mode")), QStringLiteral("light"));
    QTRY_VERIFY(child(&page, QStringLiteral("modeLight"))->property("marked").toBool());
    QVERIFY(!child(&page, QStringLiteral("modeDark"))->property("marked").toBool());
    // The marked swatch follows the variant across the mode change.
    QVERIFY(child(&page, QStringLiteral("swatch_emerald"))->property("marked").toBool());
    // Back to dark: the stored value is the new choice, not merely present.
    QTest::mouseClick(child<QAbstractButton>(&page, QStringLiteral("modeDark")), Qt::LeftButton);
    QTRY_COMPARE(Preferences::instance().getString(QStringLiteral("theme_mode")), QStringLiteral("dark"));
    QTRY_VERIFY(child(&page, QStringLiteral("modeDark"))->property("marked").toBool());
}

void TstSettingsPage::switchesToggleTheStore() {
    Screen s;
    SettingsPage page(s.deps(), QString(), &s.host);
    page.show();
    auto* git = child<QAbstractButton>(&page, QStringLiteral("switch_gitInitEnabled"));
    QVERIFY(git->isChecked());
    QTRY_VERIFY(git->width() > 0);
    QTest::mouseClick(git, Qt::LeftButton);
    QVERIFY(!s.settings.state().gitInitEnabled);
    QVERIFY(!git->isChecked());
    QCOMPARE(Preferences::instance().readBool(QStringLiteral("gitInitEnabled")).value, false);
    // A change from elsewhere shows at once.
    await(s.settings.toggleFloatingInputMode());
    QVERIFY(child<QAbstractButton>(&page, QStringLiteral("switch_floatingInputMode"))->isChecked());
}

void TstSettingsPage::accountShowsWhoIsSignedIn_data() {
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    QTest::newRow("e-mail first") << true << "ada@example.com"
                                  << "Ada"
                                  << "ada@example.com";
    QTest::newRow("display name") << true << ""
                                  << "Ada"
                                  << "Ada";
    QTest::newRow("neither") << true << ""
                             << ""
                             << "Not signed in";
    QTest::newRow("signed out") << false << ""
                                << ""
                                << "Not signed in";
}

void TstSettingsPage::accountShowsWhoIsSignedIn() {
    QFETCH(bool, signedIn);
    QFETCH(QString, email);
    QFETCH(QString, name);
    QFETCH(QString, shown);
    Screen s;
    if (signedIn)
        s.signIn(email.isEmpty() ? std::nullopt : std::optional(email),
                 name.isEmpty() ? std::nullopt : std::optional(name));
    SettingsPage page(s.deps(), QString(), &s.host);
    page.select(SettingsPage::Section::Account);
    QCOMPARE(child<QLabel>(&page, QStringLiteral("accountName"))->text(), shown);
    QCOMPARE(child<QLabel>(&page, QStringLiteral("accountSubtitle"))->text(),
             signedIn ? QStringLiteral("Signed in. Chat and projects use this account.")
                      : QStringLiteral("Sign in to use chat, projects and your data."));
    QCOMPARE(bool(child(&page, QStringLiteral("signOutButton"))), signedIn);
    QCOMPARE(bool(child(&page, QStringLiteral("signInButton"))), !signedIn);
}

void TstSettingsPage::signOutAsksFirst() {
    Screen s;
    s.signIn(QStringLiteral("ada@example.com"), std::nullopt);
    SettingsPage page(s.deps(), QString(), &s.host);
    page.show();
    page.select(SettingsPage::Section::Account);

    QTest::mouseClick(child<QPushButton>(&page, QStringLiteral("signOutButton")), Qt::LeftButton);
    QTRY_VERIFY(openDialog());
    QCOMPARE(openDialog()->findChild<QLabel*>(QStringLiteral("confirmTitle"))->text(),
             QStringLiteral("Sign out?"));
    QTest::mouseClick(openDialog()->findChild<QPushButton*>(QStringLiteral("confirmNo")), Qt::LeftButton);
    QTRY_VERIFY(!openDialog());
    QVERIFY(s.auth->currentUser());

    QTest::mouseClick(child<QPushButton>(&page, QStringLiteral("signOutButton")), Qt::LeftButton);
    QTRY_VERIFY(openDialog());
    QTest::mouseClick(openDialog()->findChild<QPushButton*>(QStringLiteral("confirmYes")), Qt::LeftButton);
    QTRY_VERIFY(std::holds_alternative<AuthUnauthenticated>(s.auth->state()));
    QTRY_VERIFY(child(&page, QStringLiteral("signInButton")));
}

KS_TEST_MAIN(TstSettingsPage)
} // namespace KS_TEST_UNIT

#include "tst_settings_page.moc"
