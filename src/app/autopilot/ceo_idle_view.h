#pragma once

#include "autopilot/ceo_view.h"

namespace ks::inline project {
class ProjectCubit;
}
namespace ks::inline ui {
class StartAutopilotButton;
}

namespace ks::inline autopilot {

// No run yet (or one the backend calls idle): what the autopilot does, "Start Autopilot" and
// the five topics a run covers.
class CeoIdleView : public CeoView {
    Q_OBJECT
public:
    CeoIdleView(ProjectCubit* projects, const QString& projectId, bool dark, QWidget* parent = nullptr);
    void setInputs(const AutopilotState&, const std::vector<ProgressLog>&) override {}
    StartAutopilotButton* startButton() const { return m_start; }

private:
    StartAutopilotButton* m_start;
};

} // namespace ks::inline autopilot
