#pragma once

#include <QPointer>
#include <QWidget>

class QToolButton;

namespace ks::inline project {
class ProjectCubit;
}

namespace ks::inline main {

class ProjectSwitcher;

// The home's part of the window's title bar: back to the project list (while a real project is
// open), the menu (open a file or a folder, clone a repository, the settings), the project
// switcher and the area that moves the window. Made anew when the theme turns dark or light.
class HomeTitleContent : public QWidget {
    Q_OBJECT
public:
    HomeTitleContent(ProjectCubit* projects, bool dark, QWidget* parent = nullptr);

    QToolButton* backButton() const { return m_back; }
    ProjectSwitcher* switcher() const { return m_switcher; }

Q_SIGNALS:
    void openFileRequested();
    void openFolderRequested();
    void cloneRequested();
    void settingsRequested();

private:
    QPointer<ProjectCubit> m_projects;
    QToolButton* m_back;
    ProjectSwitcher* m_switcher;
};

} // namespace ks::inline main
