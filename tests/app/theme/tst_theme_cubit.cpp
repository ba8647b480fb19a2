/*
 * Checks how the user's theme choice is kept, read back and put into effect. A ThemeCubit takes
 * its state from the stored preferences when it is made, and its setters change that state, the
 * preferences and the active AppTheme, so a test stores its values first and makes the cubit
 * afterwards. Preferences, AppTheme, SystemAppearance and the application palette are shared by
 * the whole process, which is why the tests reset them between steps. The last test leaves the
 * cubit aside and follows a theme-change event to the desktop's dark or light answer.
 */
#include "shared/preferences.h"
#include "support/test_env.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "theme/system_appearance.h"
#include "theme/theme_cubit.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

// Lets ThemeMode travel through the QTest data columns and QFETCH. The macro specialises a Qt
// template, so it has to stand at global scope, ahead of the test namespace.
Q_DECLARE_METATYPE(ks::theme::ThemeMode)

namespace KS_TEST_UNIT {

using namespace ks;

class TstThemeCubit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before each test function and each data row. The active variant is static, so a "rose"
    // set by one test would otherwise still be active in the next.
    void init() { AppTheme::resetForTests(); }

    void defaultsWithoutStoredChoice() {
        TestEnv env;
        ThemeCubit cubit;
        QCOMPARE(cubit.state(), (ThemeState{ThemeMode::Dark, false, "airy"}));
        QCOMPARE(cubit.state().toString(),
                 QString("ThemeState(mode: dark, isProjectMode: false, variant: airy)"));
    }

    void storedMode_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<ThemeMode>("mode");
        QTest::newRow("light") << "light" << ThemeMode::Light;
        QTest::newRow("system") << "system" << ThemeMode::System;
        QTest::newRow("dark") << "dark" << ThemeMode::Dark;
        QTest::newRow("other case reads as dark") << "Light" << ThemeMode::Dark;
        QTest::newRow("anything else") << "sepia" << ThemeMode::Dark;
    }
    void storedMode() {
        QFETCH(QString, stored);
        QFETCH(ThemeMode, mode);
        TestEnv env;
        Preferences::instance().setString("theme_mode", stored);
        ThemeCubit cubit;
        QCOMPARE(cubit.state().mode, mode);
    }

    // A choice made in one run is the choice of the next.
    void choicesSurviveRestart() {
        TestEnv env;
        {
            // The inner scope ends this cubit's life, so the second one can know the choices only
            // from what was stored.
            ThemeCubit cubit;
            cubit.setVariant("rose");
            cubit.setTheme(ThemeMode::Light);
            cubit.setProjectMode(true);
            QCOMPARE(AppTheme::active().id, QString("rose"));
        }
        // With the static variant cleared, finding "rose" active further down shows that the
        // restarted cubit put it there.
        AppTheme::resetForTests();
        QCOMPARE(Preferences::instance().getString("theme_mode"), QString("light"));
        ThemeCubit restarted;
        QCOMPARE(restarted.state(), (ThemeState{ThemeMode::Light, true, "rose"}));
        QCOMPARE(AppTheme::active().name, QString::fromUtf8("Ros\xC3\xA9"));
        QCOMPARE(AppTheme::palette(false).bg, QRgb(0xFFFCF4F7));
    }

    void unknownVariantFallsBackToAiry() {
        TestEnv env;
        Preferences::instance().setString("theme_variant", "sunset");
        ThemeCubit cubit;
        // The state keeps the stored word as it is; only the active theme falls back.
        QCOMPARE(cubit.state().variant, QString("sunset"));
        QCOMPARE(AppTheme::active().id, QString("airy"));
    }

    void toggle_data() {
        QTest::addColumn<ThemeMode>("from");
        QTest::addColumn<bool>("desktopDark");
        QTest::addColumn<ThemeMode>("to");
        QTest::addColumn<QString>("stored");
        // From System the toggle goes to the opposite of what the desktop shows, so a dark desktop
        // gives Light and never a step that looks the same.
        QTest::newRow("system, desktop dark") << ThemeMode::System << true << ThemeMode::Light << "light";
        QTest::newRow("system, desktop light") << ThemeMode::System << false << ThemeMode::Dark << "dark";
        QTest::newRow("dark") << ThemeMode::Dark << true << ThemeMode::Light << "light";
        QTest::newRow("light") << ThemeMode::Light << true << ThemeMode::Dark << "dark";
    }
    void toggle() {
        QFETCH(ThemeMode, from);
        QFETCH(bool, desktopDark);
        QFETCH(ThemeMode, to);
        QFETCH(QString, stored);
        TestEnv env;
        SystemAppearance::instance().setDark(desktopDark);
        ThemeCubit cubit;
        cubit.setTheme(from);
        cubit.toggleTheme();
        QCOMPARE(cubit.state().mode, to);
        QCOMPARE(Preferences::instance().getString("theme_mode"), stored);
    }

    void equalStateIsNoChange() {
        TestEnv env;
        ThemeCubit cubit;
        // The three setters below repeat the defaults (dark, airy, no project mode), so the spy
        // must stay at zero until a value really differs.
        QSignalSpy spy(&cubit, &CubitBase::stateChanged);
        cubit.setTheme(ThemeMode::Dark);
        cubit.setVariant("airy");
        cubit.setProjectMode(false);
        QCOMPARE(spy.count(), 0);
        cubit.setProjectMode(true);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(Preferences::instance().getBool("project_mode"), true);
    }

    // The desktop's brightness is read from the platform palette, never from the palette
    // the application put on itself.
    void desktopBrightnessIgnoresOwnPalette() {
        TestEnv env;
        QApplication::setPalette(QPalette());
        const bool platformDark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
        SystemAppearance& desktop = SystemAppearance::instance();
        QCOMPARE(desktop.isDark(), platformDark);

        // Our palette is the opposite of the desktop's, and the answer held is stale.
        AppliedTheme::instance().apply(platformDark ? AppTheme::light(1280) : AppTheme::dark(1280));
        const QColor ours = QGuiApplication::palette().color(QPalette::Window);
        desktop.setDark(!platformDark);
        QSignalSpy spy(&desktop, &SystemAppearance::changed);
        // The event goes to the application object, as the platform sends it. The answer may come
        // on a later turn of the event loop, hence the waiting comparison.
        QEvent themeChange(QEvent::ThemeChange);
        QCoreApplication::sendEvent(qApp, &themeChange);
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(desktop.isDark(), platformDark);
        QCOMPARE(QGuiApplication::palette().color(QPalette::Window), ours);
        QApplication::setPalette(QPalette());
    }
};

KS_TEST_MAIN(TstThemeCubit)
} // namespace KS_TEST_UNIT

#include "tst_theme_cubit.moc"
