/*
 * Turns the chosen theme variant into colours, fonts and complete toolkit themes. One index, kept
 * with the application's services, selects an entry of a fixed theme list; the palette accessors
 * and build read through it at each call, so a variant must be applied before colours are taken
 * from it. Colours for agents and notes take another path: a hash of the name picks a table slot
 * or a hue, whatever the variant. Font families are looked up once and then cached.
 */
#include "theme/app_theme.h"

#include "shared/app_services.h"
#include "theme/material_icons.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace ks::inline theme {

namespace {

// Role order: bg, surface, panel, card, divider, primary, secondary, onBg, onMuted, iconMuted,
// inputFill, userBubble, codeBg, inlineCodeFg, inlineCodeBg, primaryContainer,
// onPrimaryContainer, onSecondary.
constexpr KsPalette kAiryLight{0xFFF5F7FB, 0xFFFFFFFF, 0xFFEBEDF4, 0xFFFFFFFF, 0xFFE2E5ED, 0xFF1A70AA,
                               0xFF3889A0, 0xFF1E2128, 0xFF6B6F7C, 0xFF9FA4B0, 0xFFFFFFFF, 0xFFD8EDF9,
                               0xFFF2F3F7, 0xFF1458A0, 0xFFE4EFF8, 0xFFCCE5F6, 0xFF07304E, 0xFFFFFFFF};
constexpr KsPalette kProjectLight{0xFFFEECE6, 0xFFFFFFFF, 0xFFFFD7BA, 0xFFFFFFFF, 0xFFFFB89B, 0xFFD84315,
                                  0xFFFF7043, 0xFF3E2723, 0xFF6D4C41, 0xFF8D6E63, 0xFFFFFFFF, 0xFFFFDBCC,
                                  0xFFFFF3EE, 0xFFBF360C, 0xFFFFE0D2, 0xFFFFCCBC, 0xFF5F1B00, 0xFFFFFFFF};
constexpr KsPalette kIndigoLight{0xFFF6F5FC, 0xFFFFFFFF, 0xFFECE9F8, 0xFFFFFFFF, 0xFFE1DCF0, 0xFF5B45C4,
                                 0xFF7A5FD0, 0xFF1E1B2E, 0xFF6A6584, 0xFFA19BBC, 0xFFFFFFFF, 0xFFE7E0FA,
                                 0xFFF3F1FA, 0xFF4A34B0, 0xFFEAE4FA, 0xFFE0D8FA, 0xFF23104F, 0xFFFFFFFF};
constexpr KsPalette kEmeraldLight{0xFFF2F9F5, 0xFFFFFFFF, 0xFFE4F1EA, 0xFFFFFFFF, 0xFFD5E8DE, 0xFF0E7C5A,
                                  0xFF2E9E78, 0xFF16241E, 0xFF5C6F66, 0xFF93A89E, 0xFFFFFFFF, 0xFFD3F0E2,
                                  0xFFEFF6F2, 0xFF0A6A4C, 0xFFDEF1E8, 0xFFC6ECDA, 0xFF00301F, 0xFFFFFFFF};
constexpr KsPalette kRoseLight{0xFFFCF4F7, 0xFFFFFFFF, 0xFFF7E5EC, 0xFFFFFFFF, 0xFFF0D5DF, 0xFFC13365,
                               0xFFD65C86, 0xFF2A1820, 0xFF7A5A66, 0xFFB899A4, 0xFFFFFFFF, 0xFFFADEE7,
                               0xFFFAF1F4, 0xFFA81E52, 0xFFFAE2EB, 0xFFF8D3E0, 0xFF47001F, 0xFFFFFFFF};
constexpr KsPalette kGraphiteLight{0xFFF6F7F8, 0xFFFFFFFF, 0xFFECEEF0, 0xFFFFFFFF, 0xFFDFE2E6, 0xFF3F4E5A,
                                   0xFF5D6B77, 0xFF1C1E20, 0xFF656B72, 0xFF9AA0A7, 0xFFFFFFFF, 0xFFE4E7EA,
                                   0xFFF1F2F4, 0xFF34434F, 0xFFE7EAEE, 0xFFD6DCE1, 0xFF1A2228, 0xFFFFFFFF};

// In the dark palettes surface repeats bg, card and inputFill repeat panel, and iconMuted repeats
// onMuted. The light ones instead have white for surface, card and inputFill, so a widget that
// relies on two roles differing must be checked in both modes.
constexpr KsPalette kAiryDark{0xFF1A1D24, 0xFF1A1D24, 0xFF252830, 0xFF252830, 0xFF363A47, 0xFF5B9BD5,
                              0xFF6AACBF, 0xFFCDD0D9, 0xFF7A7E8C, 0xFF7A7E8C, 0xFF252830, 0xFF1C2E42,
                              0xFF1A1D24, 0xFF7BC0EA, 0xFF1E2940, 0xFF1A2D42, 0xFFB8D8F0, 0xFF0D2530};
constexpr KsPalette kProjectDark{0xFF0F0A07, 0xFF0F0A07, 0xFF251507, 0xFF251507, 0xFF4A2812, 0xFFFF5722,
                                 0xFFFFB74D, 0xFFFFE0B2, 0xFFD7CCC8, 0xFFD7CCC8, 0xFF251507, 0xFF3A1E0C,
                                 0xFF150D06, 0xFFFFB74D, 0xFF2A1810, 0xFF4A2812, 0xFFFFCCBC, 0xFF3E2723};
constexpr KsPalette kIndigoDark{0xFF15131E, 0xFF15131E, 0xFF201D30, 0xFF201D30, 0xFF383357, 0xFF7C6FE8,
                                0xFFA28BF0, 0xFFDAD7EA, 0xFF8B86A3, 0xFF8B86A3, 0xFF201D30, 0xFF272248,
                                0xFF15131E, 0xFFB3A6FF, 0xFF241F3D, 0xFF2E2752, 0xFFD9CFFF, 0xFF1A1330};
constexpr KsPalette kEmeraldDark{0xFF0F1714, 0xFF0F1714, 0xFF16241E, 0xFF16241E, 0xFF274539, 0xFF17976A,
                                 0xFF4FD1B0, 0xFFCDE5DA, 0xFF7A9488, 0xFF7A9488, 0xFF16241E, 0xFF123027,
                                 0xFF0F1714, 0xFF5FD6AE, 0xFF14322A, 0xFF123D30, 0xFFA8EBD3, 0xFF06251C};
constexpr KsPalette kRoseDark{0xFF1B1216, 0xFF1B1216, 0xFF2A1820, 0xFF2A1820, 0xFF4C2C3B, 0xFFD85A7E,
                              0xFFF2A0B8, 0xFFEAD7DE, 0xFFA2848F, 0xFFA2848F, 0xFF2A1820, 0xFF3A1E2A,
                              0xFF1B1216, 0xFFF49CB6, 0xFF341C28, 0xFF4A2030, 0xFFFFD3E0, 0xFF3A0C1E};
constexpr KsPalette kGraphiteDark{0xFF17181A, 0xFF17181A, 0xFF202225, 0xFF202225, 0xFF34383D, 0xFF5A6B78,
                                  0xFF7E8C99, 0xFFD2D5DA, 0xFF83888F, 0xFF83888F, 0xFF202225, 0xFF262A2F,
                                  0xFF17181A, 0xFFA9B4BF, 0xFF232830, 0xFF2C333A, 0xFFCDD6DE, 0xFF12181C};

// The tables from here on have eight entries to match the modulus in nameIndex; change both
// together. Reordering a table gives existing names other colours.
constexpr QRgb kAgentColors[8] = {0xFF4A90D9, 0xFF7B68EE, 0xFF50C878, 0xFFFF6B6B,
                                  0xFFFFB347, 0xFF40E0D0, 0xFFFF69B4, 0xFF9370DB};
constexpr QRgb kNoteCardDark[8] = {0xFF332918, 0xFF2F1528, 0xFF162C1E, 0xFF142336,
                                   0xFF2C2A0E, 0xFF0F2C2A, 0xFF231742, 0xFF2D1C12};
constexpr QRgb kNoteCardLight[8] = {0xFFFFF2CC, 0xFFFFE4EE, 0xFFE3F7EA, 0xFFDFEFFD,
                                    0xFFFFFAC0, 0xFFD8FAF4, 0xFFEDE5FD, 0xFFFFEAD8};
// Borders and cards are indexed by the same hash, so slot i here must suit slot i of the card
// table for the same brightness.
constexpr QRgb kNoteBorderDark[8] = {0xFF5C4220, 0xFF52203C, 0xFF1E4828, 0xFF1C3A54,
                                     0xFF484000, 0xFF144248, 0xFF38285A, 0xFF52301C};
constexpr QRgb kNoteBorderLight[8] = {0xFFF0C040, 0xFFF0A0C0, 0xFF7EC898, 0xFF80BCEC,
                                      0xFFE4CC20, 0xFF50C0B0, 0xFFB090E8, 0xFFF0A870};

// The theme variant the user chose, kept with the application's services.
struct ActiveVariant {
    // A position in superThemes; 0, the first entry, is the variant in use until one is applied.
    int index = 0;
};
// Returned by reference because applyVariant and resetForTests write through it.
int& activeIndex() {
    return AppServices::current().get<ActiveVariant>().index;
}

int indexOf(const QString& id) {
    const auto& themes = AppTheme::superThemes();
    for (int i = 0; i < themes.size(); ++i) {
        if (themes[i].id == id)
            return i;
    }
    // An unknown id gives the first theme, so the result can index the list without a check.
    return 0;
}

int nameIndex(const QString& name) {
    // The hash is unsigned, so the remainder lies in 0..7. For "a" the hash is 3826002220, which
    // gives slot 4.
    return static_cast<int>(AppTheme::stableNameHash(name) % 8u);
}

QColor rgb(QRgb value) {
    return QColor::fromRgb(value);
}

} // namespace

