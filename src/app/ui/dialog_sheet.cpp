#include "ui/dialog_sheet.h"

#include "ui/overlay_sheet.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QPushButton>
#include <algorithm>
#include <memory>

namespace ks::inline ui {

namespace {

// The size a dialog window would take: its hint within its own limits, and for text that
// wraps, the height its width needs (the hint guesses a width of its own).
QSize wantedSize(QDialog* dialog) {
    QSize size = dialog->sizeHint().expandedTo(dialog->minimumSize()).boundedTo(dialog->maximumSize());
    if (dialog->hasHeightForWidth())
        size.setHeight(std::min(dialog->heightForWidth(size.width()), dialog->maximumHeight()));
    return size;
}

// Keeps the sheet as large as the dialog asks, as fields, errors and pages come and go, and
// never smaller than its contents need: a window's layout holds its window to that size, a
// child's does not.
class SheetSizer : public QObject {
public:
    SheetSizer(OverlaySheet* sheet, QDialog* dialog, bool followHint)
        : QObject(sheet), m_sheet(sheet), m_dialog(dialog), m_watched(dialog), m_followHint(followHint),
          m_ownMinimum(dialog->minimumSize()) {
        dialog->installEventFilter(this);
        fit();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Compared by address: while the dialog is being destroyed it sends events as a plain
        // object, and reading it through its typed guard then would be undefined.
        if (event->type() == QEvent::LayoutRequest && watched == m_watched)
            fit();
        return QObject::eventFilter(watched, event);
    }

private:
    void fit() {
        if (!m_sheet || !m_dialog)
            return;
        m_dialog->setMinimumSize(m_ownMinimum.expandedTo(m_dialog->minimumSizeHint()));
        if (m_followHint)
            m_sheet->setMaxSize(wantedSize(m_dialog));
    }

    QPointer<OverlaySheet> m_sheet;
    QPointer<QDialog> m_dialog;
    const QObject* m_watched;
    bool m_followHint;
    QSize m_ownMinimum;
};

// The first widget of the dialog that takes focus from the keyboard, for a dialog whose opener
// chose none.
QWidget* firstFocusable(QDialog* dialog) {
    for (QWidget* w = dialog->nextInFocusChain(); w && w != dialog; w = w->nextInFocusChain()) {
        if (dialog->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled())
            return w;
    }
    return nullptr;
}

// A dialog window makes its first auto-default button the default when it shows and none is;
// a child does not, so Enter would do nothing where it pressed that button before.
void chooseDefaultButton(QDialog* dialog) {
    const QList<QPushButton*> buttons = dialog->findChildren<QPushButton*>();
    if (std::any_of(buttons.begin(), buttons.end(), [](QPushButton* b) { return b->isDefault(); }))
        return;
    for (QWidget* w = dialog->nextInFocusChain(); w && w != dialog; w = w->nextInFocusChain()) {
        auto* button = qobject_cast<QPushButton*>(w);
        if (button && dialog->isAncestorOf(button) && button->autoDefault() &&
            button->focusPolicy() != Qt::NoFocus) {
            button->setDefault(true);
            return;
        }
    }
}

} // namespace

void openAsSheet(QDialog* dialog, QWidget* anchor, OutsideClick outside) {
    QWidget* from = anchor ? anchor : dialog->parentWidget();
    QWidget* window = from ? from->window() : nullptr;
    if (!window) {
        // Nothing to lie over: a window of its own is all there is.
        dialog->open();
        return;
    }
    const QPointer<QWidget> owner = dialog->parentWidget();
    // A window gets its background from the window system; a child paints its own.
    if (dialog->styleSheet().isEmpty())
        dialog->setAutoFillBackground(true);
    dialog->setResult(0);
    dialog->setWindowModality(Qt::NonModal);
    dialog->ensurePolished();
    // A dialog its opener sized keeps that size; the others follow their contents.
    const bool sized = dialog->testAttribute(Qt::WA_Resized);
    QWidget* chosenFocus = dialog->focusWidget();
    QPointer<OverlaySheet> sheet =
        new OverlaySheet(window, dialog, sized ? dialog->size() : wantedSize(dialog));
    sheet->setDismissedByOutsideClick(outside == OutsideClick::rejects);
    new SheetSizer(sheet, dialog, !sized);
    const QPointer<QDialog> guard(dialog);
    auto finished = std::make_shared<bool>(false);
    QObject::connect(dialog, &QDialog::finished, sheet, [guard, owner, sheet, finished] {
        *finished = true;
        // Out of the sheet before it goes: the sheet deletes what it holds.
        if (guard && sheet && guard->parentWidget() == sheet) {
            guard->hide();
            guard->setParent(owner);
        }
        if (sheet)
            sheet->dismiss();
    });
    QObject::connect(sheet, &OverlaySheet::dismissed, dialog, [guard, finished] {
        if (guard && !*finished)
            guard->reject();
    });
    chooseDefaultButton(dialog);
    if (!dialog->isAncestorOf(QApplication::focusWidget())) {
        if (chosenFocus && dialog->isAncestorOf(chosenFocus))
            chosenFocus->setFocus(Qt::OtherFocusReason);
        else if (QWidget* first = firstFocusable(dialog))
            first->setFocus(Qt::TabFocusReason);
        else
            sheet->setFocus();
    }
}

} // namespace ks::inline ui
