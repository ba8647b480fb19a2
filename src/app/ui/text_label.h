#pragma once

#include <QLabel>
#include <QMessageBox>

namespace ks::inline ui {

// The app's label: it shows its text as it stands. A plain QLabel guesses rich text from a
// leading tag, and labels show text from the backend, tool servers, providers, files and the
// user: "<img src=…>" in such text would make the label read that path (a device, a pipe, any
// file) on the UI thread, and "Replace <b>old</b> API" would lose its words. So every label of
// the app is made as this one (scripts/check-text-format keeps it so).
class TextLabel : public QLabel {
    Q_OBJECT
public:
    explicit TextLabel(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    explicit TextLabel(const QString& text, QWidget* parent = nullptr, Qt::WindowFlags flags = {});
};

// Turns markup on for one label whose text the app writes itself: its own styling around
// pieces that are escaped into it (`toHtmlEscaped`). The only way a label shows markup.
void useAppMarkup(QLabel* label);

// A tooltip's text as markup that shows the text as it stands (tooltips guess rich text as labels
// do). `PlainToolTips` applies it to every widget's tooltip; a direct `QToolTip::showText` of text
// that is not a fixed string of the app goes through it too.
QString plainToolTip(const QString& text);

// A message box whose texts show as they stand (QMessageBox guesses rich text as labels do).
QMessageBox* plainMessageBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                             QMessageBox::StandardButtons buttons, QWidget* parent);

} // namespace ks::inline ui
