// Throwaway screenshot harness (not committed).
#include "auth/auth_cubit.h"
#include "auth/auth_repository.h"
#include "settings/settings_cubit.h"
#include "settings/settings_page.h"
#include "support/test_env.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "theme/theme_cubit.h"

#include <QApplication>
#include <QTest>

// Renders the settings page in both themes, one PNG for each section, and checks nothing but that
// the window is shown.
class TstZzShots : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void shots() {
        TestEnv env;
        auto* auth = new AuthCubit(new AuthRepository(QString()));
        await(auth->_init());
        AuthUser user;
        user.uid = "u1";
        user.email = QStringLiteral("ada@example.com");
        // Set after _init has been awaited, so the signed-in user is the last state given before
        // the pages are built.
        auth->emitState(AuthAuthenticated{user});
        SettingsCubit settings;
        ThemeCubit theme;
        const QString dir = qEnvironmentVariable("SHOT_DIR", "/tmp/shots");
        // SkipEmptyParts makes an unset SHOT_ONLY an empty list, which means no filter; otherwise
        // it would hold one empty entry and nothing would match.
        const QStringList only = qEnvironmentVariable("SHOT_ONLY").split(',', Qt::SkipEmptyParts);
        for (bool dark : {false, true}) {
            theme.setTheme(dark ? ThemeMode::Dark : ThemeMode::Light);
            AppliedTheme::instance().apply(dark ? AppTheme::dark(1200) : AppTheme::light(1200));
            // A new host for each theme, made after the theme is applied, so no widget is carried
            // over from the light round to the dark one.
            QWidget host;
            host.resize(1200, 800);
            host.setAutoFillBackground(true);
            host.show();
            QVERIFY(QTest::qWaitForWindowExposed(&host));
            auto* page = SettingsPage::pushFullPage(&host, {&settings, &theme, auth}, QString()).data();
            for (auto section : {SettingsPage::Section::Appearance, SettingsPage::Section::Account,
                                 SettingsPage::Section::Providers, SettingsPage::Section::Models,
                                 SettingsPage::Section::Updates}) {
                const QString name = SettingsPage::label(section).replace(' ', '_') + (dark ? "_dark" : "_light");
                // The filter compares the plain label: an entry keeps its spaces, though the file
                // name has underscores, and blanks around a comma count.
                if (!only.isEmpty() && !only.contains(SettingsPage::label(section)))
                    continue;
                page->select(section);
                // Keeps the event loop running so the newly selected section can lay out and paint
                // before the grab.
                QTest::qWait(700);
                host.grab().save(dir + "/" + name + ".png");
            }
        }
        delete auth;
    }
};

QTEST_MAIN(TstZzShots)
#include "tst_zz_shots.moc"