const QList<KsSuperTheme>& AppTheme::superThemes() {
    // Built on first use and never changed, so references into it stay valid for the run. The
    // order matters: the active variant is stored as a position, and the first entry also serves
    // unknown ids. The accented name is spelled in UTF-8 bytes, so it does not depend on the
    // source file's encoding.
    static const QList<KsSuperTheme> themes = {
        {QStringLiteral("airy"), QStringLiteral("Airy Blue"), 0xE064, kAiryLight, kAiryDark},
        {QStringLiteral("project"), QStringLiteral("Bold Energy"), 0xE0EE, kProjectLight, kProjectDark},
        {QStringLiteral("indigo"), QStringLiteral("Indigo Dusk"), 0xE42F, kIndigoLight, kIndigoDark},
        {QStringLiteral("emerald"), QStringLiteral("Emerald"), 0xF050A, kEmeraldLight, kEmeraldDark},
        {QStringLiteral("rose"), QString::fromUtf8("Ros\xC3\xA9"), 0xE393, kRoseLight, kRoseDark},
        {QStringLiteral("graphite"), QStringLiteral("Graphite"), 0xF04D8, kGraphiteLight, kGraphiteDark},
    };
    return themes;
}

const KsSuperTheme& AppTheme::byId(const QString& id) {
    return superThemes()[indexOf(id)];
}

