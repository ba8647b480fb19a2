#pragma once

#include <QString>

// Hostile reply texts shared by the hostile-input test and its benchmark, so both measure the
// same input.
namespace ks::inline testing::hostile_text {

// A GFM table `columns` wide: a head row, the delimiter row and one body row.
inline QString wideTable(int columns) {
    return QLatin1Char('|') + QStringLiteral("head|").repeated(columns) + QStringLiteral("\n|") +
           QStringLiteral("-|").repeated(columns) + QStringLiteral("\n|") +
           QStringLiteral("1|").repeated(columns) + QLatin1Char('\n');
}

// A UI block of at least `bytes` characters: one column of text widgets.
inline QString hugeUiBlock(qsizetype bytes) {
    QString children;
    int i = 0;
    while (children.size() < bytes) {
        if (i)
            children += QLatin1Char(',');
        children += QStringLiteral(R"({"widget":"text","content":"line %1 %2"})")
                        .arg(i++)
                        .arg(QString(200, QLatin1Char('x')));
    }
    return QStringLiteral(R"({"__type":"ks_ui","widget":"column","children":[)") + children +
           QStringLiteral("]}");
}

} // namespace ks::inline testing::hostile_text
