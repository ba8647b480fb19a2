/*
 * Turns a role, a swatch name or a brand key into a fixed colour, without reading the active
 * theme. The functions are independent of each other and can be called in any order; the one thing
 * kept between calls is a constant brand table. Where brightness or success matters, the caller
 * passes it in as a flag.
 */
#include "theme/fixed_colours.h"

#include <map>

namespace ks::inline theme {

// The switch has no default label, so a compiler that checks enum switches can point out a swatch
// added to the enum without a colour here.
QColor swatch(Swatch s) {
    switch (s) {
    case Swatch::amber700:
        return QColor::fromRgb(0xFFA000);
    case Swatch::blue500:
        return QColor::fromRgb(0x2196F3);
    case Swatch::blue600:
        return QColor::fromRgb(0x1E88E5);
    case Swatch::blue700:
        return QColor::fromRgb(0x1976D2);
    case Swatch::blueGrey400:
        return QColor::fromRgb(0x78909C);
    case Swatch::blueGrey500:
        return QColor::fromRgb(0x607D8B);
    case Swatch::brown500:
        return QColor::fromRgb(0x795548);
    case Swatch::cornflower:
        return QColor::fromRgb(0x5B8DEF);
    case Swatch::cyan500:
        return QColor::fromRgb(0x00BCD4);
    case Swatch::cyan600:
        return QColor::fromRgb(0x00ACC1);
    case Swatch::deepOrange400:
        return QColor::fromRgb(0xFF7043);
    case Swatch::deepOrange500:
        return QColor::fromRgb(0xFF5722);
    case Swatch::deepOrange700:
        return QColor::fromRgb(0xE64A19);
    case Swatch::deepOrange800:
        return QColor::fromRgb(0xD84315);
    case Swatch::emerald:
        return QColor::fromRgb(0x22C55E);
    case Swatch::green300:
        return QColor::fromRgb(0x81C784);
    case Swatch::green400:
        return QColor::fromRgb(0x66BB6A);
    case Swatch::green500:
        return QColor::fromRgb(0x4CAF50);
    case Swatch::green600:
        return QColor::fromRgb(0x43A047);
    case Swatch::green700:
        return QColor::fromRgb(0x388E3C);
    case Swatch::green800:
        return QColor::fromRgb(0x2E7D32);
    case Swatch::grey500:
        return QColor::fromRgb(0x9E9E9E);
    case Swatch::grey600:
        return QColor::fromRgb(0x757575);
    case Swatch::indigo200:
        return QColor::fromRgb(0x9FA8DA);
    case Swatch::indigo400:
        return QColor::fromRgb(0x5C6BC0);
    case Swatch::lightGreen500:
        return QColor::fromRgb(0x8BC34A);
    case Swatch::orange300:
        return QColor::fromRgb(0xFFB74D);
    case Swatch::orange400:
        return QColor::fromRgb(0xFFA726);
    case Swatch::orange500:
        return QColor::fromRgb(0xFF9800);
    case Swatch::orange600:
        return QColor::fromRgb(0xFB8C00);
    case Swatch::orange700:
        return QColor::fromRgb(0xF57C00);
    case Swatch::orange800:
        return QColor::fromRgb(0xEF6C00);
    case Swatch::pink500:
        return QColor::fromRgb(0xE91E63);
    case Swatch::purple400:
        return QColor::fromRgb(0xAB47BC);
    case Swatch::purple500:
        return QColor::fromRgb(0x9C27B0);
    case Swatch::purple600:
        return QColor::fromRgb(0x8E24AA);
    case Swatch::purple700:
        return QColor::fromRgb(0x7B1FA2);
    case Swatch::red200:
        return QColor::fromRgb(0xEF9A9A);
    case Swatch::red300:
        return QColor::fromRgb(0xE57373);
    case Swatch::red500:
        return QColor::fromRgb(0xF44336);
    case Swatch::red600:
        return QColor::fromRgb(0xE53935);
    case Swatch::red700:
        return QColor::fromRgb(0xD32F2F);
    case Swatch::teal200:
        return QColor::fromRgb(0x80CBC4);
    case Swatch::teal500:
        return QColor::fromRgb(0x009688);
    case Swatch::teal600:
        return QColor::fromRgb(0x00897B);
    }
    // Reached only by a value that matches no case, such as a cast integer; it gets the same grey
    // as grey500, so the result is still a valid colour.
    return QColor::fromRgb(0x9E9E9E);
}

// The same white as onShade and paper, but a separate role, so one can change without moving the
// others.
QColor onAccent() {
    return QColor(Qt::white);
}

// QColor does not clamp: an alpha outside 0–255 gives an invalid colour. This holds for hoverShade
// and glaze too.
QColor shade(int alpha) {
    return QColor(0, 0, 0, alpha);
}

// On white at alpha 51 (one fifth), this leaves 216 a channel where shade leaves 204. On a ground
// darker than 60 a channel it lightens instead.
QColor hoverShade(int alpha) {
    return QColor(60, 60, 60, alpha);
}

QColor glaze(int alpha) {
    return QColor(255, 255, 255, alpha);
}

QColor onShade() {
    return QColor(Qt::white);
}

// The flag tells the theme's brightness, not the text's.
QColor contrastText(bool dark) {
    return dark ? QColor(Qt::white) : QColor(Qt::black);
}

// Returned opaque: a caller that wants a tint lowers the alpha itself.
QColor neutralGrey() {
    return QColor(128, 128, 128);
}

QColor paper() {
    return QColor(Qt::white);
}

QColor signInPageMark(bool success) {
    return QColor::fromRgb(success ? 0x1A73E8 : 0xD93025);
}

// The match is exact, with no case folding or trimming: "github" is found, "GitHub" is not.
std::optional<QColor> brandColour(const QString& key) {
    // Built on the first call and only read afterwards. Two keys for one thing need an entry each,
    // as k8s and kubernetes have.
    static const std::map<QString, QRgb> brands = {
        {QStringLiteral("bitbucket"), 0x0052CC},    {QStringLiteral("confluence"), 0x172B4D},
        {QStringLiteral("discord"), 0x5865F2},      {QStringLiteral("github"), 0x181717},
        {QStringLiteral("gitlab"), 0xFC6D26},       {QStringLiteral("gmail"), 0xEA4335},
        {QStringLiteral("intellij"), 0xFF318C},     {QStringLiteral("jira"), 0x0052CC},
        {QStringLiteral("k8s"), 0x326CE5},          {QStringLiteral("kubernetes"), 0x326CE5},
        {QStringLiteral("linear"), 0x5E6AD2},       {QStringLiteral("mailgun"), 0xF06B66},
        {QStringLiteral("microsoft365"), 0xEB3C00}, {QStringLiteral("microsoftteams"), 0x6264A7},
        {QStringLiteral("notion"), 0x000000},       {QStringLiteral("sendgrid"), 0x1A82E2},
        {QStringLiteral("slack"), 0x611F69},        {QStringLiteral("telegram"), 0x26A5E4},
        {QStringLiteral("twilio"), 0xF22F46},       {QStringLiteral("vscode"), 0x007ACC},
        {QStringLiteral("whatsapp"), 0x25D366},
    };
    const auto it = brands.find(key);
    // An empty optional keeps "no brand colour" apart from a real black such as notion's, so the
    // caller can choose its own fallback.
    if (it == brands.end())
        return std::nullopt;
    // The table's values have no alpha byte; fromRgb ignores alpha and makes them opaque, where
    // fromRgba would make them fully transparent.
    return QColor::fromRgb(it->second);
}

} // namespace ks::inline theme
