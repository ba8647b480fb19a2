/*
 * Builds two tab specifications and moves each into the given registry. A specification pairs
 * fixed data (id, order, label, icon, sub-header) with a create function, so registering builds no
 * board: a board comes into being when create is called, with the project id and add trigger of
 * the context passed then.
 */
#include "main/board_tabs.h"

#include "agents/agents_board.h"
#include "home/skill_detail_view.h"
#include "home/skill_editor.h"
#include "home/skills_board.h"
#include "home_state/skills_cubit.h"
#include "workspace/workspace_glyphs.h"
#include "workspace/workspace_tab_ids.h"
#include "workspace/workspace_tab_registry.h"

namespace ks::inline main {

void registerBoardTabs(WorkspaceTabRegistry& tabs,
                       std::function<void(const QString& agentName)> chatWithAgent) {
    WorkspaceTabSpec skills;
    skills.id = WorkspaceTabId::skills;
    // The id doubles as the order value, so renumbering WorkspaceTabId also moves the tabs.
    skills.order = skills.id;
    skills.label = QStringLiteral("Skills");
    skills.icon = wsGlyph::sparkle;
    skills.subHeader =
        WorkspaceTabSpec::SubHeader{wsGlyph::sparkle, QStringLiteral("Skills"), QStringLiteral("Skill")};
    skills.create = [](const WorkspaceTabContext& context, QWidget* parent) -> QWidget* {
        // The tab's own holder, made for the personal workspace and turned to the project by
        // its first load.
        auto* holder = new SkillsCubit(*context.deps.backend);
        auto* panel = new WorkspaceSkillsPanel(holder, context.addTrigger, parent);
        // The holder was made without a parent, so its lifetime is settled here, before the load
        // starts.
        ownHolder(panel, holder);
        holder->loadSkills(context.project.projectId);
        return panel;
    };
    tabs.add(std::move(skills));

    WorkspaceTabSpec agents;
    agents.id = WorkspaceTabId::agents;
    agents.order = agents.id;
    agents.label = QStringLiteral("Agents");
    agents.icon = wsGlyph::robot;
    agents.subHeader =
        WorkspaceTabSpec::SubHeader{wsGlyph::robot, QStringLiteral("Agents"), QStringLiteral("Agent")};
    agents.create = [chatWithAgent = std::move(chatWithAgent)](const WorkspaceTabContext& context,
                                                               QWidget* parent) -> QWidget* {
        auto* board = new AgentsBoard(context.deps.agents, context.deps.home, context.project.projectId,
                                      context.addTrigger, parent);
        // Connecting an empty std::function would throw once the signal fired. The board is also
        // the context object, so the connection ends with it.
        if (chatWithAgent)
            QObject::connect(board, &AgentsBoard::chatRequested, board, chatWithAgent);
        return board;
    };
    tabs.add(std::move(agents));
}

} // namespace ks::inline main
