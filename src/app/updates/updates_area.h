#pragma once

#include <QObject>
#include <functional>

namespace ks::inline updates {

class CoderToolsService;
class UpdateService;

// The self-update area as the shell sees it: it owns the update service and the
// code-intelligence download for the whole run, shows them as the "Updates" section of the
// settings screen, and hands the installed code-intelligence client to each bridge it starts.
class UpdatesArea : public QObject {
    Q_OBJECT
public:
    // `quitApp` ends the program in order ("Restart now" once the new version started).
    explicit UpdatesArea(std::function<void()> quitApp, QObject* parent = nullptr);
    ~UpdatesArea() override;

    UpdateService& updates() const { return *m_updates; }
    CoderToolsService& coderTools() const { return *m_coderTools; }

private:
    UpdateService* m_updates;
    CoderToolsService* m_coderTools;
};

} // namespace ks::inline updates
