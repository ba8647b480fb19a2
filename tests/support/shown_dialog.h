#pragma once

#include <QApplication>
#include <QDialog>
#include <QRegion>
#include <QString>
#include <QWidget>

namespace ks::inline testing {

// The shown dialog of type T (and object name `name`, when given), wherever it is: the app's
// dialogs open as sheets inside their window, a system one as a window of its own.
template <typename T = QDialog> T* shownDialog(const QString& name = QString()) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        QList<T*> found = top->findChildren<T*>();
        if (auto* self = qobject_cast<T*>(top))
            found.prepend(self);
        for (T* dialog : found) {
            if (dialog->isVisible() && (name.isEmpty() || dialog->objectName() == name))
                return dialog;
        }
    }
    return nullptr;
}

// Whether a widget of a sheet (a button of its footer) shows whole, clipped by nothing it lies
// in (a scrolled view, its dialog, the window), and at least `margin` inside its window's edges.
inline bool wholeAndClearOfEdge(const QWidget* widget, int margin) {
    if (!widget || !widget->isVisible() || widget->visibleRegion() != QRegion(widget->rect()))
        return false;
    const QWidget* window = widget->window();
    const QRect inWindow(widget->mapTo(window, QPoint(0, 0)), widget->size());
    return window->rect().adjusted(margin, margin, -margin, -margin).contains(inWindow);
}

} // namespace ks::inline testing
