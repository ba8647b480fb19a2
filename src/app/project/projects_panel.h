#pragma once

#include "models/project.h"
#include "project_state/project_state.h"
#include "shared/not_null.h"
#include "ui/ws_ai_create_panel.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <vector>

namespace ks::inline shared {
class ObservableBase;
} // namespace ks::inline shared
class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
namespace ks::inline ui {
class WsAiCreatePanel;
}

namespace ks::inline project {

class ProjectCubit;

// Lets the user pick which projects of other local users to claim. Answers the ids in the
// order in which they were ticked.
class ProjectsClaimDialog : public QDialog {
    Q_OBJECT
public:
    ProjectsClaimDialog(std::vector<Project> projects, QWidget* parent);

    QStringList chosen() const { return m_chosen; }
    QCheckBox* checkBoxFor(const QString& projectId) const;
    QPushButton* claimButton() const { return m_claim; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    void toggle(const QString& projectId, bool on);

    QStringList m_chosen;
    QPushButton* m_claim;
    QPushButton* m_cancel;
};

// The user's projects (the default one apart) as a grid of coloured tiles; a tap opens the
// project. It also holds the describe-to-create form and the claim of projects that other
// local users of this machine created.
class ProjectsPanel : public QWidget {
    Q_OBJECT
public:
    // Without the holder the panel stays empty; without `addTrigger` (the workspace's "+")
    // nothing outside the panel opens its describe-to-create form.
    ProjectsPanel(MaybeNull<ProjectCubit> projects, bool dark, MaybeNull<ObservableBase> addTrigger,
                  QWidget* parent = nullptr);

    // One column per 240 pixels, at least one.
    static int columnCountFor(int width);
    // The projects a state offers, without the default project, and the one to highlight.
    struct Offer {
        bool spinner = false;
        std::optional<QString> error;
        std::vector<Project> projects;
        std::optional<QString> highlighted;
        bool veil = false;
    };
    static Offer offerFor(const ProjectState& state, const std::vector<Project>& cached,
                          const std::optional<Project>& defaultProject);

    bool isCreating() const { return m_create != nullptr; }
    bool isClaimBusy() const { return m_claimBusy; }
    QCoro::Task<void> claimProjects();

    // Test accessor.
    WsAiCreatePanel* createPanel() const { return m_create; }
    QToolButton* claimButton() const { return m_claimButton; }
    QWidget* veil() const { return m_veil; }
    // The tiles as laid out: one list of project ids per column.
    std::vector<QStringList> columns() const { return m_columnIds; }
    QWidget* tileFor(const QString& projectId) const;
    QLabel* emptyLabel() const { return m_emptyTitle; }
    QLabel* errorLabel() const { return m_errorText; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void openCreate();
    void closeCreate();
    void render();
    void layoutGrid();
    void setClaimBusy(bool busy);

    QPointer<ProjectCubit> m_projects;
    bool m_dark;
    QPointer<ObservableBase> m_trigger;
    QPointer<WsAiCreatePanel> m_create;
    QStackedWidget* m_pages;
    QWidget* m_listArea;
    QStackedWidget* m_bodies;
    QWidget* m_spinner;
    QWidget* m_errorPage;
    QLabel* m_errorText;
    QWidget* m_emptyPage;
    QLabel* m_emptyTitle;
    QScrollArea* m_scroll;
    QWidget* m_grid = nullptr;
    QWidget* m_veil;
    QToolButton* m_claimButton;
    bool m_claimBusy = false;
    Offer m_offer;
    int m_columns = 0;
    std::vector<QStringList> m_columnIds;
};

} // namespace ks::inline project
