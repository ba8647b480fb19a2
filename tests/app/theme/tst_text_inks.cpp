/*
 * Measures the contrast of each kind of text the theme colours against the grounds it is drawn on,
 * in both brightnesses of each theme. A row names a variant, a brightness, a text and a ground;
 * textReads() applies the variant, and drawnText() turns the names into two colours. Those come
 * from the getters, the QPalette or the generated style sheet, which ruleColour() searches as
 * plain text. Names tie the steps together, so a text or ground added to the table also needs an
 * entry in drawnText() or ground().
 */
#include "support/contrast.h"
#include "theme/app_theme.h"

#include <QRegularExpression>
#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

// A colour of the application style sheet: `property` of the rule for exactly `selector`
// ("#rrggbb" or "rgba(r, g, b, a)").
QColor ruleColour(const QString& sheet, const QString& selector, const QString& property) {
    // The added newline lets the very first rule match the same "newline, selector, brace" pattern
    // as the others.
    const QString rules = QLatin1Char('\n') + sheet;
    // Anchoring both ends keeps "QPushButton" from matching "QPushButton:hover {" or the tail of a
    // longer selector. The selector must therefore be spelled exactly as in the sheet, including
    // the commas and spaces of a list, and only the first such rule is read.
    const qsizetype at = rules.indexOf(QLatin1Char('\n') + selector + QStringLiteral(" {"));
    if (at < 0)
        return {};
    const qsizetype open = rules.indexOf(QLatin1Char('{'), at);
    const QString body = rules.mid(open + 1, rules.indexOf(QLatin1Char('}'), open) - open - 1);
    for (const QString& declaration : body.split(QLatin1Char(';'))) {
        // The whole name is compared, so asking for "color" does not pick up "background-color" or
        // "selection-color".
        const QString name = declaration.section(QLatin1Char(':'), 0, 0).trimmed();
        if (name != property)
            continue;
        const QString value = declaration.section(QLatin1Char(':'), 1).trimmed();
        // QColor cannot parse the rgba() form from a string, so it is taken apart here. Its alpha
        // is a fraction: 0.15 becomes qRound(38.25) = 38 of 255.
        static const QRegularExpression rgba(QStringLiteral(R"(rgba\((\d+), (\d+), (\d+), ([\d.]+)\))"));
        if (const auto m = rgba.match(value); m.hasMatch())
            return QColor(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                          qRound(m.captured(4).toDouble() * 255));
        return QColor(value);
    }
    // A missing rule or property gives an invalid colour, which textReads() reports as a failure.
    return {};
}

// The grounds text is drawn on, by name: the palette's own, and the primary's tints (a row
// under the pointer, a selected row, tab or chip) over the panel.
QColor ground(const QString& name, bool dark) {
    // The palette is that of the applied variant, so applyVariant() must have run before this
    // call.
    const KsPalette& p = AppTheme::palette(dark);
    const QHash<QString, QRgb> roles = {
        {"bg", p.bg},
        {"surface", p.surface},
        {"panel", p.panel},
        {"card", p.card},
        {"inputFill", p.inputFill},
        {"codeBg", p.codeBg},
        {"userBubble", p.userBubble},
        {"inlineCodeBg", p.inlineCodeBg},
        {"primaryContainer", p.primaryContainer},
    };
    if (roles.contains(name))
        return KsPalette::color(roles[name]);
    // The remaining grounds are tints, laid over the panel here so that callers get the colour as
    // it shows there. The selected tint uses 0.15 of the primary, the hover tint about half of
    // that.
    const QColor panel = KsPalette::color(p.panel);
    if (name == QLatin1String("hover tint"))
        return AppTheme::over(AppTheme::withAlpha(AppTheme::primary(dark), 0.08), panel);
    if (name == QLatin1String("selected tint"))
        return AppTheme::over(AppTheme::withAlpha(AppTheme::primary(dark), 0.15), panel);
    // The error tint is stronger in the dark theme, 0.22 against 0.12, so each brightness is
    // measured with its own strength.
    if (name == QLatin1String("error tint"))
        return AppTheme::over(AppTheme::withAlpha(AppTheme::errorColor(dark), dark ? 0.22 : 0.12), panel);
    // Reached for the empty name, whose texts bring their own fill, and for a misspelled one,
    // which then fails the validity check in textReads().
    return {};
}

