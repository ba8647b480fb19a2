#pragma once

#include "models/autopilot_state.h"
#include "models/progress_log.h"
#include "models/project.h"
#include "models/project_plan.h"
#include "plans/plan_execution_section.h"
#include "plans_state/plan_board.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace ks::inline chat {
class ChatCubit;
}
namespace ks::inline project {
class ProjectCubit;
}
namespace ks::inline shared {
class ObservableBase;
}
namespace ks::inline ui {
class FilterChipRow;
class MasonryGrid;
class WsAiCreatePanel;
} // namespace ks::inline ui

namespace ks::inline plans {

class PlanCard;
class PlanViewerPane;

// The Plans tab: the open project's plans as a board of cards in columns, proposals apart,
// grouped by milestone when plans have one, dead plans folded away; a filter by status; a
// panel to describe a new plan; and one plan opened in the viewer.
class PlansTab : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        Project project;
        ProjectCubit* projects = nullptr;
        ChatCubit* chat = nullptr;
        bool dark = false;
        ObservableBase* addTrigger = nullptr;
        OpenTaskMonitor openTaskMonitor;
        // The banner's "Start Autopilot" button, made into the banner; without it the banner
        // only tells.
        std::function<QWidget*(QWidget* banner)> startAutopilot;
    };
    enum class Shows { Board, Create, Viewer };

    explicit PlansTab(Inputs inputs, QWidget* parent = nullptr);
    ~PlansTab() override;

    // The project's plans, timeline and autopilot status as the workspace last loaded them.
    void setData(std::vector<ProjectPlan> plans, std::vector<ProgressLog> logs,
                 std::optional<AutopilotState> autopilot);

    // Columns for a width: one per 280 pixels, at least one.
    static int columnsFor(int width);

    Shows shows() const;
    bool isCreating() const { return m_creating; }
    std::optional<QString> filter() const { return m_filter; }
    void setFilter(std::optional<QString> status);
    void openPlan(const ProjectPlan& plan);
    void closePlan();
    // The cards of the board in the order they are shown, section by section.
    QList<PlanCard*> cards() const;
    // The section labels and milestone headers, in order.
    QStringList sections() const;
    // The summaries of the dead-plan folds, in order.
    QStringList foldSummaries() const;
    // The board's parts top to bottom, by what each stands for (PlanBoardPart::key), and the
    // widget shown for one.
    QStringList partKeys() const;
    QWidget* partWidget(const QString& key) const;
    bool showsEmpty() const;
    bool showsAutopilotBanner() const;
    // The execution banner's first line, empty when it is not shown.
    QString executionBannerText() const;
    QWidget* executionBanner() const { return m_execBanner; }
    FilterChipRow* filterRow() const { return m_filterRow; }
    PlanViewerPane* viewer() const;
    WsAiCreatePanel* createPanel() const;
    // The grids of the board as shown, top to bottom.
    QList<MasonryGrid*> grids() const;
    QScrollArea* boardScroll() const { return m_scroll; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();
    void onAddTriggered();
    void render();
    void renderFilter();
    void renderBanner();
    void renderBody();
    void updatePage();
    int logCountOf(const ProjectPlan& plan) const;
    // A part of the board as shown: what it stands for, what it showed, and its widget.
    struct ShownPart {
        QString key;
        PlanBoardPart::Kind kind = PlanBoardPart::Kind::Gap;
        QString shape;
        QWidget* widget = nullptr;
        MasonryGrid* grid = nullptr;
    };
    ShownPart makePart(const PlanBoardPart& part);
    void dropPart(QVBoxLayout* column, ShownPart& part);
    QWidget* makeSection(char16_t glyph, const QString& label, const QColor& color);
    QWidget* makeMilestone(const QString& milestone, int archived);
    // A masonry row of cards numbered from `startIndex` + 1.
    MasonryGrid* makeMasonryRow(const std::vector<ProjectPlan>& plans, int startIndex);
    // The cards of one grid: all made anew, or (in place) only those whose plan changed.
    void fillGrid(MasonryGrid* grid, const std::vector<ProjectPlan>& plans, int startIndex, bool inPlace);

    Inputs m_in;
    std::vector<ProjectPlan> m_plans;
    std::vector<ProgressLog> m_logs;
    QHash<QString, QString> m_signatures; // by plan id
    QHash<QString, int> m_logCounts;      // by plan id
    std::optional<AutopilotState> m_autopilot;
    QString m_signature;
    bool m_loaded = false;
    bool m_creating = false;
    std::optional<QString> m_filter;
    std::optional<ProjectPlan> m_open;

    QStackedWidget* m_pages;
    QWidget* m_board;
    QWidget* m_autopilotBanner = nullptr;
    FilterChipRow* m_filterRow;
    QWidget* m_execBanner;
    QLabel* m_execText;
    QLabel* m_execTitle;
    QStackedWidget* m_body;
    QLabel* m_empty;
    QScrollArea* m_scroll;
    QWidget* m_content = nullptr;
    static constexpr int kCardEstimate = 180;
    // The board's parts as shown, top to bottom.
    std::vector<ShownPart> m_parts;
    QPointer<WsAiCreatePanel> m_create;
    QPointer<PlanViewerPane> m_viewer;
};

} // namespace ks::inline plans
