#pragma once

#include "shared/json.h"
#include "ui/text_label.h"

#include <QFrame>
#include <QLabel>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QHBoxLayout;

namespace ks::inline transcript {

// A plan the agent proposes to execute: its title, status and last update, and one button
// that asks the chat's agent to run it by sending a message in the current conversation.
class PlanConfirmCard : public QFrame {
    Q_OBJECT
public:
    enum class RunState { Idle, Loading, Success, Error };

    // Where the execution request goes. `send` starts sending a message and gives none when
    // it started, else the reason it could not; `agentName` names the agent it goes to.
    struct Target {
        std::function<QString()> agentName;
        std::function<std::optional<QString>(const QString&)> send;
    };

    PlanConfirmCard(Json plan, bool dark, Target target, QWidget* parent = nullptr);

    // The message that asks the agent to execute a plan.
    static QString executeMessage(const QString& title, const QString& planId);

    RunState runState() const { return m_runState; }
    const std::optional<QString>& errorText() const { return m_errorText; }
    QString title() const;
    QString status() const;
    // Whether the execute button can be pressed.
    bool canExecute() const;
    QPushButton* executeButton() const { return m_execute; }
    // What the button does.
    void execute();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitActions();
    QString text(const char* key, const QString& fallback = {}) const;
    void refresh();

    Json m_plan;
    bool m_dark;
    Target m_target;
    RunState m_runState = RunState::Idle;
    std::optional<QString> m_errorText;
    QString m_agent;
    bool m_setAside = false;
    QWidget* m_actions;
    QPushButton* m_cancel;
    QPushButton* m_execute;
    QLabel* m_result;
};

// The status of a plan as a small tinted chip: green when active, blue when completed, red
// when failed, neutral otherwise.
class PlanStatusChip : public TextLabel {
    Q_OBJECT
public:
    PlanStatusChip(const QString& status, bool dark, QWidget* parent = nullptr);
};

} // namespace ks::inline transcript
