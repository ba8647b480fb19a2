#include "theme/applied_theme.h"

#include "theme/app_theme.h"
#include "theme/system_appearance.h"

#include <QApplication>

namespace ks::inline theme {

AppliedTheme::AppliedTheme() : m_theme(AppTheme::dark(1280)) {}

void AppliedTheme::apply(const KsToolkitTheme& theme) {
    // The desktop's own palette must be read before ours replaces it.
    SystemAppearance::instance();
    m_theme = theme;
    m_applied = true;
    if (qApp) {
        QApplication::setPalette(theme.toQPalette());
        QApplication::setFont(theme.font(KsTextRole::BodyMedium));
        qApp->setStyleSheet(theme.styleSheet());
    }
    Q_EMIT changed();
}

} // namespace ks::inline theme

#include "moc_applied_theme.cpp"
