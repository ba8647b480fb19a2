#include "groups/tag_color.h"

#include <array>

namespace ks::inline project {

QColor tagColor(const QString& tag) {
    static constexpr std::array<QRgb, 10> kPalette = {0xFF5B8DEF, 0xFF4CAF50, 0xFFFF9800, 0xFFE91E63,
                                                      0xFF9C27B0, 0xFF00BCD4, 0xFF8BC34A, 0xFFFF5722,
                                                      0xFF607D8B, 0xFF795548};
    quint64 sum = 0;
    for (const QChar c : tag)
        sum += c.unicode();
    return QColor::fromRgba(kPalette[sum % kPalette.size()]);
}

} // namespace ks::inline project
