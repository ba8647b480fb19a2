#pragma once

#include <QObject>
#include <QString>

namespace ks::inline shared {

// Asks the shell to show the settings screen as a full page on one section. The root view
// provides one to everything below it; a screen looks it up when the user asks
// (`lookup<SettingsOpener>(widget)`).
class SettingsOpener : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void open(const QString& section) { Q_EMIT openRequested(section); }

Q_SIGNALS:
    void openRequested(const QString& section);

private:
};

} // namespace ks::inline shared
