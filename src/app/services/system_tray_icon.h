/*
 * Declares the tray icon built on Qt's own, which keeps its icon and its menu as separate objects.
 */
#pragma once

#include "services/tray_icon.h"

#include <QPointer>

class QMenu;
class QSystemTrayIcon;

namespace ks::inline services {

// The desktop's notification-area icon.
class SystemTrayIcon : public TrayIcon {
    Q_OBJECT
public:
    explicit SystemTrayIcon(QObject* parent = nullptr);
    ~SystemTrayIcon() override;

    void setIcon(const QString& path) override;
    void setToolTip(const QString& text) override;
    void setContextMenu(const QList<MenuItem>& items) override;
    void popUpContextMenu() override;
    void destroy() override;

private:
    QSystemTrayIcon* m_icon = nullptr;
    // Has no parent, so this class must delete it; the icon is a child of this object.
    QPointer<QMenu> m_menu;
};

} // namespace ks::inline services
