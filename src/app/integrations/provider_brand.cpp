/*
 * Picks the glyph and colours that stand for a provider and paints them as a square badge. The key
 * is looked up once, when the widget is built, and the resulting brand is kept for its lifetime.
 * Whether that brand holds a glyph then decides everything the paint step asks for: text, fill,
 * text colour and font. The free functions hold the colour rules and keep no state, so they can be
 * used without a widget.
 */
#include "integrations/provider_brand.h"

#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "theme/fixed_colours.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <map>

namespace ks::inline integrations {

namespace {

// Logos are drawn with the icon font's nearest pictogram of what each service is; a provider
// without one gets a lettered badge.
const std::map<QString, std::optional<char16_t>>& brandTable() {
    // Keys must be lower-case, because the lookup lowers its input first. An entry with no glyph
    // still differs from a missing one: it goes on to ask for a brand colour, while a missing key
    // gets neither and its badge is filled from the hashed colour.
    static const std::map<QString, std::optional<char16_t>> table = {
        {QStringLiteral("github"), IconGlyph::code},
        {QStringLiteral("gitlab"), IconGlyph::mergeType},
        {QStringLiteral("jira"), IconGlyph::taskAlt},
        {QStringLiteral("confluence"), IconGlyph::description},
        {QStringLiteral("bitbucket"), IconGlyph::accountTree},
        {QStringLiteral("notion"), IconGlyph::notes},
        {QStringLiteral("linear"), IconGlyph::viewKanban},
        {QStringLiteral("discord"), IconGlyph::forum},
        {QStringLiteral("telegram"), IconGlyph::send},
        {QStringLiteral("whatsapp"), IconGlyph::chat},
        {QStringLiteral("gmail"), IconGlyph::mail},
        {QStringLiteral("mailgun"), IconGlyph::alternateEmail},
        {QStringLiteral("k8s"), IconGlyph::hub},
        {QStringLiteral("kubernetes"), IconGlyph::hub},
        {QStringLiteral("slack"), std::nullopt},
        {QStringLiteral("twilio"), std::nullopt},
        {QStringLiteral("sendgrid"), std::nullopt},
        {QStringLiteral("microsoftteams"), std::nullopt},
        {QStringLiteral("microsoft365"), std::nullopt},
    };
    return table;
}

// Turns one sRGB channel (0 to 1) into linear light: a straight line near black, a power curve
// above it. For example 0.5 becomes about 0.214.
double channel(double c) {
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

QColor nearBlack() {
    return AppTheme::withAlpha(contrastText(false), 0.87);
}

} // namespace

ProviderBrand providerBrand(const QString& providerKey) {
    const auto& table = brandTable();
    auto it = table.find(providerKey.toLower());
    if (it == table.end())
        return {};
    // The table's own key is passed on, so the colour lookup sees the lower-case spelling however
    // the caller wrote it.
    return ProviderBrand{it->second, brandColour(it->first)};
}

namespace providerBrandColors {

QColor hashedColor(const QString& providerKey, bool dark) {
    return AppTheme::nameHueColor(providerKey, dark);
}

// The weights add up to 1, so white gives 1 and black 0. Pure blue gives just 0.0722.
double relativeLuminance(const QColor& color) {
    const QColor c = color.toRgb();
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// Only the extremes are replaced, and only on the theme they would blend into. Pure blue (0.0722)
// turns white on dark but stays blue on light; pure yellow (0.9278) turns near-black on light but
// stays yellow on dark.
QColor legibleGlyphColor(const std::optional<QColor>& brandColor, bool dark) {
    if (!brandColor)
        return dark ? contrastText(true) : nearBlack();
    const double luminance = relativeLuminance(*brandColor);
    if (dark && luminance < 0.08)
        return contrastText(true);
    if (!dark && luminance > 0.92)
        return nearBlack();
    return *brandColor;
}

// "slack" gives "SL"; a single character gives one letter and an empty text gives none.
QString badgeLetters(const QString& text) {
    return text.left(2).toUpper();
}

} // namespace providerBrandColors

// The brand is looked up from m_key, since the parameter has been moved from by then. This relies
// on m_key being declared before m_brand in the class.
ProviderBrandIcon::ProviderBrandIcon(QString providerKey, QString label, int size, bool dark, QWidget* parent)
    : QWidget(parent), m_key(std::move(providerKey)), m_label(std::move(label)), m_size(size), m_dark(dark),
      m_brand(providerBrand(m_key)) {
    setObjectName(QStringLiteral("providerBrandIcon"));
    setFixedSize(size, size);
    setToolTip(m_label.isEmpty() ? m_key : m_label);
}

bool ProviderBrandIcon::isLettered() const {
    return !m_brand.glyph.has_value();
}

QString ProviderBrandIcon::shownText() const {
    if (isLettered())
        return providerBrandColors::badgeLetters(m_label.isEmpty() ? m_key : m_label);
    return QString(QChar(*m_brand.glyph));
}

QColor ProviderBrandIcon::fillColor() const {
    if (isLettered())
        return m_brand.color ? *m_brand.color : providerBrandColors::hashedColor(m_key, m_dark);
    // Works on a copy, so the brand colour itself stays opaque for textColor(). The tint is a
    // little stronger on dark.
    QColor tint = m_brand.color ? *m_brand.color : AppTheme::primary(m_dark);
    tint.setAlphaF(m_dark ? 0.18f : 0.12f);
    return tint;
}

QColor ProviderBrandIcon::textColor() const {
    if (isLettered())
        return onAccent();
    return providerBrandColors::legibleGlyphColor(m_brand.color, m_dark);
}

void ProviderBrandIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF square(0, 0, m_size, m_size);
    QPainterPath path;
    // Radius and font sizes scale with the badge: at 40 px the radius is 11.2, letters are 14 px
    // and a glyph 22 px. The lower limit of 1 matters for tiny badges, where rounding gives 0 and
    // Qt rejects a pixel size of 0.
    const qreal radius = 0.28 * m_size;
    path.addRoundedRect(square, radius, radius);
    p.fillPath(path, fillColor());
    QFont font;
    if (isLettered()) {
        font.setPixelSize(std::max(1, int(std::lround(0.34 * m_size))));
        font.setBold(true);
    } else {
        font = QFont(AppTheme::iconFontFamily());
        font.setPixelSize(std::max(1, int(std::lround(0.56 * m_size))));
    }
    p.setFont(font);
    p.setPen(textColor());
    p.drawText(square, Qt::AlignCenter, shownText());
}

} // namespace ks::inline integrations

#include "moc_provider_brand.cpp"
