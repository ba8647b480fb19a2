#pragma once

#include "shared/app_services.h"

#include <QObject>
#include <QString>

namespace ks::inline shared {

// Asks the shell to show the settings screen: as a full page on one section, or in place of
// the main window's body.
class SettingsOpener : public QObject {
    Q_OBJECT
public:
    static SettingsOpener& instance() { return AppServices::current().get<SettingsOpener>(); }
    SettingsOpener() = default;
    void open(const QString& section) { Q_EMIT openRequested(section); }
    void showInBody() { Q_EMIT bodyRequested(); }

Q_SIGNALS:
    void openRequested(const QString& section);
    void bodyRequested();

private:
};

} // namespace ks::inline shared