// An unknown id switches to the first theme rather than keeping the current one. Nothing is
// announced here: colours and toolkit themes obtained earlier keep the old values until the caller
// asks for them again.
const KsSuperTheme& AppTheme::applyVariant(const QString& id) {
    activeIndex() = indexOf(id);
    return active();
}

const KsSuperTheme& AppTheme::active() {
    return superThemes()[activeIndex()];
}

// The reference is to one variant's palette; after applyVariant it still shows the former variant,
// so fetch it anew instead of holding it.
const KsPalette& AppTheme::palette(bool dark) {
    return dark ? active().dark : active().light;
}

QColor AppTheme::mutedMark(bool dark) {
    return rgb(palette(dark).onMuted);
}
QColor AppTheme::iconMuted(bool dark) {
    return rgb(palette(dark).iconMuted);
}
QColor AppTheme::primary(bool dark) {
    return rgb(palette(dark).primary);
}
QColor AppTheme::onBg(bool dark) {
    return rgb(palette(dark).onBg);
}
QColor AppTheme::panelBg(bool dark) {
    return rgb(palette(dark).panel);
}
QColor AppTheme::cardBg(bool dark) {
    return rgb(palette(dark).card);
}
QColor AppTheme::userBubble(bool dark) {
    return rgb(palette(dark).userBubble);
}
QColor AppTheme::codeBg(bool dark) {
    return rgb(palette(dark).codeBg);
}
QColor AppTheme::inlineCodeBg(bool dark) {
    return rgb(palette(dark).inlineCodeBg);
}

