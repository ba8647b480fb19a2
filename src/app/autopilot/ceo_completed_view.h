/*
 * Declares the view of a finished run, which keeps its two refillable columns apart from the
 * lasting restart button.
 */
#pragma once

#include "autopilot/ceo_view.h"

class QVBoxLayout;

namespace ks::inline project {
class ProjectCubit;
}
namespace ks::inline ui {
class StartAutopilotButton;
}

namespace ks::inline autopilot {

class CeoRoadmapCard;

// "🏁 All milestones complete": when and how the run ended, its road, and a restart.
class CeoCompletedView : public CeoView {
    Q_OBJECT
public:
    CeoCompletedView(ProjectCubit* projects, QString projectId, bool dark, QWidget* parent = nullptr);
    void setInputs(const AutopilotState& status, const std::vector<ProgressLog>& logs) override;
    StartAutopilotButton* restartButton() const { return m_restart; }
    CeoRoadmapCard* roadmap() const { return m_roadmap; }
    // Empty before the first setInputs and whenever the status has no completion time.
    QString completedLine() const { return m_completedLine; }

private:
    bool m_dark;
    QVBoxLayout* m_cardColumn;
    QVBoxLayout* m_roadColumn;
    StartAutopilotButton* m_restart;
    // Null until the first setInputs, then replaced by each further one; callers should ask again
    // after a refresh.
    CeoRoadmapCard* m_roadmap = nullptr;
    QString m_completedLine;
};

} // namespace ks::inline autopilot
