#pragma once

#include "shared/not_null.h"
#include "ui/settings_sections.h"

#include <QPointer>
#include <QWidget>
#include <functional>

namespace ks::inline api {
class BackendSession;
}
namespace ks::inline auth {
class AuthCubit;
}
class QFrame;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
namespace ks::inline theme {
class ThemeCubit;
}

namespace ks::inline settings {

class LlmProfilesCubit;
class SettingsCubit;

// The holders the settings screen reads and changes. Each may be missing (a page pushed before
// anyone signed in, a test); the section that shows it is then left inert, as said below.
struct SettingsPageDeps {
    // Without it the sections show the default settings and their switches change nothing.
    MaybeNull<SettingsCubit> settings = nullptr;
    // Without it the appearance section marks no theme and a pick changes none.
    MaybeNull<ThemeCubit> theme = nullptr;
    // Without it the account section shows nobody signed in and cannot sign in.
    MaybeNull<AuthCubit> auth = nullptr;
    // The signed-in user's provider profiles; without them (nobody signed in) the providers
    // section shows its placeholder.
    MaybeNull<LlmProfilesCubit> profiles = nullptr;
    // The user's access to the backend (the code index's embedding model); none leaves that
    // setting unavailable.
    MaybeNull<BackendSession> backend = nullptr;
};

// The settings screen: a title bar with a back arrow, the navigation column of the seven
// sections and the body of the selected one. The back arrow emits `backRequested`; whoever
// shows the screen decides what leaving means (the main window turns its settings view off,
// a pushed page closes).
class SettingsPage : public QWidget {
    Q_OBJECT
public:
    using Section = SettingsSection;

    // Exactly "providers" opens on the providers; anything else on Appearance.
    SettingsPage(SettingsPageDeps deps, const QString& initialSection, QWidget* parent = nullptr);

    Section section() const { return m_section; }
    void select(Section section);
    QWidget* body() const { return m_body; }
    const SettingsPageDeps& deps() const { return m_deps; }

    static QString label(Section section);
    // Selects the providers on the settings screen that encloses `from`; nothing otherwise.
    static void jumpTo(QWidget* from);
    // Shows the screen over the whole of `host`, opened on `section`; the back arrow closes it.
    // The page is gone (destroyed) once the user left it.
    static QPointer<SettingsPage> pushFullPage(QWidget* host, SettingsPageDeps deps, const QString& section);

Q_SIGNALS:
    void backRequested();
    void sectionChanged();

private:
    void applyColors();
    void buildNav();
    void buildBody();
    QWidget* makeBody(Section section);

    SettingsPageDeps m_deps;
    Section m_section = Section::Appearance;
    QLabel* m_title = nullptr;
    QFrame* m_barLine = nullptr;
    QFrame* m_navLine = nullptr;
    QWidget* m_nav = nullptr;
    QVBoxLayout* m_navColumn = nullptr;
    QHBoxLayout* m_row = nullptr;
    QPointer<QWidget> m_body;
};

} // namespace ks::inline settings
