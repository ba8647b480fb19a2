/*
 * Drives the sign-in widgets from outside: clicks, key presses, palettes and holder states go in,
 * and visible texts, object names, call counts and grabbed pixels come out. Tests of the whole
 * flow build a ScreenRig, where a click reaches the AuthCubit and the state it emits makes the
 * AuthWidget change its current screen. The others build a bare KestrovaLoginScreen with a
 * callback of their own, so the screen stays in place after a click and can be inspected. A test
 * creates its TestEnv, and any logo override, before the first widget, and looks a screen up again
 * after a state change.
 */
#include "auth/auth_widget.h"
#include "auth/kestrova_login_screen.h"
#include "auth_test_support.h"
#include "shared/cubit.h"
#include "support/fake_browser.h"
#include "support/test_env.h"
#include "ui/network_image_view.h"
#include "ui/progress_ring.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
// Collects the texts of labels that would show if root itself were shown: isVisibleTo looks only
// at the widgets between the label and root. The search goes through all levels of children, and
// labels without text, such as ones that carry a pixmap, are left out.
QStringList labelTexts(const QWidget* root) {
    QStringList texts;
    for (const QLabel* label : root->findChildren<QLabel*>())
        if (label->isVisibleTo(root) && !label->text().isEmpty())
            texts.append(label->text());
    return texts;
}

// Matches the whole text, case included, and skips hidden buttons. The result is null when nothing
// matches, so callers check it before they click. A button that changes its text, as the sign-in
// button does while loading, is no longer found under the old one.
QAbstractButton* buttonWithText(const QWidget* root, const QString& text) {
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>())
        if (button->text() == text && button->isVisibleTo(root))
            return button;
    return nullptr;
}

// A window holding an AuthWidget that follows its own AuthCubit, as the root view does.
struct ScreenRig {
    // Owns the cubit and the AuthWidget as child objects, so the two raw pointers below need no
    // delete and are dead once the window is destroyed.
    QWidget window;
    AuthCubit* cubit;
    AuthWidget* auth;
    // Counts the runs of the login screen's callback. The callback also starts the real sign-in,
    // so one click can be checked for both effects.
    int signInCalls = 0;

    // Builds the chain from the repository up to a shown window. The listener port is set to 0
    // before any sign-in can start, so that each one takes a free port and runs don't collide on a
    // fixed one.
    ScreenRig() {
        auto* repository = new AuthRepository(Env::apiKey());
        repository->authService()->setListenerPort(0);
        cubit = new AuthCubit(repository);
        cubit->setParent(&window);
        auth = new AuthWidget(
            cubit, [](QWidget* parent) { return new QLabel(QStringLiteral("signed-in home"), parent); },
            [this](QWidget* parent) {
                return new KestrovaLoginScreen(
                    [this] {
                        ++signInCalls;
                        cubit->signInWithGoogle();
                    },
                    parent);
            },
            &window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(auth);
        window.resize(900, 700);
        window.show();
    }
    // Asks the AuthWidget on each call, because a state change can replace the screen. Don't keep
    // the returned pointer across such a change.
    QWidget* screen() const { return auth->currentScreen(); }
};

// Delivers the enter or leave event straight to the widget, so the result doesn't depend on where
// the real pointer is. sendEvent returns after the event is handled, which lets callers check the
// hover state on the next line.
void hover(QWidget* w, bool enter) {
    if (enter) {
        QEnterEvent event(QPointF(5, 5), QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)));
        QCoreApplication::sendEvent(w, &event);
    } else {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(w, &event);
    }
}
} // namespace

