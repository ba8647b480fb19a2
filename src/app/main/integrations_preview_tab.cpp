/*
 * Builds the integrations section for the project of a workspace tab, and registers a tab that
 * shows it. The tab's factory runs for each tab made, calls the section builder with that tab's
 * context, and puts the result in a scrolling page. The section gets the chat's session as a
 * function, so it reads the current one whenever it asks.
 */
#include "main/integrations_preview_tab.h"

#include "api/backend_session.h"
#include "chat/chat_cubit.h"
#include "chat/chat_state.h"
#include "integrations/integrations_settings_section.h"
#include "workspace/workspace_tab_registry.h"

#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ks::inline main {

namespace {
constexpr int kPreviewTabId = 15;
constexpr char16_t kPuzzle = 0xe87b; // extension
} // namespace

QWidget* integrationsSectionFor(const WorkspaceTabContext& context, QWidget* parent) {
    if (!context.deps.backend || context.isDefaultProject())
        return nullptr;
    // Held weakly because the function below can be called after the chat is gone; it then answers
    // with no session.
    QPointer<ChatCubit> chat = context.deps.chat;
    auto sessionOf = [chat]() -> std::optional<QString> {
        if (!chat)
            return std::nullopt;
        return std::get<SimpleChatState>(chat->state()).repository->sessionId;
    };
    return IntegrationsSettingsSection::create(*context.deps.backend, context.project.projectId, context.dark,
                                               sessionOf, parent);
}

void registerIntegrationsPreview(WorkspaceTabRegistry& tabs) {
    WorkspaceTabSpec spec;
    spec.id = kPreviewTabId;
    spec.order = 13;
    spec.label = QStringLiteral("Integrations");
    spec.icon = kPuzzle;
    spec.entry = WorkspaceTabSpec::Entry::RealProjects;
    spec.create = [](const WorkspaceTabContext& context, QWidget* parent) -> QWidget* {
        auto* scroll = new QScrollArea(parent);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto* page = new QWidget(scroll);
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(24, 20, 24, 20);
        // Without a backend, or for the default project, there is no section and the page stays
        // blank.
        if (QWidget* section = integrationsSectionFor(context, page))
            column->addWidget(section);
        // Takes the spare height, so a short section stays at the top.
        column->addStretch(1);
        scroll->setWidget(page);
        return scroll;
    };
    tabs.add(std::move(spec));
}

} // namespace ks::inline main
