#pragma once

#include "services/engine_setup_service.h"
#include "shared/not_null.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QVBoxLayout;

namespace ks::inline shared {
class KsTimer;
}

namespace ks::inline settings {

class SettingsCubit;

// The "Sandbox" section: where the agent's sandbox runs, the local container engine's state
// with the one action that fits it, progress while that action runs, the tool tester and the
// software the sandbox comes with.
class SandboxSection : public QWidget {
    Q_OBJECT
public:
    explicit SandboxSection(MaybeNull<SettingsCubit> settings, QWidget* parent = nullptr);

    // None while a check runs.
    std::optional<services::EngineState> engineState() const { return m_engineState; }
    bool isBusy() const { return m_busy; }
    std::optional<services::EngineProgress> progress() const { return m_progress; }

    QCoro::Task<void> refresh();
    QCoro::Task<void> runAction();
    // The settle's probes: how many, and the pause after each failed one.
    static constexpr int kSettleProbes = 10;
    static constexpr int kSettlePauseMs = 2000;
    // While the section is shown, the sandbox is probed this often, so that its state follows a
    // sandbox that stops or starts outside the section.
    static constexpr int kWatchMs = 10'000;
    // When a sandbox that was answering stopped, as the watch saw it; none otherwise.
    std::optional<QDateTime> stoppedAt() const { return m_stoppedAt; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QCoro::Task<void> run(QString label, std::function<QCoro::Task<void>()> job);
    QCoro::Task<void> install();
    QCoro::Task<void> provision();
    QCoro::Task<void> settle();
    QCoro::Task<void> askRebootNow();
    QCoro::Task<void> watch();
    void rebuild();
    QWidget* placementCard();
    QWidget* progressCard();
    QWidget* engineCard();
    QWidget* toolsCard();
    QWidget* infoCard();

    QPointer<SettingsCubit> m_settings;
    std::optional<services::EngineState> m_engineState;
    std::optional<services::EngineProgress> m_progress;
    bool m_busy = false;
    std::optional<QString> m_busyLabel;
    KsTimer* m_watchTimer = nullptr;
    bool m_watching = false; // a watch probe is under way
    std::optional<QDateTime> m_stoppedAt;
    QVBoxLayout* m_column = nullptr;
    QPointer<QWidget> m_content;
};

} // namespace ks::inline settings
