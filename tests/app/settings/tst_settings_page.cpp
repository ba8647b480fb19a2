/*
 * Drives the settings page as a user would, clicking widgets found by object name, and checks what
 * reaches the cubits, Preferences and the widgets. Each test builds a Screen, which holds the
 * cubits and a visible host, and then a page on that host. The page gets plain pointers to the
 * Screen's cubits, so it is declared after the Screen and goes away first. Checks are retried
 * where a result needs the event loop, such as a deleted body or a closing dialog, and made
 * directly where it must be there at once.
 */
#include "api/backend_session.h"
#include "auth/auth_cubit.h"
#include "auth/auth_repository.h"
#include "services/mcp_server_service.h"
#include "settings/settings_page.h"
#include "settings_state/llm_profiles_cubit.h"
#include "settings_state/settings_cubit.h"
#include "shared/preferences.h"
#include "shared/settings_opener.h"
#include "support/contrast.h"
#include "support/shown_dialog.h"
#include "support/test_env.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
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

// Returns the session it was given, so that a member initialiser can end it before the cubit
// receives it.
BackendSession& ended(BackendSession& session) {
    session.end();
    return session;
}

// Members are built in the order written and destroyed in reverse. The environment must therefore
// stay first, ahead of everything that may use it, and signedOut must stay ahead of profiles,
// which is constructed from it.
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
        // Awaited to the end so that the initial state is settled before signIn() emits another.
        await(auth->_init());
        host.resize(1100, 760);
        // A child counts as visible only while its parents are shown, and the tests check
        // visibility and click.
        host.show();
    }
    // Runs before any member is destroyed, so a page that uses auth must already be gone.
    ~Screen() { delete auth; }

    // Emits the signed-in state directly, without going through the repository. A missing address
    // or name is passed as nullopt.
    void signIn(std::optional<QString> email, std::optional<QString> name) {
        AuthUser user;
        user.uid = QStringLiteral("u1");
        user.email = email;
        user.displayName = name;
        auth->emitState(AuthAuthenticated{user});
    }
    SettingsPageDeps deps() { return {&settings, &theme, auth, &profiles}; }
};

// Looks the dialog up on each call, so a test can poll it both for appearing and for closing.
QDialog* openDialog() {
    return shownDialog(QStringLiteral("confirmDialog"));
}

// Searches the whole tree below root and gives null when no widget has both the name and the type,
// which lets tests check for absence.
template <typename T = QWidget> T* child(QWidget* root, const QString& name) {
    return root->findChild<T*>(name);
}

// How the text inside `box` of `widget` reads, measured on the picture of the whole `root`.
double seen(QWidget* root, QWidget* widget, QRect box) {
    // Grabbing the whole root includes the backgrounds that parents paint behind the widget.
    const QImage picture = root->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal ratio = picture.devicePixelRatio();
    // Mapped to the root in logical units first and scaled to pixels afterwards. At a ratio of 2,
    // a box at (42, 10) in the root starts at pixel (84, 20).
    box.moveTopLeft(widget->mapTo(root, box.topLeft()));
    return textContrastIn(picture, QRect(box.topLeft() * ratio, box.size() * ratio));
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
    void textsRead_data();
    void textsRead();
};

