#pragma once

#include "models/progress_log.h"
#include "models/project.h"
#include "timeline/timeline_look.h"
#include "timeline_state/timeline_days.h"
#include "timeline_state/timeline_rows.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

class QStackedWidget;

namespace ks::inline project {
class ProjectCubit;
struct ProjectDetailLoaded;
} // namespace ks::inline project
namespace ks::inline ui {
class LazyColumn;
class StartAutopilotButton;
} // namespace ks::inline ui

namespace ks::inline timeline {

// The Timeline tab: the open project's log entries by day, newest as the backend sends them,
// each with its time, type glyph, text, link or picture, source chips and tags. For a real
// project whose autopilot is idle it offers to start it. Only the entries in view exist as
// widgets, so a long timeline opens and scrolls as fast as a short one, and a refresh compares
// entries by id: only a new or changed entry gets a new row, the others keep theirs and what
// is in view stays where it is.
class TimelineTab : public QWidget {
    Q_OBJECT
public:
    enum class Body { Empty, List };

    TimelineTab(ProjectCubit* projects, const Project& project, bool dark, QWidget* parent = nullptr);

    Body body() const { return m_body; }
    bool offersAutopilot() const { return m_offer; }
    const std::vector<TimelineDay>& days() const { return m_rows.days(); }
    LazyColumn* list() const { return m_list; }
    QWidget* banner() const { return m_banner; }
    // The Start Autopilot button shown (banner or empty state), or null.
    StartAutopilotButton* startButton() const;

private:
    void follow();
    void render(const ProjectDetailLoaded& detail);
    void buildRows();
    QWidget* makeRow(int index, QWidget* parent) const;
    int estimateRow(int index, int width) const;

    QPointer<ProjectCubit> m_projects;
    QString m_projectId;
    bool m_real;
    bool m_dark;
    std::shared_ptr<const TimelineLook> m_look;
    TimelineRows m_rows;
    Body m_body = Body::Empty;
    bool m_offer = false;
    QStackedWidget* m_stack;
    QWidget* m_emptyPage;
    QPointer<StartAutopilotButton> m_emptyStart;
    QWidget* m_listPage;
    QPointer<QWidget> m_banner;
    LazyColumn* m_list;
};

} // namespace ks::inline timeline
