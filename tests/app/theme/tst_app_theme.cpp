/*
 * Checks theme lookup, role colours, the toolkit theme, text sizes by width, name hashing and
 * contrast adjustment against literal expected values. The applied variant is state shared by the
 * whole process: a test applies a variant first and then reads colours through static getters, and
 * init() resets that state between tests. Table-driven tests take their rows from the slot of the
 * same name ending in _data. One test goes further and lays out real text, to see which font draws
 * the citation brackets.
 */
#include "support/contrast.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"

#include <QApplication>
#include <QGlyphRun>
#include <QRawFont>
#include <QTest>
#include <QTextLayout>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
// Expects "#RRGGBB", which gives an opaque colour. A string QColor cannot parse gives an invalid
// colour, so a typo in an expected value fails the comparison with a valid one.
QColor hex(const char* rgb) {
    return QColor(QString::fromLatin1(rgb));
}
} // namespace

// Qt Test finds the private slots through the meta-object and runs them as tests, except init()
// and the _data slots, which it calls around them.
class TstAppTheme : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Interface text (not only replies) draws the brackets of citation marks with the font the
    // app ships, whatever fonts the machine has: the application font carries it as a fallback.
    void interfaceTextFindsTheShippedMarks() {
        // An empty family name would make the comparisons below meaningless, so it is ruled out
        // first.
        const QString fallback = AppFonts::fallbackFamily();
        QVERIFY(!fallback.isEmpty());
        // Apply the theme before reading the application font: the font under test is the one in
        // force once a theme is applied.
        AppliedTheme::instance().apply(AppTheme::light(1280));
        const QFont font = QApplication::font();
        QVERIFY(font.families().contains(fallback));
        // The sample mixes Latin letters with the brackets U+3010 and U+3011. A glyph run has a
        // single font, so brackets drawn by the fallback come back in a run that names its family.
        QTextLayout layout(QStringLiteral("See \u3010"
                                          "1\u3011"),
                           font);
        layout.beginLayout();
        // Glyph runs exist only for lines that were laid out, so one line is created although
        // nothing is painted.
        layout.createLine();
        layout.endLayout();
        bool marksFromShippedFont = false;
        for (const QGlyphRun& run : layout.glyphRuns()) {
            // Runs in other families, such as one for the Latin letters, are no concern here.
            if (run.rawFont().familyName() != fallback)
                continue;
            marksFromShippedFont = true;
            // Index 0 is the glyph a font keeps for characters it lacks.
            for (quint32 glyph : run.glyphIndexes())
                QVERIFY(glyph != 0); // no empty box
        }
        // If no run used the shipped font, the loop would skip them all and check nothing. The
        // flag turns that case into a failure.
        QVERIFY(marksFromShippedFont);
    }

    // Qt Test calls this before each test function and again before each data row, so a variant
    // applied by one row does not leak into the next.
    void init() { AppTheme::resetForTests(); }

    // Pairs an id with the display name it must resolve to. The first six rows are the known ids,
    // the last three are ids that must fall back to the airy theme.
    void byId_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::newRow("airy") << "airy"
                              << "Airy Blue";
        QTest::newRow("project") << "project"
                                 << "Bold Energy";
        QTest::newRow("indigo") << "indigo"
                                << "Indigo Dusk";
        QTest::newRow("emerald") << "emerald"
                                 << "Emerald";
        // The accented letter is spelled as its two UTF-8 bytes, C3 A9, so the expected name does
        // not depend on the encoding of the source.
        QTest::newRow("rose") << "rose" << QString::fromUtf8("Ros\xC3\xA9");
        QTest::newRow("graphite") << "graphite"
                                  << "Graphite";
        // Ids match by exact case: "Rose" is not "rose", so it resolves to Airy Blue just as an
        // empty or unknown id does.
        QTest::newRow("case differs") << "Rose"
                                      << "Airy Blue";
        QTest::newRow("empty") << ""
                               << "Airy Blue";
        QTest::newRow("unknown") << "sunset"
                                 << "Airy Blue";
    }
    // Looks the id up, applies it and reads it back as the active theme. All three must agree, so
    // the fallback for an unknown id covers applying as well as looking up.
    void byId() {
        QFETCH(QString, id);
        QFETCH(QString, name);
        QCOMPARE(AppTheme::byId(id).name, name);
        QCOMPARE(AppTheme::applyVariant(id).name, name);
        QCOMPARE(AppTheme::active().name, name);
    }

    // Comparing whole lists catches a changed order as well as a missing, extra or renamed theme,
    // so adding a theme means extending this list.
    void themeOrder() {
        QStringList ids;
        for (const KsSuperTheme& t : AppTheme::superThemes())
            ids << t.id;
        QCOMPARE(ids, QStringList({"airy", "project", "indigo", "emerald", "rose", "graphite"}));
        // The icon's code point lies above U+FFFF, so it does not fit in one QChar and is held as
        // char32_t.
        QCOMPARE(AppTheme::byId("emerald").icon, char32_t(0xF050A));
    }

    // One role of each theme and brightness, read through the getters screens use.
    void getters_data() {
        // The getter column holds a key of the hash in getters(), so a new name in a row needs an
        // entry there too.
        QTest::addColumn<QString>("variant");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("getter");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("airy light panel") << "airy" << false << "panelBg" << hex("#EBEDF4");
        QTest::newRow("airy dark userBubble") << "airy" << true << "userBubble" << hex("#1C2E42");
        QTest::newRow("project dark onBg") << "project" << true << "onBg" << hex("#FFE0B2");
        QTest::newRow("project light muted") << "project" << false << "muted" << hex("#6D4C41");
        QTest::newRow("indigo light userBubble") << "indigo" << false << "userBubble" << hex("#E7E0FA");
        QTest::newRow("indigo dark iconMuted") << "indigo" << true << "iconMuted" << hex("#8B86A3");
        QTest::newRow("emerald dark codeBg") << "emerald" << true << "codeBg" << hex("#0F1714");
        QTest::newRow("emerald light cardBg") << "emerald" << false << "cardBg" << hex("#FFFFFF");
        QTest::newRow("rose dark primary") << "rose" << true << "primary" << hex("#D85A7E");
        QTest::newRow("rose light inlineCodeBg") << "rose" << false << "inlineCodeBg" << hex("#FAE2EB");
        QTest::newRow("graphite light inlineCodeFg")
            << "graphite" << false << "inlineCodeFg" << hex("#34434F");
        QTest::newRow("graphite dark panel") << "graphite" << true << "panelBg" << hex("#202225");
        // Text colours that read as the palette gives them are those colours; marks beside text
        // keep the palette's colour whether or not its text had to move.
        QTest::newRow("project dark primaryText") << "project" << true << "primaryText" << hex("#FF5722");
        QTest::newRow("graphite light primaryFill") << "graphite" << false << "primaryFill" << hex("#3F4E5A");
        QTest::newRow("airy light mutedMark") << "airy" << false << "mutedMark" << hex("#6B6F7C");
        QTest::newRow("graphite dark mutedMark") << "graphite" << true << "mutedMark" << hex("#83888F");
    }
    void getters() {
        QFETCH(QString, variant);
        QFETCH(bool, dark);
        QFETCH(QString, getter);
        QFETCH(QColor, expected);
        // The getters take only the brightness. Which theme they read is decided by the variant
        // applied here.
        AppTheme::applyVariant(variant);
        const QHash<QString, QColor (*)(bool)> getters = {
            {"muted", &AppTheme::muted},
            {"mutedMark", &AppTheme::mutedMark},
            {"primaryText", &AppTheme::primaryText},
            {"primaryFill", &AppTheme::primaryFill},
            {"iconMuted", &AppTheme::iconMuted},
            {"primary", &AppTheme::primary},
            {"onBg", &AppTheme::onBg},
            {"panelBg", &AppTheme::panelBg},
            {"cardBg", &AppTheme::cardBg},
            {"userBubble", &AppTheme::userBubble},
            {"codeBg", &AppTheme::codeBg},
            {"inlineCodeBg", &AppTheme::inlineCodeBg},
            {"inlineCodeFg", &AppTheme::inlineCodeFg},
        };
        // For an unknown key value() returns a null function pointer, and calling that would crash
        // the run rather than fail one row.
        QCOMPARE(getters.value(getter)(dark), expected);
    }

    // These getters have the brightness in their name instead of an argument, yet they still
    // follow the applied variant: the values expected here are those of indigo.
    void fixedBrightnessGetters() {
        AppTheme::applyVariant("indigo");
        QCOMPARE(AppTheme::lightBg(), hex("#F6F5FC"));
        QCOMPARE(AppTheme::darkBg(), hex("#15131E"));
        QCOMPARE(AppTheme::lightDivider(), hex("#E1DCF0"));
        QCOMPARE(AppTheme::darkDivider(), hex("#383357"));
        QCOMPARE(AppTheme::lightPrimary(), hex("#5B45C4"));
        QCOMPARE(AppTheme::darkPrimary(), hex("#7C6FE8"));
        QCOMPARE(AppTheme::darkOnMuted(), hex("#8B86A3"));
        QCOMPARE(AppTheme::lightIconMuted(), hex("#A19BBC"));
    }

    // A toolkit theme is built from the variant applied at the time of the call, so applyVariant()
    // has to come before light() and dark().
    void toolkitTheme() {
        AppTheme::applyVariant("project");
        const KsToolkitTheme light = AppTheme::light(1280);
        QCOMPARE(light.scheme.surfaceContainerHighest, hex("#FFD7BA")); // panel
        QCOMPARE(light.scheme.error, hex("#B00020"));
        QCOMPARE(light.scheme.outline, hex("#FFB89B"));
        QCOMPARE(light.pageBackground, hex("#FEECE6"));
        QCOMPARE(light.toQPalette().color(QPalette::Window), hex("#FEECE6"));
        QCOMPARE(light.scheme.primary, hex("#D84315"));
        // Highlight is compared with primaryFill, not primary: selected text sits on this colour,
        // so it follows the role meant for fills.
        QCOMPARE(light.toQPalette().color(QPalette::Highlight), light.scheme.primaryFill);

        const KsToolkitTheme dark = AppTheme::dark(1280);
        // The same role has a different source by brightness: the panel colour in the light theme
        // above, the card colour here.
        QCOMPARE(dark.scheme.surfaceContainerHighest, hex("#251507")); // card
        QCOMPARE(dark.scheme.error, hex("#CF6679"));
        QCOMPARE(dark.scheme.onError, hex("#000000"));
        QCOMPARE(dark.toQPalette().color(QPalette::Text), hex("#FFE0B2"));
        // The search is case-sensitive, so the hex digits must be lower case, the form in which
        // QColor::name() writes them.
        QVERIFY(dark.styleSheet().contains("#ff5722")); // the dark primary reaches the style sheet
        QCOMPARE(dark.style(KsTextRole::LabelSmall).color, hex("#D7CCC8"));
    }

    // The rows sit on both sides of each breakpoint. Below 600 the sizes are 14 and 28; from 600
    // they grow by 5% (14 * 1.05 = 14.7) and from 1200 by 10% (14 * 1.1 = 15.4). A width equal to
    // a breakpoint already belongs to the larger step.
    void textScale_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("bodyLarge");
        QTest::addColumn<double>("displayLarge");
        QTest::newRow("599") << 599.0 << 14.0 << 28.0;
        QTest::newRow("600") << 600.0 << 14.7 << 29.4;
        QTest::newRow("1199") << 1199.0 << 14.7 << 29.4;
        QTest::newRow("1200") << 1200.0 << 15.4 << 30.8;
    }
    void textScale() {
        QFETCH(double, width);
        QFETCH(double, bodyLarge);
        QFETCH(double, displayLarge);
        const KsToolkitTheme t = AppTheme::light(width);
        // Products such as 14 * 1.05 have no exact binary form, so the sizes are compared with a
        // relative tolerance.
        QVERIFY(qFuzzyCompare(t.style(KsTextRole::BodyLarge).size, bodyLarge));
        QVERIFY(qFuzzyCompare(t.style(KsTextRole::DisplayLarge).size, displayLarge));
        QCOMPARE(t.style(KsTextRole::DisplayLarge).weight, 700);
    }

    // The hash is part of what users see: a card keeps its colour across runs only if the
    // hash is exactly this one.
    void stableHash() {
        // These are the values of 32-bit FNV-1a. Empty input mixes in no byte and so returns the
        // starting value unchanged.
        QCOMPARE(AppTheme::stableNameHash(""), 2166136261u);
        // One step by hand: the starting value xor 0x61, times 16777619, keeping the low 32 bits,
        // gives 0xE40C292C. The arithmetic must stay unsigned and 32 bits wide.
        QCOMPARE(AppTheme::stableNameHash("a"), 0xE40C292Cu);
        QCOMPARE(AppTheme::stableNameHash("foobar"), 0xBF9CF968u);
    }

    // The expected colours are literals because comparing two calls only shows agreement within
    // one run, while a literal also catches a name that moves to another colour between builds.
    void perNameColours() {
        QCOMPARE(AppTheme::agentColor("chat-agent"), hex("#9370DB"));
        QCOMPARE(AppTheme::agentColor("chat-agent"), AppTheme::agentColor("chat-agent"));
        QCOMPARE(AppTheme::agentColor("code-agent"), hex("#4A90D9"));
        QCOMPARE(AppTheme::noteCardColor("morvik", true), hex("#2F1528"));
        QCOMPARE(AppTheme::noteBorderColor("morvik", true), hex("#52203C"));
        QCOMPARE(AppTheme::noteCardColor("morvik", false), hex("#FFE4EE"));
        QCOMPARE(AppTheme::noteBorderColor("morvik", false), hex("#F0A0C0"));
    }

    // kept says whether the ink must come back unchanged. The rows marked false cover both
    // directions, darker on light grounds and lighter on dark ones, plus inks with no hue and one
    // that is see-through.
    void readableOn_data() {
        QTest::addColumn<QColor>("ink");
        QTest::addColumn<QColor>("ground");
        QTest::addColumn<bool>("kept");
        QTest::newRow("green on white: darker green") << hex("#22C55E") << hex("#FFFFFF") << false;
        QTest::newRow("amber on a pale yellow card") << hex("#FFA000") << hex("#FFF2CC") << false;
        QTest::newRow("deep purple on a dark card: lighter") << hex("#6A1B9A") << hex("#252830") << false;
        QTest::newRow("blue on a dark tint of itself") << hex("#1976D2") << hex("#1E2C42") << false;
        QTest::newRow("white on orange: a dark grey") << hex("#FFFFFF") << hex("#FB8C00") << false;
        // Alpha 80 of 255 is about 0.31, so this black shows on white as a grey near 175. The
        // result has to be opaque, not just a different black.
        QTest::newRow("half black on white: solid") << QColor(0, 0, 0, 80) << hex("#FFFFFF") << false;
        QTest::newRow("green on a dark card: as it is") << hex("#22C55E") << hex("#252830") << true;
        QTest::newRow("white on red: as it is") << hex("#FFFFFF") << hex("#D32F2F") << true;
    }
    // Text in a colour of its own reads on its ground: the colour itself where it does, else
    // the same hue, moved away from the ground no further than it has to.
    void readableOn() {
        QFETCH(QColor, ink);
        QFETCH(QColor, ground);
        QFETCH(bool, kept);
        const QColor read = AppTheme::readableOn(ink, ground);
        const QRgb under = ground.rgb();
        // Contrast is measured on the colour that reaches the eye, so a see-through result is
        // blended over the ground first.
        const QRgb seen = blend(read.rgb(), read.alphaF(), under);
        QVERIFY2(contrast(seen, under) >= kTextContrast, qPrintable(read.name()));
        // The contrast check above has already run, so a kept row also proves that the ink was
        // readable as given.
        if (kept) {
            QCOMPARE(read, ink);
            return;
        }
        QCOMPARE(read.alpha(), 255);
        // hslHue() is -1 for black, white and greys, which have no hue to preserve. Two degrees
        // allow for rounding to 8-bit channels. The difference is a plain one, which suits these
        // inks because their hues lie well away from the 359 to 0 seam.
        if (ink.hslHue() >= 0 && ink.alpha() == 255)
            QVERIFY2(qAbs(read.hslHue() - ink.hslHue()) <= 2, qPrintable(read.name()));
        // Moved no further than it has to: just past the line.
        QVERIFY2(contrast(seen, under) < kTextContrast + 0.3, qPrintable(read.name()));
    }
};

KS_TEST_MAIN(TstAppTheme)
} // namespace KS_TEST_UNIT

#include "tst_app_theme.moc"