void TstSettingsPage::initialSection_data() {
    QTest::addColumn<QString>("initial");
    QTest::addColumn<int>("section");
    QTest::newRow("providers") << "providers" << int(SettingsPage::Section::Providers);
    // Only the exact text "providers" selects that section; other case, another name or no text
    // opens Appearance.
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
    // The page has not been shown, so the navigation must be complete after construction,
    // whichever section is open.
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
    // The old body disappears only once events are processed, hence the retry, while the section
    // itself has already changed with the click.
    QTRY_VERIFY(!child(&page, QStringLiteral("appearanceSection")));
    QVERIFY(child(&page, QStringLiteral("accountSection")));
    // Updates shows the placeholder and not a body of its own.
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
    // A pushed page covers the whole host and must follow when that shrinks from 1100x760 to
    // 900x600. The second comparison is not retried, so the resize has to take effect at once.
    QCOMPARE(pushed->geometry(), s.host.rect());
    s.host.resize(900, 600);
    QCOMPARE(pushed->geometry(), s.host.rect());
    QCOMPARE(pushed->section(), SettingsPage::Section::Providers);
    QTest::mouseClick(child<QPushButton>(pushed, QStringLiteral("settingsBack")), Qt::LeftButton);
    // The QPointer turns null when the page is deleted, so this checks for deletion and not just
    // for hiding.
    QTRY_VERIFY(!pushed);
}

void TstSettingsPage::jumpToFindsTheEnclosingScreen() {
    Screen s;
    SettingsPage page(s.deps(), QString(), &s.host);
    // Shares the host with the page but does not lie inside it, so jumping from here must leave
    // the section alone. The page's own body does lie inside, and the same call switches to
    // Providers.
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
    // The state changes with the click; the stored value may follow later and is therefore polled.
    QCOMPARE(s.theme.state().variant, QStringLiteral("emerald"));
    QTRY_COMPARE(Preferences::instance().getString(QStringLiteral("theme_variant")),
                 QStringLiteral("emerald"));
    // Looked up again on every try, so the check also holds if the swatches are rebuilt.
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
    // Nothing is stored yet, so the switch shows the default, on.
    QVERIFY(git->isChecked());
    // The click aims at the middle of the switch, so wait until the layout has given it a size.
    QTRY_VERIFY(git->width() > 0);
    QTest::mouseClick(git, Qt::LeftButton);
    // State, switch and stored value are all checked without a retry: one click must update the
    // three before it returns.
    QVERIFY(!s.settings.state().gitInitEnabled);
    QVERIFY(!git->isChecked());
    QCOMPARE(Preferences::instance().readBool(QStringLiteral("gitInitEnabled")).value, false);
    // A change from elsewhere shows at once.
    await(s.settings.toggleFloatingInputMode());
    // The default is off and the cubit was toggled directly, so the switch is on only if the page
    // follows state changes it did not cause.
    QVERIFY(child<QAbstractButton>(&page, QStringLiteral("switch_floatingInputMode"))->isChecked());
}

void TstSettingsPage::accountShowsWhoIsSignedIn_data() {
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    // Both are known and the address wins; the name is used only when there is no address.
    QTest::newRow("e-mail first") << true << "ada@example.com"
                                  << "Ada"
                                  << "ada@example.com";
    QTest::newRow("display name") << true << ""
                                  << "Ada"
                                  << "Ada";
    // With neither known, the name line reads the same as when signed out. The subtitle and the
    // button still tell the two cases apart.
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
    // An empty column becomes nullopt, so these rows test a missing value and not an empty string.
    if (signedIn)
        s.signIn(email.isEmpty() ? std::nullopt : std::optional(email),
                 name.isEmpty() ? std::nullopt : std::optional(name));
    SettingsPage page(s.deps(), QString(), &s.host);
    page.select(SettingsPage::Section::Account);
    QCOMPARE(child<QLabel>(&page, QStringLiteral("accountName"))->text(), shown);
    QCOMPARE(child<QLabel>(&page, QStringLiteral("accountSubtitle"))->text(),
             signedIn ? QStringLiteral("Signed in. Chat and projects use this account.")
                      : QStringLiteral("Sign in to use chat, projects and your data."));
    // Exactly one of the two buttons exists, and the other is absent rather than hidden.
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
    // Declining must leave the user signed in, so the same button can be clicked again below.
    QVERIFY(s.auth->currentUser());

    QTest::mouseClick(child<QPushButton>(&page, QStringLiteral("signOutButton")), Qt::LeftButton);
    QTRY_VERIFY(openDialog());
    QTest::mouseClick(openDialog()->findChild<QPushButton*>(QStringLiteral("confirmYes")), Qt::LeftButton);
    // Waits for the state to change first; the section then has to swap its button without being
    // selected again.
    QTRY_VERIFY(std::holds_alternative<AuthUnauthenticated>(s.auth->state()));
    QTRY_VERIFY(child(&page, QStringLiteral("signInButton")));
}