// A text as the app draws it and what it stands on, for a text whose ground is its own fill
// (a filled button, selected text) or a fill of the style sheet.
struct Drawn {
    // Either colour may be see-through. The caller blends them before measuring.
    QColor ink;
    QColor ground;
};

// Builds the theme once per call, then looks the text up by name. A text on a named ground is
// paired with that ground, while a text with its own fill ignores groundName and takes both
// colours from the same source.
Drawn drawnText(const QString& text, const QString& groundName, bool dark) {
    const KsToolkitTheme theme = AppTheme::build(dark, 1280);
    const QString sheet = theme.styleSheet();
    const QPalette palette = theme.toQPalette();
    const QColor on = ground(groundName, dark);
    // Reads one property from the sheet built above, so the colour checked is the one the widgets
    // are styled with.
    const auto rule = [&](const char* selector, const char* property) {
        return ruleColour(sheet, QLatin1String(selector), QLatin1String(property));
    };
    // Each entry is a function, so only the requested text has its colours worked out. Capturing
    // by reference is fine because the chosen one is called before this function returns.
    const QHash<QString, std::function<Drawn()>> texts = {
        {"muted",
         [&] {
             return Drawn{AppTheme::muted(dark), on};
         }},
        {"body small",
         [&] {
             return Drawn{theme.style(KsTextRole::BodySmall).color, on};
         }},
        {"label small",
         [&] {
             return Drawn{theme.style(KsTextRole::LabelSmall).color, on};
         }},
        {"hint",
         [&] {
             return Drawn{AppTheme::hintText(dark), on};
         }},
        {"placeholder",
         [&] {
             return Drawn{palette.color(QPalette::PlaceholderText), on};
         }},
        {"primary text",
         [&] {
             return Drawn{AppTheme::primaryText(dark), on};
         }},
        {"link",
         [&] {
             return Drawn{palette.color(QPalette::Link), on};
         }},
        {"tab",
         [&] {
             return Drawn{rule("QTabBar::tab", "color"), on};
         }},
        {"selected tab",
         [&] {
             return Drawn{rule("QTabBar::tab:selected", "color"), on};
         }},
        {"text button",
         [&] {
             return Drawn{rule("QPushButton[ksVariant=\"text\"]", "color"), on};
         }},
        {"flat button",
         [&] {
             return Drawn{rule("QPushButton:flat", "color"), on};
         }},
        {"title",
         [&] {
             return Drawn{rule("QLabel[ksRole=\"titleBarTitle\"]", "color"), on};
         }},
        {"selected row",
         [&] {
             // The sheet has one rule for all three views, so the full selector list is the key to
             // look it up.
             const char* selected =
                 "QListView::item:selected, QListWidget::item:selected, QTreeView::item:selected";
             return Drawn{rule(selected, "color"), rule(selected, "background-color")};
         }},
        {"chosen entry",
         [&] {
             return Drawn{rule("QComboBox QAbstractItemView", "selection-color"),
                          rule("QComboBox QAbstractItemView", "selection-background-color")};
         }},
        {"filled button",
         [&] {
             return Drawn{rule("QPushButton", "color"), rule("QPushButton", "background-color")};
         }},
        {"filled button hover",
         [&] {
             // The hover rule is asked only for its background; the text colour is taken from the
             // base button rule.
             return Drawn{rule("QPushButton", "color"), rule("QPushButton:hover", "background-color")};
         }},
        {"filled primary",
         [&] {
             return Drawn{theme.scheme.onPrimary, AppTheme::primaryFill(dark)};
         }},
        {"selected text",
         [&] {
             return Drawn{palette.color(QPalette::HighlightedText), palette.color(QPalette::Highlight)};
         }},
        {"selected input text",
         [&] {
             const char* inputs = "QLineEdit, QTextEdit, QPlainTextEdit";
             return Drawn{rule(inputs, "selection-color"), rule(inputs, "selection-background-color")};
         }},
        {"inline code",
         [&] {
             return Drawn{AppTheme::inlineCodeFg(dark), on};
         }},
        {"error",
         [&] {
             return Drawn{AppTheme::errorText(dark), on};
         }},
        {"body",
         [&] {
             return Drawn{AppTheme::onBg(dark), on};
         }},
        {"on primary container",
         [&] {
             return Drawn{theme.scheme.onPrimaryContainer, on};
         }},
    };
    // An unknown text gives an empty std::function, and calling that throws, so each text in the
    // table needs an entry above.
    return texts.value(text)();
}

} // namespace

