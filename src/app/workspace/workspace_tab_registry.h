#pragma once

#include "workspace/workspace_screens.h"
#include "workspace/workspace_tab_spec.h"

#include <vector>

namespace ks::inline workspace {

// The one place where tab families plug into the workspace: each family's register call
// adds its tabs (and any holder, part or poll the panel keeps for it); the panel builds its strip
// and contents from what is registered. Filled by the shell before the first window is made and
// read-only from then on.
class WorkspaceTabRegistry {
public:
    // A tab with an id already registered replaces the earlier one.
    void add(WorkspaceTabSpec spec);
    void addPanelHolder(PanelHolderSpec spec);
    void addPanelPart(PanelPartFactory factory) { m_panelParts.push_back(std::move(factory)); }
    // The first one also adds the open project's poll (ProjectPoll) as a part of every panel.
    void addProjectPoll(ProjectPollSpec spec);
    // The other areas' screens the panel shows around its tabs, as the shell makes them.
    void setScreens(WorkspaceScreens screens) { m_screens = std::move(screens); }

    const WorkspaceTabSpec* find(int id) const;
    // Every tab, in strip order.
    std::vector<const WorkspaceTabSpec*> tabs() const;
    const std::vector<PanelHolderSpec>& panelHolders() const { return m_panelHolders; }
    const std::vector<PanelPartFactory>& panelParts() const { return m_panelParts; }
    const std::vector<ProjectPollSpec>& projectPolls() const { return m_projectPolls; }
    // The tab that a workspace search hit of `type` selects (WorkspaceTabSpec::searchHits), or
    // null.
    const WorkspaceTabSpec* tabForSearchHit(const QString& type) const;
    const WorkspaceScreens& screens() const { return m_screens; }

private:
    std::vector<WorkspaceTabSpec> m_tabs;
    std::vector<PanelHolderSpec> m_panelHolders;
    std::vector<PanelPartFactory> m_panelParts;
    std::vector<ProjectPollSpec> m_projectPolls;
    WorkspaceScreens m_screens;
};

} // namespace ks::inline workspace
