#pragma once

#include "shared/singleton.h"

#include <QObject>
#include <QString>

// Asks the main window to show the settings screen on one section as a full page.
class SettingsOpener : public QObject {
    Q_OBJECT
public:
    static SettingsOpener& instance() { return Singleton<SettingsOpener>::instance(); }
    void open(const QString& section) { Q_EMIT openRequested(section); }

Q_SIGNALS:
    void openRequested(const QString& section);

private:
    friend class Singleton<SettingsOpener>;
    SettingsOpener() = default;
};
