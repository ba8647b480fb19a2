#pragma once

#include <QList>

class QWidget;

namespace ks::inline ui {

// A page that stacks `parts` in a column centred both ways, `gaps[i]` pixels between part i
// and i + 1 (8 where none is given): the spinner, error and empty pages of the boards.
QWidget* centredColumn(QWidget* parent, const QList<QWidget*>& parts, const QList<int>& gaps);

} // namespace ks::inline ui
