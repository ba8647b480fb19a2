/*
 * Stores what the tab families register and answers the panel's lookups from it. Tabs and holders
 * are replaced by id or key, and tabs() gives the strip order that search hits are matched in.
 */
#include "workspace/workspace_tab_registry.h"

#include "workspace/project_poll.h"

#include <algorithm>

namespace ks::inline workspace {

void WorkspaceTabRegistry::add(WorkspaceTabSpec spec) {
    // Replacing in place keeps the earlier tab's position, which decides ties in tabs().
    auto it = std::find_if(m_tabs.begin(), m_tabs.end(), [&](const auto& t) { return t.id == spec.id; });
    if (it != m_tabs.end())
        *it = std::move(spec);
    else
        m_tabs.push_back(std::move(spec));
}

void WorkspaceTabRegistry::addPanelHolder(PanelHolderSpec spec) {
    auto it = std::find_if(m_panelHolders.begin(), m_panelHolders.end(),
                           [&](const auto& h) { return h.key == spec.key; });
    if (it != m_panelHolders.end())
        *it = std::move(spec);
    else
        m_panelHolders.push_back(std::move(spec));
}

void WorkspaceTabRegistry::addProjectPoll(ProjectPollSpec spec) {
    // The list is empty only at the first call, so one poll part serves all the specs.
    if (m_projectPolls.empty())
        addPanelPart([](ProjectWorkspacePanel& panel) -> QObject* { return new ProjectPoll(panel); });
    m_projectPolls.push_back(std::move(spec));
}

const WorkspaceTabSpec* WorkspaceTabRegistry::tabForSearchHit(const QString& type) const {
    for (const WorkspaceTabSpec* spec : tabs()) {
        if (spec->searchHits.contains(type))
            return spec;
    }
    return nullptr;
}

const WorkspaceTabSpec* WorkspaceTabRegistry::find(int id) const {
    for (const WorkspaceTabSpec& t : m_tabs) {
        if (t.id == id)
            return &t;
    }
    return nullptr;
}

// The pointers lead into m_tabs, so a later add() may leave them dangling.
std::vector<const WorkspaceTabSpec*> WorkspaceTabRegistry::tabs() const {
    std::vector<const WorkspaceTabSpec*> out;
    out.reserve(m_tabs.size());
    for (const WorkspaceTabSpec& t : m_tabs)
        out.push_back(&t);
    // Stable, so equal orders keep registration order: A 2, B 1, C 1 gives B, C, A.
    std::stable_sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->order < b->order; });
    return out;
}

} // namespace ks::inline workspace
