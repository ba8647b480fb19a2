#pragma once

#include "autopilot_state/autopilot_v2_state.h"
#include "ui/icon_button.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace ks::inline api {
class BackendSession;
}

namespace ks::inline workspace {
class TabPoller;
}

namespace ks::inline autopilot {

class AutopilotV2Cubit;
class BusyButton;

// The second-generation autopilot: start a run (optionally with a preferred tech stack),
// follow its phase, milestones and activity feed, pause, resume or stop it, and once it has
// settled verify it again or run it afresh.
class AutopilotV2Panel : public QWidget {
    Q_OBJECT
public:
    enum class View { Idle, Running, Settled };
    Q_ENUM(View)
    // Whether the desktop bridge may write and execute on this machine.
    using DesktopAccess = std::function<bool()>;

    AutopilotV2Panel(BackendSession& backend, QString projectId, bool dark, QWidget* parent = nullptr);
    ~AutopilotV2Panel() override;

    AutopilotV2Cubit* holder() const { return m_holder; }
    // Whether the status is being polled now: only while a run is live and the panel is seen.
    bool isPolling() const;
    View view() const { return m_view; }
    void setDesktopAccess(DesktopAccess access) { m_access = std::move(access); }

    // ---- what the views show (for tests) -------------------------------------------------
    QString headerLine() const;
    QString milestoneText() const;
    bool showsProgressBar() const;
    // Per phase: "done", "current" or "later".
    QStringList phaseMarks() const;
    QStringList feedLines() const;
    // Per feed line: "ok", "warn" or "dot".
    QStringList feedMarks() const;
    QString settledTitle() const;
    QString messageText() const;
    bool showsStaleNote() const;
    IconButton* resumeButton() const { return m_resume; }
    IconButton* pauseButton() const { return m_pause; }
    IconButton* stopButton() const { return m_stop; }
    QPushButton* startButton() const;
    QPlainTextEdit* techStackEdit() const { return m_techStack; }
    QList<QPushButton*> settledButtons() const { return m_settledButtons; }

    // "Start Autopilot" and "Run again": only with desktop write and execute access.
    void start();
    QCoro::Task<void> confirmStop();

    // The mark a feed line gets.
    static QString feedMark(const QString& line);

private:
    void render();
    void syncPoll();
    void renderRunning(const AutopilotV2State& state);
    void renderSettled(const AutopilotV2State& state);
    void fillFeed(QListWidget* list, const QStringList& lines);
    bool ensureDesktopWriteAccess();

    AutopilotV2Cubit* m_holder;
    TabPoller* m_poll;
    bool m_dark;
    DesktopAccess m_access;
    View m_view = View::Idle;
    QWidget* m_messageBar;
    QLabel* m_message;
    QLabel* m_stale;
    QStackedWidget* m_stack;
    // idle
    QPlainTextEdit* m_techStack;
    BusyButton* m_start;
    // running
    QVBoxLayout* m_runningTop;
    QLabel* m_header = nullptr;
    QLabel* m_milestones = nullptr;
    QWidget* m_progress = nullptr;
    QStringList m_phaseMarks;
    QPointer<IconButton> m_resume;
    QPointer<IconButton> m_pause;
    QPointer<IconButton> m_stop;
    QListWidget* m_runningFeed;
    // settled
    QVBoxLayout* m_settledTop;
    QString m_settledTitle;
    QList<QPushButton*> m_settledButtons;
    QListWidget* m_settledFeed;
};

} // namespace ks::inline autopilot
