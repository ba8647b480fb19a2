#pragma once

#include "models/progress_log.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <vector>

class QStackedWidget;

namespace ks::inline project {
class ProjectCubit;
}
namespace ks::inline shared {
class ObservableBase;
}
namespace ks::inline ui {
class ScrollingStrip;
class StripTab;
}

namespace ks::inline timeline {

// The Notes tab: the user's own notes of the project (the notes board, made by its caller and
// taken over here) and, once agents have written notes into the project's log, those notes as
// read-only cards sorted by category, chosen in a tab bar above them.
class ProjectNotesTab : public QWidget {
    Q_OBJECT
public:
    // Without a board (null) its place holds an empty view. `addTrigger` (the workspace's "+
    // Note", may be null) is the board's too: the board comes in front when it fires.
    ProjectNotesTab(ProjectCubit* projects, const QString& projectId, QWidget* board,
                    ObservableBase* addTrigger, bool dark, QWidget* parent = nullptr);

    // The labels of the tab bar; empty while there are no agent notes (the board alone).
    QStringList tabLabels() const;
    int currentIndex() const { return m_current; }
    void setCurrentIndex(int index);
    QWidget* board() const { return m_board; }
    // The note entries of a log list: those whose source type is "NOTE", in log order.
    static std::vector<ProgressLog> noteLogs(const std::vector<ProgressLog>& logs);

private:
    void follow();
    void render(const std::vector<ProgressLog>& notes);
    // Shows `notes` in the view at `index`, kept as it is when it shows them already.
    void placeView(int index, const std::vector<ProgressLog>& notes);
    void stepTab(int direction);

    QPointer<ProjectCubit> m_projects;
    QString m_projectId;
    bool m_dark;
    std::vector<ProgressLog> m_notes;
    bool m_rendered = false;
    QWidget* m_board;
    // The categories' bar, and its tabs in order; the selected one is the only stop of the
    // keyboard's Tab in the bar, as in a tab bar.
    ScrollingStrip* m_bar;
    std::vector<StripTab*> m_tabs;
    int m_current = -1;
    QWidget* m_divider;
    // The views, one per tab: the board, then the lists, each with the notes it shows.
    QStackedWidget* m_views;
    std::vector<std::vector<ProgressLog>> m_viewNotes;
};

} // namespace ks::inline timeline