// The light and dark pairs from here on name their side outright, for callers that need a given
// brightness whichever one is in use; the variant is still the active one.
QColor AppTheme::lightBg() {
    return rgb(active().light.bg);
}
QColor AppTheme::darkBg() {
    return rgb(active().dark.bg);
}
QColor AppTheme::lightSurface() {
    return rgb(active().light.surface);
}
QColor AppTheme::darkSurface() {
    return rgb(active().dark.surface);
}
QColor AppTheme::lightPanel() {
    return rgb(active().light.panel);
}
QColor AppTheme::darkPanel() {
    return rgb(active().dark.panel);
}
QColor AppTheme::lightDivider() {
    return rgb(active().light.divider);
}
QColor AppTheme::darkDivider() {
    return rgb(active().dark.divider);
}
QColor AppTheme::lightPrimary() {
    return rgb(active().light.primary);
}
QColor AppTheme::darkPrimary() {
    return rgb(active().dark.primary);
}
QColor AppTheme::lightOnMuted() {
    return rgb(active().light.onMuted);
}
QColor AppTheme::darkOnMuted() {
    return rgb(active().dark.onMuted);
}
QColor AppTheme::lightIconMuted() {
    return rgb(active().light.iconMuted);
}
QColor AppTheme::darkIconMuted() {
    return rgb(active().dark.iconMuted);
}

// The width affects only the text sizes; the colours depend on the variant and brightness.
KsToolkitTheme AppTheme::light(double logicalWidth) {
    return build(false, logicalWidth);
}

KsToolkitTheme AppTheme::dark(double logicalWidth) {
    return build(true, logicalWidth);
}

// The limits belong to the wider step: 599 gives 1.0, 600 gives 1.05 and 1200 gives 1.1.
double AppTheme::textScaleFor(double logicalWidth) {
    if (logicalWidth < 600)
        return 1.0;
    if (logicalWidth < 1200)
        return 1.05;
    return 1.1;
}

// Fills the theme from the active palette in one pass. The inks are set before the text styles,
// which take their muted colour from them.
KsToolkitTheme AppTheme::build(bool dark, double logicalWidth) {
    const KsPalette& p = palette(dark);
    KsToolkitTheme t;
    t.brightness = dark ? KsBrightness::Dark : KsBrightness::Light;
    t.palette = p;

    KsColorScheme& s = t.scheme;
    s.primary = rgb(p.primary);
    s.onPrimary = rgb(0xFFFFFFFF);
    s.primaryFill = primaryFill(dark);
    s.secondary = rgb(p.secondary);
    s.onSecondary = rgb(p.onSecondary);
    s.surface = rgb(p.surface);
    s.onSurface = rgb(p.onBg);
    s.primaryContainer = rgb(p.primaryContainer);
    s.onPrimaryContainer = rgb(p.onPrimaryContainer);
    s.outline = rgb(p.divider);
    // In the light palettes card is the same white as surface, so panel is used to make the
    // container stand out from it.
    s.surfaceContainerHighest = rgb(dark ? p.card : p.panel);
    s.error = errorColor(dark);
    // These three are fixed per brightness and do not follow the variant; the variant's own page
    // colour goes into pageBackground below.
    if (dark) {
        s.onError = rgb(0xFF000000);
        s.background = rgb(0xFF121212);
        s.onBackground = rgb(0xFFFFFFFF);
    } else {
        s.onError = rgb(0xFFFFFFFF);
        s.background = rgb(0xFFFFFFFF);
        s.onBackground = rgb(0xFF000000);
    }
    t.pageBackground = rgb(p.bg);
    t.ink = KsTextInks{muted(dark), hintText(dark), primaryText(dark), errorText(dark)};

    const double f = textScaleFor(logicalWidth);
    t.textScale = f;
    t.fontFamily = fontFamily();
    t.monospaceFamily = monospaceFamily();
    const QColor onBgC = rgb(p.onBg);
    const QColor mutedC = t.ink.muted;
    struct Row {
        double size;
        int weight;
        bool muted;
    };
    // Row i styles text role i, so the rows must keep the order of the roles. A role added without
    // a row would still compile, with a size and weight of zero.
    static constexpr Row kScale[kTextRoleCount] = {
        {28, 700, false}, {24, 700, false}, {20, 600, false}, {18, 600, false}, {16, 600, false},
        {14, 600, false}, {16, 600, false}, {14, 500, false}, {13, 500, false}, {14, 400, false},
        {13, 400, false}, {12, 400, true},  {13, 500, false}, {12, 500, true},  {11, 400, true},
    };
    // At a width of 800 the factor is 1.05, so the first row's 28 becomes 29.4. Sizes stay
    // fractional here.
    for (int i = 0; i < kTextRoleCount; ++i)
        t.text[i] = KsTextStyle{kScale[i].size * f, kScale[i].weight, kScale[i].muted ? mutedC : onBgC};
    return t;
}

