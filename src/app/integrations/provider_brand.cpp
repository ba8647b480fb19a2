#include "integrations/provider_brand.h"

#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <map>

namespace ks::inline integrations {

namespace {

struct BrandRow {
    std::optional<char16_t> glyph;
    QRgb rgb;
};

// Logos are drawn with the icon font's nearest pictogram of what each service is.
const std::map<QString, BrandRow>& brandTable() {
    static const std::map<QString, BrandRow> table = {
        {QStringLiteral("github"), {IconGlyph::code, 0x181717}},
        {QStringLiteral("gitlab"), {IconGlyph::mergeType, 0xFC6D26}},
        {QStringLiteral("jira"), {IconGlyph::taskAlt, 0x0052CC}},
        {QStringLiteral("confluence"), {IconGlyph::description, 0x172B4D}},
        {QStringLiteral("bitbucket"), {IconGlyph::accountTree, 0x0052CC}},
        {QStringLiteral("notion"), {IconGlyph::notes, 0x000000}},
        {QStringLiteral("linear"), {IconGlyph::viewKanban, 0x5E6AD2}},
        {QStringLiteral("discord"), {IconGlyph::forum, 0x5865F2}},
        {QStringLiteral("telegram"), {IconGlyph::send, 0x26A5E4}},
        {QStringLiteral("whatsapp"), {IconGlyph::chat, 0x25D366}},
        {QStringLiteral("gmail"), {IconGlyph::mail, 0xEA4335}},
        {QStringLiteral("mailgun"), {IconGlyph::alternateEmail, 0xF06B66}},
        {QStringLiteral("k8s"), {IconGlyph::hub, 0x326CE5}},
        {QStringLiteral("kubernetes"), {IconGlyph::hub, 0x326CE5}},
        {QStringLiteral("slack"), {std::nullopt, 0x611F69}},
        {QStringLiteral("twilio"), {std::nullopt, 0xF22F46}},
        {QStringLiteral("sendgrid"), {std::nullopt, 0x1A82E2}},
        {QStringLiteral("microsoftteams"), {std::nullopt, 0x6264A7}},
        {QStringLiteral("microsoft365"), {std::nullopt, 0xEB3C00}},
    };
    return table;
}

double channel(double c) {
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

QColor nearBlack() {
    QColor c(Qt::black);
    c.setAlphaF(0.87f);
    return c;
}

} // namespace

ProviderBrand providerBrand(const QString& providerKey) {
    const auto& table = brandTable();
    auto it = table.find(providerKey.toLower());
    if (it == table.end())
        return {};
    return ProviderBrand{it->second.glyph, QColor::fromRgb(it->second.rgb)};
}

namespace providerBrandColors {

QColor hashedColor(const QString& providerKey, bool dark) {
    const int hue = int(AppTheme::stableNameHash(providerKey) % 360u);
    return QColor::fromHslF(float(hue) / 360.0f, 0.5f, dark ? 0.35f : 0.55f).toRgb();
}

double relativeLuminance(const QColor& color) {
    const QColor c = color.toRgb();
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

QColor legibleGlyphColor(const std::optional<QColor>& brandColor, bool dark) {
    if (!brandColor)
        return dark ? QColor(Qt::white) : nearBlack();
    const double luminance = relativeLuminance(*brandColor);
    if (dark && luminance < 0.08)
        return QColor(Qt::white);
    if (!dark && luminance > 0.92)
        return nearBlack();
    return *brandColor;
}

QString badgeLetters(const QString& text) {
    return text.left(2).toUpper();
}

} // namespace providerBrandColors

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
    QColor tint = m_brand.color ? *m_brand.color : AppTheme::primary(m_dark);
    tint.setAlphaF(m_dark ? 0.18f : 0.12f);
    return tint;
}

QColor ProviderBrandIcon::textColor() const {
    if (isLettered())
        return QColor(Qt::white);
    return providerBrandColors::legibleGlyphColor(m_brand.color, m_dark);
}

void ProviderBrandIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF square(0, 0, m_size, m_size);
    QPainterPath path;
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
