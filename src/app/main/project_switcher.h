#pragma once

#include "models/project.h"

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

namespace ks::inline project {
class ProjectCubit;
}
namespace ks::inline ui {
class KeyboardList;
}
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace ks::inline main {

// The panel that drops under the switcher chip: new project, search, home and the ranked
// list of projects. It lists what the holder had cached when it last rebuilt.
class ProjectSwitcherPanel : public QFrame {
    Q_OBJECT
public:
    // `templates`: whether "New from template…" is offered.
    ProjectSwitcherPanel(ProjectCubit* projects, bool dark, bool templates, QWidget* parent);

    QLineEdit* searchField() const { return m_search; }
    // The ids of the project rows as listed.
    QStringList listedIds() const;
    QLabel* emptyLine() const { return m_empty; }
    static constexpr int kMaxHeight = 460;
    void clickProject(const QString& projectId);
    void clickHome();
    void clickNewProject();
    void clickNewFromTemplate();
    // The "New from template…" row, when offered.
    QWidget* templateRow() const { return m_templateRow; }

Q_SIGNALS:
    void closed();
    // The user asked for a new project; the chip opens the form once the panel is gone.
    void newProjectRequested();
    // The user asked for a project from a template; the chip runs it once the panel is gone.
    void templateRequested();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void rebuildList();
    void fitHeight();
    int listHeight() const;

    QPointer<ProjectCubit> m_projects;
    bool m_dark;
    QLineEdit* m_search;
    QVBoxLayout* m_rows;
    QWidget* m_list;
    QWidget* m_scroll = nullptr;
    QLabel* m_empty = nullptr;
    QWidget* m_templateRow = nullptr;
    // Down from the search into the home row and the projects, Enter on one.
    KeyboardList* m_keys = nullptr;
};

// The chip in the title bar that names the open project and opens the switcher panel.
class ProjectSwitcher : public QWidget {
    Q_OBJECT
public:
    ProjectSwitcher(ProjectCubit* projects, bool dark, QWidget* parent = nullptr);

    // The projects the panel lists for a search text: the default project never, the
    // others whose name holds the text, most recently opened or changed first.
    static std::vector<Project> ranked(const std::vector<Project>& cached,
                                       const std::optional<Project>& defaultProject, const QString& search,
                                       const std::function<qint64(const QString&)>& lastOpened);
    // Opened last, else changed last, else created; 0 when nothing is known.
    static qint64 rankOf(const Project& project, qint64 lastOpened);
    // The first character of the trimmed name in upper case, "?" for a blank name.
    static QString avatarLetter(const QString& name);

    QString chipText() const;
    ProjectSwitcherPanel* panel() const { return m_panel; }
    void openPanel();
    // The create form of a new project, while it is shown.
    QWidget* createDialog() const { return m_create; }
    // Whether the backend lets this user start projects from templates (asked once, when the
    // chip is first shown).
    bool templatesAllowed() const { return m_templatesAllowed; }
    // Runs the template flow and opens the project it creates.
    QCoro::Task<void> startFromTemplate();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void render();
    void openCreate();
    QCoro::Task<void> askTemplates();

    QPointer<ProjectCubit> m_projects;
    bool m_dark;
    QLabel* m_mark;
    QLabel* m_label;
    QPointer<ProjectSwitcherPanel> m_panel;
    QPointer<QWidget> m_create;
    bool m_templatesAsked = false;
    bool m_templatesAllowed = false;
    bool m_templateRunning = false;
};

} // namespace ks::inline main
