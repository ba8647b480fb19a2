/*
 * Supplies the icon font at a given pixel size and turns code points into strings to draw with it.
 * The family name is settled once, on first use, from the installed fonts or else from a font file
 * on disk.
 */
#include "shared/material_icons.h"

#include <QFontDatabase>
#include <QStringList>

namespace ks::inline shared {

namespace {
const QString& family() {
    static const QString name = [] {
        const QString wanted = QStringLiteral("Material Icons");
        if (QFontDatabase::families().contains(wanted))
            return wanted;
        // Not every font configuration lists the Debian font package; load its file directly.
        for (const char* path :
             {"/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf",
              "/usr/share/fonts/opentype/material-design-icons-iconfont/MaterialIcons-Regular.otf"}) {
            const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(path));
            if (id >= 0 && !QFontDatabase::applicationFontFamilies(id).isEmpty())
                return QFontDatabase::applicationFontFamilies(id).first();
        }
        // With no font found the wanted name is still returned, and Qt substitutes another family.
        return wanted;
    }();
    return name;
}
} // namespace

namespace MaterialIcons {
QFont font(int pixelSize) {
    QFont f(family());
    f.setPixelSize(pixelSize);
    // Keeps Qt from taking a missing glyph from another font.
    f.setStyleStrategy(QFont::NoFontMerging);
    return f;
}

QString glyph(char32_t codePoint) {
    return QString::fromUcs4(&codePoint, 1);
}
} // namespace MaterialIcons

} // namespace ks::inline shared