// The themes and brightnesses whose palette colours read worst as text.
void TstSettingsPage::textsRead_data() {
    QTest::addColumn<QString>("variant");
    QTest::addColumn<bool>("dark");
    QTest::newRow("airy light") << "airy" << false;
    QTest::newRow("airy dark") << "airy" << true;
    // "project" is the key that applyVariant() takes for this theme; the row title is only a
    // label.
    QTest::newRow("bold energy light") << "project" << false;
    QTest::newRow("bold energy dark") << "project" << true;
    QTest::newRow("indigo dark") << "indigo" << true;
    QTest::newRow("emerald dark") << "emerald" << true;
    QTest::newRow("graphite dark") << "graphite" << true;
}

// On the screen as drawn: a muted entry of the navigation on the panel, the selected entry in
// the primary colour on its tint, the section's muted subtitle and the label of a filled
// primary button (nobody signed in: the providers show their empty list and "Add Provider").
void TstSettingsPage::textsRead() {
    QFETCH(QString, variant);
    QFETCH(bool, dark);
    Screen s;
    // The variant has to be applied before build(), which receives only the brightness and a
    // width. Both come before the page is created, so that it starts out in these colours.
    AppTheme::applyVariant(variant);
    AppliedTheme::instance().apply(AppTheme::build(dark, 1100));
    SettingsPage page(s.deps(), QStringLiteral("providers"), &s.host);
    // Sized by hand because the page is constructed directly and not through pushFullPage(), which
    // fits it to the host.
    page.resize(s.host.size());
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&s.host));
    QPushButton* add = nullptr;
    // The assignment sits inside the retried expression, so each try searches again, and a null
    // result ends the test before isVisible() is called.
    QTRY_VERIFY((add = child<QPushButton>(&page, QStringLiteral("emptyAddProvider"))) && add->isVisible());
    auto* unselected = child<QAbstractButton>(&page, QStringLiteral("navItem_appearance"));
    auto* selected = child<QAbstractButton>(&page, QStringLiteral("navItem_providers"));
    auto* subtitle = child<QLabel>(&page, QStringLiteral("providersSubtitle"));
    QVERIFY(unselected && selected && subtitle);
    // An entry's label stands right of its glyph.
    const auto label = [](QWidget* entry) { return QRect(42, 0, entry->width() - 48, entry->height()); };
    // Each box limits the measurement to the text. For an entry 240 wide, label() spans 42 to 234,
    // leaving out the glyph and a margin of 6 on the right; the button's box drops 4 on every side
    // to keep its edge out.
    const struct {
        const char* what;
        QWidget* widget;
        QRect box;
    } texts[] = {
        {"muted entry", unselected, label(unselected)},
        {"selected entry", selected, label(selected)},
        {"subtitle", subtitle, subtitle->rect()},
        {"filled button", add, add->rect().adjusted(4, 4, -4, -4)},
    };
    for (const auto& t : texts) {
        const double contrast = seen(&s.host, t.widget, t.box);
        // The first text below the limit ends the row, and the message gives its name and the
        // measured contrast.
        QVERIFY2(contrast >= kTextContrast, qPrintable(QStringLiteral("%1: %2").arg(t.what).arg(contrast)));
    }
}

// Widgets need a QApplication, so the guiless main that serves the cubit tests would not do here.
KS_TEST_MAIN(TstSettingsPage)
} // namespace KS_TEST_UNIT

#include "tst_settings_page.moc"
