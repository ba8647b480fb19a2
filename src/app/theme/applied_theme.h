#pragma once

#include "shared/app_services.h"
#include "theme/ks_toolkit_theme.h"

#include <QObject>

namespace ks::inline theme {

// The toolkit theme the shell applied last, process-wide: the application palette, style
// sheet and font come from it, and screens read its brightness and text styles.
class AppliedTheme : public QObject {
    Q_OBJECT
public:
    static AppliedTheme& instance() { return AppServices::current().get<AppliedTheme>(); }
    AppliedTheme();

    const KsToolkitTheme& theme() const { return m_theme; }
    bool isDark() const { return m_theme.isDark(); }
    bool hasBeenApplied() const { return m_applied; }

    // Puts the theme on the whole application and tells the screens.
    void apply(const KsToolkitTheme& theme);

Q_SIGNALS:
    void changed();

private:
    KsToolkitTheme m_theme;
    bool m_applied = false;
};

} // namespace ks::inline theme
