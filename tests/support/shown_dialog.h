#pragma once

#include <QApplication>
#include <QDialog>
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

} // namespace ks::inline testing
