// Compiled as a file of the timeline's state: it has no Qt Widgets, so this include must fail.
#include <QWidget>
