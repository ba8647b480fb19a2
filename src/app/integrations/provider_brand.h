#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <optional>

namespace ks::inline integrations {

// How a provider is drawn: a logo glyph of the icon font and the brand colour, each optional.
struct ProviderBrand {
    std::optional<char16_t> glyph;
    std::optional<QColor> color;
};

// The brand of a provider key, compared lower-cased; unknown keys have neither glyph nor
// colour.
ProviderBrand providerBrand(const QString& providerKey);

namespace providerBrandColors {
// The colour of a badge without a brand colour: the theme's colour of the key
// (AppTheme::nameHueColor), the same in every run.
QColor hashedColor(const QString& providerKey, bool dark);
// The glyph colour over a tint of the brand colour: white or near-black where the brand colour
// would vanish against the theme, else the brand colour itself.
QColor legibleGlyphColor(const std::optional<QColor>& brandColor, bool dark);
// Relative luminance of an sRGB colour, 0 (black) to 1 (white).
double relativeLuminance(const QColor& color);
// The up to two letters a lettered badge shows.
QString badgeLetters(const QString& text);
} // namespace providerBrandColors

// A provider's small square badge: its logo on a tint of the brand colour, or a lettered
// badge in the brand colour (or one derived from the key).
class ProviderBrandIcon : public QWidget {
    Q_OBJECT
public:
    ProviderBrandIcon(QString providerKey, QString label, int size, bool dark, QWidget* parent = nullptr);

    bool isLettered() const;
    // What the badge shows: the letters, or the glyph as text.
    QString shownText() const;
    QColor fillColor() const;
    QColor textColor() const;
    QSize sizeHint() const override { return QSize(m_size, m_size); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_key;
    QString m_label;
    int m_size;
    bool m_dark;
    ProviderBrand m_brand;
};

} // namespace ks::inline integrations