class TstTextInks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Drops the variant the previous row applied, so each row starts from the same state.
    void init() { AppTheme::resetForTests(); }

    void textReads_data() {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("ground");
        // The plain surfaces shared by most running text. Adding one here widens the check for
        // each text that lists them.
        const QStringList surfaces = {"bg", "surface", "panel", "card", "inputFill", "codeBg"};
        // Each text and the grounds it is drawn on; a ground of "" is the text's own fill.
        const QList<std::pair<QString, QStringList>> table = {
            {"muted", surfaces + QStringList{"userBubble", "hover tint"}},
            {"body small", surfaces},
            {"label small", surfaces},
            {"hint", surfaces},
            {"placeholder", {"inputFill"}},
            {"primary text", surfaces + QStringList{"selected tint"}},
            {"link", surfaces},
            {"tab", {"bg", "surface", "panel"}},
            {"selected tab", {"bg", "surface", "panel"}},
            {"text button", surfaces + QStringList{"hover tint"}},
            {"flat button", surfaces + QStringList{"hover tint"}},
            {"title", {"bg"}},
            {"selected row", {""}},
            {"chosen entry", {""}},
            {"filled button", {""}},
            {"filled button hover", {""}},
            {"filled primary", {""}},
            {"selected text", {""}},
            {"selected input text", {""}},
            {"inline code", {"inlineCodeBg"}},
            {"error", surfaces + QStringList{"userBubble", "error tint"}},
            {"body", surfaces + QStringList{"userBubble"}},
            {"on primary container", {"primaryContainer"}},
        };
        // The table holds 85 pairs of text and ground, which makes 170 rows per theme over the two
        // brightnesses. Names read like "airy dark muted on hover tint"; for an empty ground the "
        // on " part is left out, as in "airy light selected row".
        for (const KsSuperTheme& theme : AppTheme::superThemes())
            for (bool dark : {false, true})
                for (const auto& [text, grounds] : table)
                    for (const QString& on : grounds)
                        QTest::addRow("%s %s %s%s%s", qPrintable(theme.id), dark ? "dark" : "light",
                                      qPrintable(text), on.isEmpty() ? "" : " on ", qPrintable(on))
                            << theme.id << dark << text << on;
    }
    // Every text the theme colours reads on what it is drawn on, in each theme and brightness:
    // the colours as screens get them (the getters, the toolkit palette, the style sheet).
    void textReads() {
        QFETCH(QString, variant);
        QFETCH(bool, dark);
        QFETCH(QString, text);
        QFETCH(QString, ground);
        // Must precede drawnText(), which reads the applied variant through the static getters.
        AppTheme::applyVariant(variant);
        const Drawn drawn = drawnText(text, ground, dark);
        // Catches a selector, property or ground name that no longer matches anything, before an
        // invalid colour is measured as if it were black.
        QVERIFY(drawn.ink.isValid() && drawn.ground.isValid());
        // A see-through fill shows the panel under it.
        const QRgb under = KsPalette::color(AppTheme::palette(dark).panel).rgb();
        // The order matters: the fill is blended over the panel first, then the text over that
        // result. For an opaque fill the first step changes nothing.
        const QRgb on = blend(drawn.ground.rgb(), drawn.ground.alphaF(), under);
        const double seen = contrast(blend(drawn.ink.rgb(), drawn.ink.alphaF(), on), on);
        // The message gives both colours and the ratio to two decimals. The ink is printed without
        // its alpha, the ground as already blended.
        QVERIFY2(seen >= kTextContrast, qPrintable(QStringLiteral("%1 on %2: %3")
                                                       .arg(drawn.ink.name(), QColor(on).name())
                                                       .arg(seen, 0, 'f', 2)));
    }
};

// textReads() is the only test here, so a failing row's name alone tells the theme, brightness,
// text and ground to look at.
KS_TEST_MAIN(TstTextInks)
} // namespace KS_TEST_UNIT

#include "tst_text_inks.moc"