// Each private slot is a test, and a slot whose name ends in _data supplies the rows for the test
// it is named after. The fixtures are locals of the tests, so every row starts with new ones.
class TstAuthScreens : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Takes one rig through initial, unauthenticated, awaiting, unauthenticated, error, awaiting
    // and authenticated. The steps build on each other: the browser's count of opened pages runs
    // on, and each click needs the screen that the step before it left.
    void eachStateShowsItsScreenAndButtonsCallTheHolder() {
        TestEnv env;
        env.standin();
        FakeBrowser browser(false);
        ScreenRig rig;

        // Initial: only a progress indicator.
        QCOMPARE(rig.screen()->objectName(), QStringLiteral("authProgressPage"));
        QVERIFY(rig.screen()->findChild<ProgressRing*>());
        QVERIFY(!rig.screen()->findChild<QAbstractButton*>());

        // No stored session: the unauthenticated builder's login screen.
        await(rig.cubit->_init());
        auto* login = qobject_cast<KestrovaLoginScreen*>(rig.screen());
        QVERIFY(login);
        for (const char* text : {"Kestrova", "Your AI-powered workspace", "Sign in to continue"})
            QVERIFY2(labelTexts(login).contains(QString::fromUtf8(text)), text);
        QAbstractButton* google = buttonWithText(login, QStringLiteral("Continue with Google"));
        QVERIFY(google);

        // The button starts the sign-in through the holder: the awaiting-browser screen.
        QTest::mouseClick(google, Qt::LeftButton);
        QCOMPARE(rig.signInCalls, 1);
        // Nothing waits between the click and these checks, so both the state and the screen have
        // to change while the click is being handled.
        QVERIFY(std::holds_alternative<AuthAwaitingBrowser>(rig.cubit->state()));
        QCOMPARE(rig.screen()->objectName(), QStringLiteral("awaitingBrowserScreen"));
        QVERIFY(labelTexts(rig.screen()).contains(QStringLiteral("Kestrova")));
        QVERIFY(labelTexts(rig.screen())
                    .contains(QStringLiteral(
                        "A browser window has been opened.\nComplete sign-in there to continue.")));
        QVERIFY(rig.screen()->findChild<ProgressRing*>());
        QCOMPARE(browser.opened.size(), 1);

        // Cancel returns to a fresh login screen at once.
        QAbstractButton* cancel = buttonWithText(rig.screen(), QStringLiteral("Cancel"));
        QVERIFY(cancel);
        QTest::mouseClick(cancel, Qt::LeftButton);
        QVERIFY(std::holds_alternative<AuthUnauthenticated>(rig.cubit->state()));
        auto* again = qobject_cast<KestrovaLoginScreen*>(rig.screen());
        QVERIFY(again);
        // The first login screen went into its loading state when its button was clicked. If that
        // state were carried over, the button would take no further press after a cancel.
        QVERIFY(!again->isLoading() && !again->isHovering());

        // The error screen shows the failure's text; "Try again" goes straight to the browser.
        rig.cubit->emitState(AuthError{QStringLiteral("Exception: OAuth error: access_denied")});
        QCOMPARE(rig.screen()->objectName(), QStringLiteral("authErrorScreen"));
        QVERIFY(labelTexts(rig.screen()).contains(QStringLiteral("Exception: OAuth error: access_denied")));
        QVERIFY(!rig.screen()->findChild<QLabel*>(QStringLiteral("errorIcon"))->pixmap().isNull());
        QAbstractButton* retry = buttonWithText(rig.screen(), QStringLiteral("Try again"));
        QVERIFY(retry);
        QTest::mouseClick(retry, Qt::LeftButton);
        QVERIFY(std::holds_alternative<AuthAwaitingBrowser>(rig.cubit->state()));
        QCOMPARE(rig.screen()->objectName(), QStringLiteral("awaitingBrowserScreen"));
        // The count includes the cancelled sign-in: one page opened by the login button and one by
        // the retry.
        QCOMPARE(browser.opened.size(), 2);
        // The retry's sign-in is still waiting, so it is ended before the next state is set by
        // hand.
        rig.cubit->cancelSignIn();

        // Signed in: the authenticated builder's view.
        rig.cubit->emitState(AuthAuthenticated{AuthUser{QStringLiteral("u1"), {}, {}, {}, {}, {}, {}}});
        auto* home = qobject_cast<QLabel*>(rig.screen());
        QVERIFY(home && home->text() == QStringLiteral("signed-in home"));
    }

    // A page can end a waiting sign-in with any "error" text: the screen shows it as the
    // text it is, never as markup.
    void errorTextIsNeverMarkup() {
        TestEnv env;
        ScreenRig rig;
        const QString hostile =
            QStringLiteral("Exception: OAuth error: <h1 style=\"font-size:120px\">Call 555</h1><img src=x>");
        rig.cubit->emitState(AuthError{hostile});
        auto* message = rig.screen()->findChild<QLabel*>(QStringLiteral("errorMessage"));
        QVERIFY(message);
        QCOMPARE(message->text(), hostile);
        // The text comparison alone can't settle this, since text() returns the same string
        // however it is drawn. QLabel's default format is Qt::AutoText, which would render a
        // string that looks like HTML as rich text, so the format has to be plain explicitly.
        QCOMPARE(message->textFormat(), Qt::PlainText);
        // Rendered as a heading it would be over 120 px tall.
        QVERIFY2(message->sizeHint().height() < 100,
                 qPrintable(QString::number(message->sizeHint().height())));
    }

    // Looks at the login screen without a holder. The callback only counts, so no awaiting screen
    // takes over and the loading state that follows the click can be examined.
    void signInButtonHoversAndLoadsOnce() {
        TestEnv env;
        // Set before the screen is built, so that its logo request goes to the address that
        // logoFallbacks uses as the unreachable one.
        Env::setOverride("KS_LOGO_URL", QStringLiteral("http://127.0.0.1:1/logo.png"));
        int calls = 0;
        KestrovaLoginScreen screen([&] { ++calls; });
        screen.resize(900, 700);
        screen.show();
        QAbstractButton* button = buttonWithText(&screen, QStringLiteral("Continue with Google"));
        QVERIFY(button);
        QCOMPARE(button->height(), 48);
        QVERIFY(!screen.isHovering() && !screen.isLoading());

        hover(button, true);
        QVERIFY(screen.isHovering());
        hover(button, false);
        QVERIFY(!screen.isHovering());

        // Searched by hand through all labels, hidden ones included, because labelTexts would
        // leave the hint out until the click makes it visible.
        QLabel* hint = nullptr;
        for (QLabel* label : screen.findChildren<QLabel*>())
            if (label->text() == QStringLiteral("🌐 The browser has been opened..."))
                hint = label;
        QVERIFY(hint);
        QVERIFY(!hint->isVisibleTo(&screen));
        QVERIFY(hint->font().italic());

        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(screen.isLoading());
        QCOMPARE(calls, 1);
        QCOMPARE(button->text(), QStringLiteral("Opening browser..."));
        QVERIFY(hint->isVisibleTo(&screen));
        QVERIFY(button->findChild<ProgressRing*>()->isVisibleTo(button));

        // While loading the button takes no presses and no hover.
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(calls, 1);
        hover(button, true);
        QVERIFY(!screen.isHovering());
        Env::setOverride("KS_LOGO_URL", {});
    }

    // Return is the main key and Enter the one on the keypad. Qt gives them separate codes, so
    // handling one doesn't cover the other. The codes travel as int and are cast back to Qt::Key
    // when they are sent.
    void signInButtonTakesTheKeyboard_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }

    // Tab reaches the sign-in button, which then shows that it has the keyboard, and the key
    // presses it once.
    void signInButtonTakesTheKeyboard() {
        QFETCH(int, key);
        TestEnv env;
        Env::setOverride("KS_LOGO_URL", QStringLiteral("http://127.0.0.1:1/logo.png"));
        int calls = 0;
        KestrovaLoginScreen screen([&] { ++calls; });
        screen.resize(900, 700);
        screen.show();
        screen.activateWindow();
        // A widget gets the keyboard focus only in an active window, so the Tab presses below
        // would prove nothing before this.
        QVERIFY(QTest::qWaitForWindowActive(&screen));
        auto* button = screen.findChild<QAbstractButton*>(QStringLiteral("signInButton"));
        QVERIFY(button);
        // The button may have received the focus when the window became active. Without this the
        // "plain" picture could already contain the focus mark, and the comparison below would
        // find no difference.
        button->clearFocus();
        const QImage plain = button->grab().toImage();
        // Tab is pressed until the button has the focus rather than a fixed number of times, so
        // other focusable widgets may come before it. Ten presses are the limit, which ends the
        // loop if the button can't be reached. Keys go to the screen while no widget has the
        // focus.
        for (int tabs = 0; tabs < 10 && !button->hasFocus(); ++tabs)
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &screen, Qt::Key_Tab);
        QVERIFY(button->hasFocus());
        QVERIFY(button->grab().toImage() != plain);

        QTest::keyClick(button, Qt::Key(key));
        QCOMPARE(calls, 1);
        QVERIFY(screen.isLoading());
        // The first press put the screen into its loading state, so this one must not reach the
        // callback.
        QTest::keyClick(button, Qt::Key(key));
        QCOMPARE(calls, 1);
        Env::setOverride("KS_LOGO_URL", {});
    }

    // The toggle is hidden until a callback is set, and its tip follows the palette's Window
    // colour: white offers the dark mode, black the light one.
    void themeToggleFollowsThePalette() {
        TestEnv env;
        Env::setOverride("KS_LOGO_URL", QStringLiteral("http://127.0.0.1:1/logo.png"));
        KestrovaLoginScreen screen([] {});
        screen.resize(900, 700);
        auto* toggle = screen.findChild<QToolButton*>(QStringLiteral("themeToggle"));
        QVERIFY(toggle);
        QVERIFY(!toggle->isVisibleTo(&screen)); // nothing to toggle yet

        int toggles = 0;
        screen.setOnToggleTheme([&] { ++toggles; });
        screen.show();
        // isVisible also needs the screen itself to be shown, which is why the check before show()
        // asks isVisibleTo instead.
        QVERIFY(toggle->isVisible());
        QPalette light = screen.palette();
        light.setColor(QPalette::Window, QColor(Qt::white));
        // setPalette delivers its change event before it returns, so the tip can be read at once.
        screen.setPalette(light);
        QCOMPARE(toggle->toolTip(), QStringLiteral("Switch to dark mode"));
        QPalette dark = light;
        dark.setColor(QPalette::Window, QColor(Qt::black));
        screen.setPalette(dark);
        QCOMPARE(toggle->toolTip(), QStringLiteral("Switch to light mode"));
        // QRect::right() is the last pixel inside the rectangle. On a screen 900 wide the last
        // column is 899, and a margin of 16 puts the toggle's right edge at 883.
        QCOMPARE(toggle->geometry().right(), screen.width() - 1 - 16);
        QCOMPARE(toggle->y(), 16);

        QTest::mouseClick(toggle, Qt::LeftButton);
        QCOMPARE(toggles, 1);
        Env::setOverride("KS_LOGO_URL", {});
    }

    // Both rows use a highlight unlike the sign-in blue, so a screen that took its accent from the
    // palette it is given would fail.
    void accentStaysTheSignInBlue_data() {
        QTest::addColumn<QColor>("window");
        QTest::addColumn<QColor>("highlight");
        QTest::newRow("light page, another primary") << QColor(Qt::white) << QColor(0x1A, 0x70, 0xAA);
        QTest::newRow("dark page, another primary") << QColor(Qt::black) << QColor(0xD8, 0x5A, 0x7E);
    }

    void accentStaysTheSignInBlue() {
        QFETCH(QColor, window);
        QFETCH(QColor, highlight);
        TestEnv env;
        Env::setOverride("KS_LOGO_URL", QStringLiteral("http://127.0.0.1:1/logo.png"));
        KestrovaLoginScreen screen([] {});
        QPalette palette = screen.palette();
        palette.setColor(QPalette::Window, window);
        palette.setColor(QPalette::Highlight, highlight);
        screen.setPalette(palette);
        screen.resize(900, 700);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));

        const QColor blue(0x5B, 0x9B, 0xD5);
        // The top line is the accent at its middle.
        const QColor line = screen.grab().toImage().pixelColor(screen.width() / 2, 0);
        // The blue is (91, 155, 213), so red passes from 88 to 94, green from 152 to 158 and blue
        // from 210 to 216. The page colours and highlights of both rows lie outside these ranges.
        QVERIFY2(std::abs(line.red() - blue.red()) <= 3 && std::abs(line.green() - blue.green()) <= 3 &&
                     std::abs(line.blue() - blue.blue()) <= 3,
                 qPrintable(line.name()));
        // The button border, the progress ring and the logo tile wear it too.
        auto* button = screen.findChild<QAbstractButton*>(QStringLiteral("signInButton"));
        QVERIFY(button);
        QCOMPARE(button->palette().color(QPalette::Highlight), blue);
        auto* tile = screen.findChild<NetworkImageView*>(QStringLiteral("productLogo"));
        QVERIFY(tile);
        QCOMPARE(tile->palette().color(QPalette::Highlight), blue);
        Env::setOverride("KS_LOGO_URL", {});
    }

    void logoFallbacks_data() {
        QTest::addColumn<bool>("reachable");
        QTest::newRow("logo served") << true;
        QTest::newRow("logo unreachable") << false;
    }

    // The login and awaiting screens each have their own image view under the same object name, so
    // it is looked up again once the sign-in has started.
    void logoFallbacks() {
        QFETCH(bool, reachable);
        TestEnv env;
        env.standin(); // serves the logo
        if (!reachable)
            Env::setOverride("KS_LOGO_URL", QStringLiteral("http://127.0.0.1:1/logo.png"));
        FakeBrowser browser(false);
        ScreenRig rig;
        await(rig.cubit->_init());

        // The login card's tile shows the logo, or the bolt in its place.
        auto* tile = rig.screen()->findChild<NetworkImageView*>(QStringLiteral("productLogo"));
        QVERIFY(tile);
        const auto expected = reachable ? NetworkImageView::Status::Loaded : NetworkImageView::Status::Failed;
        // The image loads asynchronously, so this runs the event loop until the status fits or the
        // wait times out. Comparing with Failed, not merely "not Loaded", keeps a logo that is
        // still loading from passing as the fallback.
        QTRY_VERIFY(tile->status() == expected);
        QVERIFY(tile->isVisible());

        // The awaiting-browser screen shows the logo, or nothing in its place; it stays usable.
        rig.cubit->signInWithGoogle();
        auto* logo = rig.screen()->findChild<NetworkImageView*>(QStringLiteral("productLogo"));
        QVERIFY(logo);
        QTRY_VERIFY(logo->status() == expected);
        QCOMPARE(logo->isVisible(), reachable);
        QVERIFY(buttonWithText(rig.screen(), QStringLiteral("Cancel")));
        rig.cubit->cancelSignIn();
    }
};

KS_TEST_MAIN(TstAuthScreens)
} // namespace KS_TEST_UNIT

#include "tst_auth_screens.moc"
