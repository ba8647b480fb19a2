// Compiled as a file of the plans' state: it has no Qt Widgets, so this include must fail.
#include <QWidget>
