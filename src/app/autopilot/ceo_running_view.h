#pragma once

#include "autopilot/ceo_view.h"

#include <QPointer>
#include <QString>

class QScrollArea;
class QVBoxLayout;
class QLabel;

namespace ks::inline project {
class ProjectCubit;
}

namespace ks::inline autopilot {

// The loop at work (running, or executing the approved plans): the iteration and its topic,
// "Refresh now" and, while running, "Force retry", the milestone progress, the activity and
// the topics covered. Each change of what it shows scrolls it to the newest entry.
class CeoRunningView : public CeoView {
    Q_OBJECT
public:
    CeoRunningView(ProjectCubit* projects, QString projectId, bool dark, QWidget* parent = nullptr);
    void setInputs(const AutopilotState& status, const std::vector<ProgressLog>& logs) override;

    QString title() const;
    QString topicLine() const;
    bool hasForceRetry() const;
    int activityCount() const { return m_activity; }

private:
    void scrollToEnd();

    QPointer<ProjectCubit> m_projects;
    QString m_projectId;
    bool m_dark;
    QScrollArea* m_scroll;
    QVBoxLayout* m_column;
    QString m_signature;
    int m_activity = 0;
};

} // namespace ks::inline autopilot
