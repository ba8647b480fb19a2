// Compiled as a file of the markdown engine: it has no Qt Widgets, so this include must fail.
#include <QWidget>
