#pragma once

class QDialog;
class QWidget;

namespace ks::inline ui {

// Opens `dialog` the way the app's own dialogs open: as a sheet inside the window of `anchor`
// (a child of that window over a scrim), never as a window of its own that the window manager
// decorates with buttons to minimise and maximise it. Use it in place of `QDialog::open()`.
// The dialog keeps its keys (Escape rejects it, Enter presses its default button); a click on
// the scrim rejects it too, unless `outside` says such a click is ignored (a question that must
// be answered). It sizes the sheet to its own size hint as its contents change.
// When it finishes (`QDialog::finished` as ever) it returns to its parent, hidden, so that
// whoever owns it can still read its answer, and the sheet goes.
enum class OutsideClick { rejects, ignored };
void openAsSheet(QDialog* dialog, QWidget* anchor, OutsideClick outside = OutsideClick::rejects);

} // namespace ks::inline ui