// FNV-1a in 32 bits over the UTF-8 bytes. It has no seed, so a name keeps its colour from one run
// to the next; changing the hash would recolour every name.
quint32 AppTheme::stableNameHash(const QString& text) {
    quint32 h = 2166136261u;
    const QByteArray bytes = text.toUtf8();
    for (char c : bytes) {
        // char may be signed; without the cast a byte from 0x80 up would be sign-extended and flip
        // the upper bits as well, making the hash differ between platforms.
        h ^= static_cast<quint8>(c);
        // The product is meant to wrap at 32 bits, which is well defined for an unsigned type.
        h *= 16777619u;
    }
    return h;
}

// Equal to the dark primary of the first theme, but fixed: applying another variant does not
// change it.
QColor AppTheme::signInAccent() {
    return rgb(0xFF5B9BD5);
}

// With eight colours different names can share one, so a colour alone does not identify an agent.
QColor AppTheme::agentColor(const QString& name) {
    return rgb(kAgentColors[nameIndex(name)]);
}

QColor AppTheme::noteCardColor(const QString& key, bool dark) {
    return rgb((dark ? kNoteCardDark : kNoteCardLight)[nameIndex(key)]);
}

QColor AppTheme::nameHueColor(const QString& name, bool dark) {
    // A whole degree in 0..359; dividing by 360 keeps it below 1, within the range fromHslF
    // accepts. "a" gives 340, about 0.944. Only the lightness differs between dark and light, so a
    // name keeps its hue in both.
    const int hue = int(stableNameHash(name) % 360u);
    return QColor::fromHslF(float(hue) / 360.0f, 0.5f, dark ? 0.35f : 0.55f).toRgb();
}

QColor AppTheme::noteBorderColor(const QString& key, bool dark) {
    return rgb((dark ? kNoteBorderDark : kNoteBorderLight)[nameIndex(key)]);
}

QString AppTheme::fontFamily() {
    // Decided at the first call and kept: a font registered later is not noticed. The font
    // database needs the GUI application, so that call must come after it is created.
    static const QString family = [] {
        const QString inter = QStringLiteral("Inter");
        if (QFontDatabase::hasFamily(inter))
            return inter;
        return QGuiApplication::font().family();
    }();
    return family;
}

QString AppTheme::monospaceFamily() {
    static const QString family = [] {
        // Tried in this order, the first installed one wins; with none of them the system's
        // fixed-width font is used. The result is cached like the text family.
        for (const char* candidate : {"Source Code Pro", "Noto Sans Mono", "DejaVu Sans Mono"}) {
            const QString name = QString::fromLatin1(candidate);
            if (QFontDatabase::hasFamily(name))
                return name;
        }
        return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    }();
    return family;
}

QString AppTheme::iconFontFamily() {
    return MaterialIcons::family();
}

void AppTheme::resetForTests() {
    // Resets only the variant; the cached font families stay as they are.
    activeIndex() = 0;
}

// The colour is passed by value, so the caller's own is left unchanged. Alpha runs from 0 to 1.
QColor AppTheme::withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(alpha);
    return colour;
}

QString AppTheme::css(QColor colour, double alpha) {
    // A negative alpha means keep the colour's own; 0 is a real value and makes it fully
    // transparent.
    if (alpha >= 0)
        colour.setAlphaF(alpha);
    // Alpha comes first, as Qt style sheets read it: 0xFF5B9BD5 with alpha 0.5 gives "#805b9bd5".
    return colour.name(QColor::HexArgb);
}

} // namespace ks::inline theme
