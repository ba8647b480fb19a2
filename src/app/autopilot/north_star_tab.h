#pragma once

#include "autopilot_state/north_star_summary.h"
#include "models/project.h"
#include "shared/not_null.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace ks::inline api {
class BackendSession;
}
namespace ks::inline project {
class ProjectCubit;
}
namespace ks::inline shared {
class CubitBase;
}

namespace ks::inline autopilot {

class AutopilotPanel;
class AutopilotV2Panel;

// What the North Star tab is made with.
struct NorthStarDeps {
    // The window's project holder: the classic autopilot reads its status and sends its
    // commands through it.
    NotNull<ProjectCubit> projects;
    // The user's access to the backend, which the second-generation autopilot reads with.
    NotNull<BackendSession> backend;
    Project project{};
    bool dark = false;
    // The project's vision holder, owned by the workspace panel; the tab follows it. Without
    // it the summary is drawn once, as `summary` gives it when the tab is made.
    MaybeNull<CubitBase> vision = nullptr;
    // The summary as the vision holder's state gives it now; without it every row shows its
    // empty case.
    std::function<NorthStarSummary()> summary{};
    // The vision panel filtered to one section ("vision", "scope", "tech", "milestones");
    // without it a row opens the section's title bar alone.
    std::function<QWidget*(const QString& section, QWidget* parent)> sectionView{};
    // The spine freeze action; `anyFrozen` tells whether some milestone is frozen already.
    // Without it none is offered.
    std::function<QWidget*(bool anyFrozen, QWidget* parent)> spineFreeze{};
};

// The Autopilot tab: the project's North Star (vision, scope, tech stack, milestones) as a
// collapsible summary whose rows open one section of the vision panel, the spine freeze, and
// the autopilot, second-generation or classic.
class NorthStarTab : public QWidget {
    Q_OBJECT
public:
    explicit NorthStarTab(NorthStarDeps deps, QWidget* parent = nullptr);

    bool isExpanded() const { return m_expanded; }
    bool isSecondGeneration() const { return m_v2; }
    std::optional<QString> openSection() const { return m_section; }

    void setExpanded(bool expanded);
    void setSecondGeneration(bool v2);
    void openSectionView(const QString& section);
    void closeSection();

    // ---- what it shows (for tests) ----------------------------------------------------------
    QString headerLine() const;
    // The four rows' summaries in order.
    QStringList rowTexts() const;
    bool showsSpineFreeze() const;
    QWidget* spineFreezeWidget() const { return m_spine; }
    QString modeDescription() const;
    QString sectionTitle() const;
    AutopilotPanel* classicPanel() const;
    AutopilotV2Panel* v2Panel() const;
    QPushButton* backButton() const { return m_back; }

    static QString sectionTitleFor(const QString& section);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildOverview();
    void renderSummary();
    void buildAutopilot();

    NorthStarDeps m_deps;
    bool m_expanded = true;
    bool m_v2 = true;
    std::optional<QString> m_section;
    QStackedWidget* m_pages;
    QWidget* m_overview;
    QLabel* m_headerLine = nullptr;
    QLabel* m_chevron = nullptr;
    QWidget* m_summaryCard = nullptr;
    QVBoxLayout* m_summaryRows = nullptr;
    QStringList m_rowTexts;
    QWidget* m_spineRow = nullptr;
    QWidget* m_spine = nullptr;
    QLabel* m_modeText = nullptr;
    QPushButton* m_v2Button = nullptr;
    QPushButton* m_classicButton = nullptr;
    QVBoxLayout* m_autopilotArea = nullptr;
    QPointer<QWidget> m_autopilot;
    QWidget* m_detail = nullptr;
    QLabel* m_detailTitle = nullptr;
    QPushButton* m_back = nullptr;
    QVBoxLayout* m_detailBody = nullptr;
};

} // namespace ks::inline autopilot
