#pragma once

#include "models/progress_log.h"
#include "models/project_plan.h"
#include "plans/plan_execution_section.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace ks::inline chat {
class ChatCubit;
}
namespace ks::inline project {
class ProjectCubit;
}
namespace ks::inline widgets {
class MarkdownBody;
}

namespace ks::inline plans {

class PlanApprovalBar;
class PlanEditForm;

// One plan read as a document, with its execution, its facts as chips and its actions:
// approve or reject a proposal, redo it with the AI, edit it, change its status, delete it.
class PlanViewerPane : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        ProjectPlan plan;
        QString projectId;
        std::vector<ProgressLog> logs;
        ProjectCubit* projects = nullptr;
        ChatCubit* chat = nullptr;
        bool dark = false;
        OpenTaskMonitor openTaskMonitor;
        std::function<void()> onClose;
    };

    explicit PlanViewerPane(Inputs inputs, QWidget* parent = nullptr);
    ~PlanViewerPane() override;

    // The same plan as the refreshed project has it; the pane's own flags stay.
    void setPlan(const ProjectPlan& plan, const std::vector<ProgressLog>& logs);
    const ProjectPlan& plan() const { return m_in.plan; }

    bool isEditing() const { return m_editing; }
    bool isRegenerating() const { return m_regenerating; }
    void setEditing(bool editing);
    MarkdownBody* markdown() const { return m_markdown; }
    PlanEditForm* editForm() const;
    PlanApprovalBar* approvalBar() const { return m_approval; }
    PlanExecutionSection* execution() const { return m_execution; }
    // The meta chips' labels, in order.
    QStringList metaChips() const;
    // The action bar's buttons by name ("edit", "status", "redo", "delete"); null when absent.
    QPushButton* action(const QString& name) const;
    // The number of log entries of the plan.
    static int _logCount(const QString& planId, const std::vector<ProgressLog>& logs);

    QCoro::Task<void> _regenerate();
    QCoro::Task<void> _showUpdateStatusDialog();
    QCoro::Task<void> _confirmDelete();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void buildBody();
    // The execution section under the plan's text, made for the plan as it is now.
    void placeExecution();
    // The meta chips; left alone when they read as they do.
    void fillChips();
    void buildActions();
    void close();

    Inputs m_in;
    bool m_editing = false;
    bool m_regenerating = false;
    QLabel* m_title = nullptr;
    QHBoxLayout* m_badges = nullptr;
    QStackedWidget* m_bodyStack = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_bodyColumn = nullptr;
    QWidget* m_bodyPage = nullptr;
    MarkdownBody* m_markdown = nullptr;
    PlanExecutionSection* m_execution = nullptr;
    QWidget* m_chips = nullptr;
    QStringList m_chipLabels;
    QPointer<PlanEditForm> m_form;
    QWidget* m_actions = nullptr;
    QHBoxLayout* m_actionRow = nullptr;
    PlanApprovalBar* m_approval = nullptr;
    QHash<QString, QPushButton*> m_buttons;
};

} // namespace ks::inline plans
