#pragma once

#include "workspace/workspace_tab_spec.h"

#include <vector>

namespace ks::inline workspace {

// The one place where tab families plug into the workspace: each family's register call
// adds its tabs (and any holder the panel keeps for it); the panel builds its strip and
// contents from what is registered. Filled by the shell before the first window is made and
// read-only from then on.
class WorkspaceTabRegistry {
public:
    // A tab with an id already registered replaces the earlier one.
    void add(WorkspaceTabSpec spec);
    void addPanelHolder(PanelHolderSpec spec);
    void setTaskPlanMonitor(TaskPlanMonitorFactory factory) { m_taskPlanMonitor = std::move(factory); }

    const WorkspaceTabSpec* find(int id) const;
    // Every tab, in strip order.
    std::vector<const WorkspaceTabSpec*> tabs() const;
    const std::vector<PanelHolderSpec>& panelHolders() const { return m_panelHolders; }
    const TaskPlanMonitorFactory& taskPlanMonitor() const { return m_taskPlanMonitor; }

private:
    std::vector<WorkspaceTabSpec> m_tabs;
    std::vector<PanelHolderSpec> m_panelHolders;
    TaskPlanMonitorFactory m_taskPlanMonitor;
};

} // namespace ks::inline workspace
