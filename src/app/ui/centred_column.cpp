#include "ui/centred_column.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace ks::inline ui {

QWidget* centredColumn(QWidget* parent, const QList<QWidget*>& parts, const QList<int>& gaps) {
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->addStretch(1);
    for (int i = 0; i < parts.size(); ++i) {
        if (i > 0)
            column->addSpacing(gaps.value(i - 1, 8));
        // A word-wrapped text takes the column's width and centres its own lines: placed by
        // alignment it would keep its preferred width and lose the lines that do not fit. A
        // label still without its text says it has no height for width, so it is asked itself.
        const auto* label = qobject_cast<const QLabel*>(parts.at(i));
        if ((label && label->wordWrap()) || parts.at(i)->hasHeightForWidth())
            column->addWidget(parts.at(i));
        else
            column->addWidget(parts.at(i), 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    return page;
}

} // namespace ks::inline ui
