/*
 * Shows the application's icon in the desktop tray and turns Qt's activation events into the base
 * class's mouse and menu signals. setIcon comes first, because the tooltip and menu setters throw
 * until it has made the icon. The menu is built from plain items and opens only through
 * popUpContextMenu, and destroy returns the object to its initial state.
 */
#include "services/system_tray_icon.h"

#include "shared/errors.h"

#include <QAction>
#include <QCursor>
#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QMenu>
#include <QSystemTrayIcon>

namespace ks::inline services {

SystemTrayIcon::SystemTrayIcon(QObject* parent) : TrayIcon(parent) {}

SystemTrayIcon::~SystemTrayIcon() {
    // The menu has no parent, so nothing else would free it here.
    destroy();
}

void SystemTrayIcon::setIcon(const QString& path) {
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        throw PlainException(QStringLiteral("no system tray on this desktop"));
    if (!QFile::exists(path))
        throw PlainException(QStringLiteral("tray icon not found: ") + path);
    // QIcon reports no error for a bad image, so the file is probed first. The checks all come
    // before m_icon is touched, and a failed call leaves the current icon showing.
    if (!QImageReader(path).canRead())
        throw PlainException(QStringLiteral("tray icon unreadable: ") + path);
    const QIcon icon(path);
    // Made once: later calls only swap the image, so the click handler is never connected twice.
    if (!m_icon) {
        m_icon = new QSystemTrayIcon(this);
        // The service opens the menu itself on a right click, so the icon gets no menu of
        // its own and every click arrives here.
        connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            switch (reason) {
            // Qt reports one finished click, which is passed on as a press and a release in that
            // order.
            case QSystemTrayIcon::Trigger:
                Q_EMIT mouseDown(Qt::LeftButton);
                Q_EMIT mouseUp(Qt::LeftButton);
                break;
            case QSystemTrayIcon::Context:
                Q_EMIT mouseDown(Qt::RightButton);
                Q_EMIT mouseUp(Qt::RightButton);
                break;
            default:
                break;
            }
        });
    }
    m_icon->setIcon(icon);
    m_icon->show();
}

void SystemTrayIcon::setToolTip(const QString& text) {
    if (!m_icon)
        throw PlainException(QStringLiteral("tray icon not set"));
    m_icon->setToolTip(text);
}

void SystemTrayIcon::setContextMenu(const QList<MenuItem>& items) {
    if (!m_icon)
        throw PlainException(QStringLiteral("tray icon not set"));
    delete m_menu.data();
    m_menu = new QMenu();
    for (const MenuItem& item : items) {
        if (item.isSeparator()) {
            m_menu->addSeparator();
            continue;
        }
        QAction* action = m_menu->addAction(item.label);
        action->setData(item.key);
        // The key is captured by value, since the items belong to the caller.
        connect(action, &QAction::triggered, this, [this, key = item.key] { Q_EMIT menuItemClicked(key); });
    }
}

void SystemTrayIcon::popUpContextMenu() {
    if (m_menu)
        m_menu->popup(QCursor::pos());
}

void SystemTrayIcon::destroy() {
    if (m_menu) {
        // Later, not now: "Quit Kestrova" removes the icon from inside the menu's own click.
        m_menu->hide();
        m_menu->deleteLater();
        // Cleared at once, so a second destroy() or a popup request finds no menu while deletion
        // is pending.
        m_menu = nullptr;
    }
    if (m_icon) {
        m_icon->hide();
        delete m_icon;
        m_icon = nullptr;
    }
}

} // namespace ks::inline services

#include "moc_system_tray_icon.cpp"
