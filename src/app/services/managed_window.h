#pragma once

#include <QWidget>

class QCloseEvent;

namespace ks::inline services {

// The top-level window that the window manager looks after. The shell supplies the real one;
// the manager needs only this much of it. A close request never closes it directly: it is
// reported, and the window manager decides.
class ManagedWindow : public QWidget {
    Q_OBJECT
public:
    explicit ManagedWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = {}) : QWidget(parent, flags) {}

    // Shows the window's own title-bar area (when the system one is hidden) and its buttons.
    virtual void applyTitleBarOptions(bool ownTitleBar, bool buttonsVisible) {
        Q_UNUSED(ownTitleBar);
        Q_UNUSED(buttonsVisible);
    }

Q_SIGNALS:
    void closeRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
};

} // namespace ks::inline services
