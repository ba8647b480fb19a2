#pragma once

#include "models/progress_log.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <vector>

class QButtonGroup;
class QStackedWidget;

namespace ks::inline project {
class ProjectCubit;
}

namespace ks::inline timeline {

// The Notes tab: the user's own notes of the project (the notes board, made by its caller and
// taken over here) and, once agents have written notes into the project's log, those notes as
// read-only cards sorted by category.
class ProjectNotesTab : public QWidget {
    Q_OBJECT
public:
    // Without a board (null) its place holds an empty view.
    ProjectNotesTab(ProjectCubit* projects, const QString& projectId, QWidget* board, bool dark,
                    QWidget* parent = nullptr);

    // The labels of the tab bar; empty while there are no agent notes (the board alone).
    QStringList tabLabels() const;
    int currentIndex() const;
    void setCurrentIndex(int index);
    QWidget* board() const { return m_board; }
    // The note entries of a log list: those whose source type is "NOTE", in log order.
    static std::vector<ProgressLog> noteLogs(const std::vector<ProgressLog>& logs);

private:
    void follow();
    void render(const std::vector<ProgressLog>& notes);
    void addTab(const QString& label);

    QPointer<ProjectCubit> m_projects;
    QString m_projectId;
    bool m_dark;
    std::vector<ProgressLog> m_notes;
    bool m_rendered = false;
    QWidget* m_board;
    // The categories' row, and the tabs in it numbered in order.
    QWidget* m_bar;
    QButtonGroup* m_tabs;
    QWidget* m_divider;
    QStackedWidget* m_views;
};

} // namespace ks::inline timeline
