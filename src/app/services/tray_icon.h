#pragma once

#include <QList>
#include <QObject>
#include <QString>

namespace ks::inline services {

// The system-tray icon as the lifecycle service uses it. A seam: the desktop implementation
// wraps QSystemTrayIcon, tests (and desktops without a tray) use others. Each setter throws
// when the platform refuses it.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    struct MenuItem {
        QString key; // empty for a separator
        QString label;
        bool isSeparator() const { return key.isEmpty(); }
    };

    using QObject::QObject;

    virtual void setIcon(const QString& path) = 0;
    virtual void setToolTip(const QString& text) = 0;
    virtual void setContextMenu(const QList<MenuItem>& items) = 0;
    // Opens the context menu at the pointer without raising the application.
    virtual void popUpContextMenu() = 0;
    virtual void destroy() = 0;

Q_SIGNALS:
    void mouseDown(Qt::MouseButton button);
    void mouseUp(Qt::MouseButton button);
    void menuItemClicked(const QString& key);
};

} // namespace ks::inline services
