#pragma once

#include "shared/singleton.h"

#include <QObject>
#include <QString>

namespace ks::inline shared {

// Asks the shell to show the settings screen: as a full page on one section, or in place of
// the main window's body.
class SettingsOpener : public QObject {
    Q_OBJECT
public:
    static SettingsOpener& instance() { return Singleton<SettingsOpener>::instance(); }
    void open(const QString& section) { Q_EMIT openRequested(section); }
    void showInBody() { Q_EMIT bodyRequested(); }

Q_SIGNALS:
    void openRequested(const QString& section);
    void bodyRequested();

private:
    friend class Singleton<SettingsOpener>;
    SettingsOpener() = default;
};

} // namespace ks::inline shared
