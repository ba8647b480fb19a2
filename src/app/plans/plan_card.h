#pragma once

#include "models/project_plan.h"
#include "plans/plan_execution_section.h"

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QPointer>
#include <functional>

namespace ks::inline chat {
class ChatCubit;
}
namespace ks::inline project {
class ProjectCubit;
}

namespace ks::inline plans {

class PlanApprovalBar;
class PlanCardBody;
class PlanCardFooter;

// One plan on the plans board: number, title, badges, description, the first objectives, its
// execution, and the decision bar of a proposal or the footer of any other plan. A tap on its
// upper part opens the plan; the whole card can be dragged into the chat as a reference.
class PlanCard : public QFrame {
    Q_OBJECT
public:
    struct Inputs {
        ProjectPlan plan;
        QString projectId;
        ProjectCubit* projects = nullptr;
        ChatCubit* chat = nullptr;
        bool dark = false;
        int logCount = 0;
        int number = 0; // 0: none
        OpenTaskMonitor openTaskMonitor;
        std::function<void(const ProjectPlan&)> onOpen;
    };

    explicit PlanCard(Inputs inputs, QWidget* parent = nullptr);
    ~PlanCard() override;

    const ProjectPlan& plan() const { return m_in.plan; }
    int number() const { return m_in.number; }
    // Another place on the board (a plan was added or removed before it); the card stays.
    void setNumber(int number);
    // The objective lines shown (without their "+ n more…" line) and that line, if any.
    QStringList objectiveLines() const;
    QString moreLine() const;
    // The footer's texts: time, log chip; empty when not shown.
    QString footerTime() const;
    QString logChip() const;
    bool hasFooter() const { return m_footer != nullptr; }
    // The footer's mark that opens the plan as the upper part does; none without a footer.
    QWidget* expandMark() const;
    PlanApprovalBar* approvalBar() const { return m_approval; }
    PlanExecutionSection* execution() const { return m_execution; }
    QWidget* body() const;
    // Where the title is drawn, in the body's coordinates.
    QRect titleRect() const;
    // How often the card's texts were laid out (once per width it is measured or shown at).
    int textLayouts() const;
    // The text the drag chip carries.
    static QString dragChipText(const QString& title);
    // Asks, then deletes the plan and waits for the backend.
    QCoro::Task<void> confirmDelete();
    void open();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void startDrag();

    Inputs m_in;
    QColor m_fill;
    QColor m_border;
    double m_borderWidth = 0.8;
    PlanCardBody* m_body = nullptr;
    PlanCardFooter* m_footer = nullptr;
    PlanApprovalBar* m_approval = nullptr;
    PlanExecutionSection* m_execution = nullptr;
    QPoint m_pressAt;
    bool m_pressed = false;
};

} // namespace ks::inline plans
