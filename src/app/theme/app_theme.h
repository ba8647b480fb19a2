#pragma once

#include "theme/ks_super_theme.h"
#include "theme/ks_toolkit_theme.h"

#include <QColor>
#include <QList>
#include <QString>

namespace ks::inline theme {

// The six named themes, the one process-wide active theme, and the colours every screen
// reads for the current brightness. Screens never hold colour literals: they ask here.
class AppTheme {
public:
    // Fixed order: the settings swatches and byId follow it. "airy" is first and the fallback.
    static const QList<KsSuperTheme>& superThemes();
    // First theme whose id equals `id` exactly; "airy" when none does.
    static const KsSuperTheme& byId(const QString& id);
    // Makes byId(id) the active theme and returns it.
    static const KsSuperTheme& applyVariant(const QString& id);
    static const KsSuperTheme& active();

    static const KsPalette& palette(bool dark);

    // Roles of palette(dark). The colours text is drawn in (muted, hintText, primaryText,
    // inlineCodeFg, errorText) read at kTextContrast on every ground that text stands on: the
    // palette's own colour where it does, else the nearest of its hue and saturation that does.
    // What is not text (icons, outlines, dots, indicators, fills) keeps the palette's colours:
    // mutedMark, iconMuted, primary.
    // Secondary text: captions, subtitles, times, small labels.
    static QColor muted(bool dark);
    // The palette's onMuted itself, for icons, outlines and tints drawn beside muted text.
    static QColor mutedMark(bool dark);
    static QColor iconMuted(bool dark);
    // The hint an empty input shows (the palette's iconMuted, made to read).
    static QColor hintText(bool dark);
    static QColor primary(bool dark);
    // Text in the primary colour: links, selected tabs and rows, text and outlined buttons.
    static QColor primaryText(bool dark);
    // The fill of a button, badge or selection in the primary colour that carries a label in
    // onPrimary (white): the primary where white reads on it, else the same hue darkened just as
    // far as it does.
    static QColor primaryFill(bool dark);
    // Error messages, on a surface or on an error banner's tint.
    static QColor errorText(bool dark);
    static QColor onBg(bool dark);
    static QColor panelBg(bool dark);
    static QColor cardBg(bool dark);
    static QColor userBubble(bool dark);
    static QColor codeBg(bool dark);
    static QColor inlineCodeBg(bool dark);
    static QColor inlineCodeFg(bool dark);

    // Roles of the active theme's light or dark palette, as the palette gives them.
    static QColor lightBg();
    static QColor darkBg();
    static QColor lightSurface();
    static QColor darkSurface();
    static QColor lightPanel();
    static QColor darkPanel();
    static QColor lightDivider();
    static QColor darkDivider();
    static QColor lightPrimary();
    static QColor darkPrimary();
    static QColor lightOnMuted();
    static QColor darkOnMuted();
    static QColor lightIconMuted();
    static QColor darkIconMuted();

    // The toolkit theme of one brightness from the active theme, with text scaled for a
    // window `logicalWidth` pixels wide.
    static KsToolkitTheme light(double logicalWidth);
    static KsToolkitTheme dark(double logicalWidth);
    static KsToolkitTheme build(bool dark, double logicalWidth);
    // 1.0 below 600, 1.05 below 1200, 1.1 from 1200.
    static double textScaleFor(double logicalWidth);

    // The sign-in page's accent (glow, top line, button border, logo tile): the same in every
    // named theme and brightness, so the first screen looks alike for everyone.
    static QColor signInAccent();

    // Fixed accents of the chat screens (see app_theme_accents.cpp): mode badges, context
    // warnings, the saved-note pin.
    static QColor planAccent();
    static QColor learnAccent();
    static QColor chatModeAccent();
    static QColor warnAccent();
    static QColor criticalAccent();
    // Where the backend keeps a skill: stored for good (green) or in memory only (orange).
    static QColor persistedAccent();
    static QColor inMemoryAccent();
    static QColor pinnedAccent(bool dark);
    // The scheme's error colour, for what marks an error (icons, outlines, tints, fills); its
    // messages are drawn in errorText.
    static QColor errorColor(bool dark);
    // The floating composer's card, and the check of a finished copy.
    static QColor floatingCardBg(bool dark);
    static QColor successAccent();
    static QColor noteText(bool dark);
    static QColor noteMutedText(bool dark);
    static QColor checkCircleBorder();

    // What text needs against what it stands on to be read, in both themes.
    static constexpr double kTextContrast = 4.5;
    // The contrast of two colours as WCAG measures it, from 1 (the same) to 21 (black on white).
    static double contrast(const QColor& a, const QColor& b);
    // `top`, with its alpha, painted over the opaque `under`.
    static QColor over(const QColor& top, const QColor& under);
    // Text in a colour that tells what it says (a status, a kind, a person) on `ground`: the
    // colour itself where it reads at kTextContrast, else the nearest of the same hue and
    // saturation that does, darker on a light ground and lighter on a dark one.
    static QColor readableOn(const QColor& ink, const QColor& ground);
    // Of palette(dark)'s surfaces (background, surface, panel, card, the fill of inputs and code
    // listings), the one text reads worst on: what reads there reads on each.
    static QColor hardestSurface(bool dark);
    // readableOn every surface of palette(dark).
    static QColor readableInk(const QColor& ink, bool dark);
    // The text of a chip, badge or pill filled with its own colour at `tint` (0…1) over
    // `ground`: the colour itself where it reads on that fill.
    static QColor chipInk(const QColor& colour, double tint, const QColor& ground);

    // The colour with its alpha replaced (0…1).
    static QColor withAlpha(QColor colour, double alpha);
    // The colour as style-sheet text ("#AARRGGBB"); an alpha of 0…1 replaces its own.
    static QString css(QColor colour, double alpha = -1);

    // Per-name colours: the same name gets the same colour in every run and on every screen.
    static QColor agentColor(const QString& name);
    static QColor noteCardColor(const QString& key, bool dark);
    static QColor noteBorderColor(const QString& key, bool dark);
    // A hue of the whole circle fixed by the name, at saturation 0.5 and lightness 0.35 in the
    // dark theme, 0.55 in the light one: a badge's colour for what has no brand colour.
    static QColor nameHueColor(const QString& name, bool dark);
    // FNV-1a over the UTF-8 bytes: a hash that depends on the text alone (qHash is seeded
    // per process, so it would recolour every card on each start).
    static quint32 stableNameHash(const QString& text);

    // Families of the text styles, of code, and of the icon glyphs.
    static QString fontFamily();
    static QString monospaceFamily();
    static QString iconFontFamily();

    // Tests start each case from the default active theme.
    static void resetForTests();
};

} // namespace ks::inline theme
