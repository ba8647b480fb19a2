#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ks::inline updates {

class CoderToolsService;
class UpdateService;

// The "Updates" section of the settings screen: the installed version with "Check now", one card
// for the update service's current state with the action that fits it (download, install, show
// the file, restart), and the code-intelligence download. It holds no state of its own: it
// rebuilds from the service on every change, and what it starts runs on when it is closed.
class UpdatesSection : public QWidget {
    Q_OBJECT
public:
    // `quitApp` ends the program once the new version was started ("Restart now").
    UpdatesSection(UpdateService& service, CoderToolsService& coderTools, std::function<void()> quitApp,
                   QWidget* parent = nullptr);

    // How long "Restart now" lets the new process get going before this one ends.
    static constexpr int kQuitDelayMs = 400;

    // The title of a failure, by the step that failed.
    static QString failureTitle(const UpdateService& service);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void rebuildCoderTools();
    QCoro::Task<void> restart();
    QCoro::Task<void> refreshCoderTools();
    QCoro::Task<void> addCoderTools();

    UpdateService& m_service;
    CoderToolsService& m_coderTools;
    std::function<void()> m_quitApp;
    QWidget* m_holder = nullptr;
    QPushButton* m_checkButton = nullptr;
    QWidget* m_checkSpinner = nullptr;
    QVBoxLayout* m_statusColumn = nullptr;
    QVBoxLayout* m_coderColumn = nullptr;
    bool m_firstShowDone = false;
    bool m_coderReady = false;
    bool m_coderBusy = false;
    bool m_restarting = false;
};

} // namespace ks::inline updates
