/*
 * Builds the font list for text: the theme's family first, then the shipped font when it loads.
 * The shipped font is registered on first use and its family name is kept for the run.
 */
#include "theme/app_fonts.h"

#include "shared/debug_log.h"
#include "theme/app_theme.h"

#include <QFontDatabase>
#include <QGuiApplication>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initAppFontResources() {
    Q_INIT_RESOURCE(app_fonts);
}

namespace ks::inline theme {

namespace AppFonts {

// The application check stays outside the static, so a call made too early does not fix an empty
// answer for good.
QString fallbackFamily() {
    // Fonts are registered with the GUI application; before there is one there is none.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return {};
    static const QString family = [] {
        initAppFontResources();
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/assets/fonts/ks-marks.woff2"));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        // The empty name is cached too: a failed load is logged once and not tried again.
        if (id < 0 || families.isEmpty()) {
            DebugLog::line(QStringLiteral("[AppFonts] the font of citation marks did not load"));
            return QString();
        }
        return families.first();
    }();
    return family;
}

QStringList textFamilies() {
    QStringList out{AppTheme::fontFamily()};
    const QString fallback = fallbackFamily();
    if (!fallback.isEmpty())
        out << fallback;
    return out;
}

QFont text(double pixelSize, int weight) {
    QFont f(AppTheme::fontFamily());
    f.setFamilies(textFamilies());
    // Qt needs a pixel size above zero: 0.3 rounds to 0 and is raised to 1.
    f.setPixelSize(qMax(1, qRound(pixelSize)));
    f.setWeight(QFont::Weight(weight));
    return f;
}

} // namespace AppFonts

} // namespace ks::inline theme
