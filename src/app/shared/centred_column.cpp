#include "shared/centred_column.h"

#include <QVBoxLayout>
#include <QWidget>

namespace ks::inline shared {

QWidget* centredColumn(QWidget* parent, const QList<QWidget*>& parts, const QList<int>& gaps) {
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->addStretch(1);
    for (int i = 0; i < parts.size(); ++i) {
        if (i > 0)
            column->addSpacing(gaps.value(i - 1, 8));
        // A word-wrapped text takes the column's width and centres its own lines: placed by
        // alignment it would keep its preferred width and lose the lines that do not fit.
        if (parts.at(i)->hasHeightForWidth())
            column->addWidget(parts.at(i));
        else
            column->addWidget(parts.at(i), 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    return page;
}

} // namespace ks::inline shared
