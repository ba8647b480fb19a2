#include "theme/app_theme.h"
#include "theme/material_icons.h"

#include <QFontInfo>
#include <QPainterPath>
#include <QRawFont>
#include <QTest>
#include <QToolButton>

namespace KS_TEST_UNIT {

using namespace ks;

class TstMaterialIcons : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The icons come from the copy shipped in the resources, under its own family, so the
    // system's web-font copies of the same glyphs are never what draws them.
    void resolvesToTheShippedFamily() {
        QCOMPARE(MaterialIcons::family(), QStringLiteral("Kestrova Icons"));
        QCOMPARE(AppTheme::iconFontFamily(), MaterialIcons::family());
        QCOMPARE(QFontInfo(MaterialIcons::font(24)).family(), MaterialIcons::family());
    }

    void drawsEveryGlyphItself_data() {
        QTest::addColumn<uint>("codePoint");
        QTest::newRow("bolt") << uint(MaterialIcons::kBolt);
        QTest::newRow("light mode") << uint(MaterialIcons::kLightMode);
        QTest::newRow("dark mode") << uint(MaterialIcons::kDarkMode);
        // The window's own title bar.
        QTest::newRow("settings") << 0xE8B8u;
        QTest::newRow("minimize") << 0xE931u;
        QTest::newRow("maximize") << 0xE3C6u;
        QTest::newRow("close") << 0xE5CDu;
    }

    void drawsEveryGlyphItself() {
        QFETCH(uint, codePoint);
        const QRawFont raw = QRawFont::fromFont(MaterialIcons::font(24));
        QVERIFY(raw.isValid());
        QCOMPARE(raw.familyName(), MaterialIcons::family());
        QVERIFY(raw.supportsCharacter(codePoint));
        const QList<quint32> glyphs = raw.glyphIndexesForString(MaterialIcons::glyph(char32_t(codePoint)));
        QCOMPARE(glyphs.size(), 1);
        QVERIFY(!raw.pathForGlyph(glyphs.first()).isEmpty());
    }

    // Widgets that name the family in a style sheet (the title bar's buttons) get it too.
    void styleSheetsReachIt() {
        QToolButton button;
        button.setText(MaterialIcons::glyph(0xE5CD));
        button.setStyleSheet(
            QStringLiteral("font-family: \"%1\"; font-size: 16pt;").arg(AppTheme::iconFontFamily()));
        button.ensurePolished();
        QCOMPARE(QFontInfo(button.font()).family(), MaterialIcons::family());
    }
};

KS_TEST_MAIN(TstMaterialIcons)
} // namespace KS_TEST_UNIT

#include "tst_material_icons.moc"
