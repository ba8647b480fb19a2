// Compiled as a file of home's state: a state layer has no Qt Widgets, so this include must fail.
#include <QWidget>
