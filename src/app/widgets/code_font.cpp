/*
 * Resolves the code font's family once, on the first call, and builds each requested QFont from
 * that kept name.
 */
#include "widgets/code_font.h"

#include "shared/debug_log.h"
#include "theme/app_theme.h"

#include <QFontDatabase>

// Stays at global scope: the macro declares a function, which inside a namespace would not link.
static void initCodeFontAssets() {
    Q_INIT_RESOURCE(reply_web_assets);
}

namespace ks::inline widgets {

namespace CodeFont {

QString family() {
    static const QString name = [] {
        initCodeFontAssets();
        QString loaded;
        for (const char* weight : {"400", "500"}) {
            const int id = QFontDatabase::addApplicationFont(
                QStringLiteral(":/reply/fonts/source-code-pro-%1.woff").arg(QLatin1String(weight)));
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            // One weight that loads is enough; a failed load gives id -1 and leaves the name found
            // before.
            if (id >= 0 && !families.isEmpty())
                loaded = families.first();
        }
        if (loaded.isEmpty()) {
            DebugLog::line(QStringLiteral("[CodeFont] Source Code Pro not loaded; using ") +
                           AppTheme::monospaceFamily());
            return AppTheme::monospaceFamily();
        }
        return loaded;
    }();
    return name;
}

QFont font(double pointSize, int weight) {
    QFont f(family());
    f.setStyleHint(QFont::Monospace);
    // The size is set in whole pixels, so 12.5 gives 13; Qt rejects a pixel size of zero or less.
    f.setPixelSize(qMax(1, qRound(pointSize)));
    f.setWeight(QFont::Weight(weight));
    return f;
}

} // namespace CodeFont

} // namespace ks::inline widgets
