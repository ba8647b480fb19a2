#pragma once

#include "models/project_plan.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QHBoxLayout;
class QPushButton;

namespace ks::inline chat {
class ChatCubit;
}
namespace ks::inline ui {
class ProgressRing;
}

namespace ks::inline plans {

// Opens the workspace's task monitor, for one task plan or the latest.
using OpenTaskMonitor = std::function<void(std::optional<QString> taskPlanId)>;

// Where a plan's execution stands: a draft hands itself to the code agent in the chat from
// here; an executing or executed plan leads to its task plan in the monitor.
class PlanExecutionSection : public QWidget {
    Q_OBJECT
public:
    enum class Shows { Nothing, Ready, Starting, Running, Completed, Failed };

    PlanExecutionSection(const ProjectPlan& plan, ChatCubit* chat, bool dark, OpenTaskMonitor openTaskMonitor,
                         QWidget* parent = nullptr);

    Shows shows() const { return m_shows; }
    static Shows showsFor(const ProjectPlan& plan);
    // The chat message that asks the code agent to carry out the plan.
    static QString executeMessage(const ProjectPlan& plan);
    QPushButton* askButton() const { return m_ask; }
    bool isBusy() const { return m_busy; }
    // Switches the chat to the code agent and sends it the plan (the "Ask code-agent" button).
    void execute();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setBusy(bool busy);
    bool isLinked() const;

    ProjectPlan m_plan;
    QPointer<ChatCubit> m_chat;
    OpenTaskMonitor m_openTaskMonitor;
    Shows m_shows;
    bool m_busy = false;
    QPushButton* m_ask = nullptr;
    ProgressRing* m_spinner = nullptr;
    QHBoxLayout* m_row = nullptr;
};

} // namespace ks::inline plans
