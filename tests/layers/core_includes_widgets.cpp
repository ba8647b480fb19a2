// Compiled as a file of the core: it has no Qt Widgets, so this include must fail.
#include <QWidget>
