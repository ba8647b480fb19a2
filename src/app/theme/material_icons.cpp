#include "theme/material_icons.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QStringList>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initIconFontResource() {
    Q_INIT_RESOURCE(icon_font);
}

namespace ks::inline theme {

namespace {
QString resolveFamily() {
    // The icons ship in the resources under a family name of their own. The system's font
    // package serves the same family from a TTF and two web fonts of one foundry and style,
    // and the font database keeps the last one it is given: the WOFF2, which FreeType
    // inflates again at every load, several milliseconds before the window's first frame.
    initIconFontResource();
    const int shipped =
        QFontDatabase::addApplicationFont(QStringLiteral(":/assets/fonts/KestrovaIcons-Regular.ttf"));
    if (shipped >= 0 && !QFontDatabase::applicationFontFamilies(shipped).isEmpty())
        return QFontDatabase::applicationFontFamilies(shipped).first();

    const QString system = QStringLiteral("Material Icons");
    if (QFontDatabase::families().contains(system))
        return system;
    // Not every font configuration lists the Debian font package; load its file directly.
    for (const char* path :
         {"/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf",
          "/usr/share/fonts/opentype/material-design-icons-iconfont/MaterialIcons-Regular.otf"}) {
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(path));
        if (id >= 0 && !QFontDatabase::applicationFontFamilies(id).isEmpty())
            return QFontDatabase::applicationFontFamilies(id).first();
    }
    return system;
}
} // namespace

namespace MaterialIcons {
QString family() {
    // Fonts are registered with the GUI application; before there is one, only the name is known.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QStringLiteral("Kestrova Icons");
    static const QString name = resolveFamily();
    return name;
}

QFont font(int pixelSize) {
    QFont f(family());
    f.setPixelSize(pixelSize);
    f.setStyleStrategy(QFont::NoFontMerging);
    return f;
}

QString glyph(char32_t codePoint) {
    return QString::fromUcs4(&codePoint, 1);
}
} // namespace MaterialIcons

} // namespace ks::inline theme
