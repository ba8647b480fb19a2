// Compiled as a file of the vision's state layer: it has no Qt Widgets, so this include must fail.
#include <QWidget>
