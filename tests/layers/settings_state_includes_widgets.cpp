// Compiled as a file of the settings state: a state layer has no Qt Widgets, so this include
// must fail.
#include <QWidget>
