#include "main/project_integrations.h"

#include "api/backend_session.h"
#include "chat_state/chat_cubit.h"
#include "chat_state/chat_repository.h"
#include "integrations/integrations_settings_section.h"
#include "workspace/workspace_tab_registry.h"

#include <QPointer>
#include <memory>
#include <optional>

namespace ks::inline main {

QWidget* integrationsSectionFor(const WorkspaceTabContext& context, QWidget* parent) {
    if (!context.deps.backend || context.isDefaultProject())
        return nullptr;
    // Read when a tool server is registered, not now: the chat may start or switch its
    // session while the tab stays open.
    QPointer<ChatCubit> chat = context.deps.chat;
    auto sessionOf = [chat]() -> std::optional<QString> {
        if (!chat)
            return std::nullopt;
        const std::shared_ptr<ChatRepository> repository = chat->getStateRepo();
        return repository ? repository->sessionId : std::nullopt;
    };
    return IntegrationsSettingsSection::create(*context.deps.backend, context.project.projectId, context.dark,
                                               sessionOf, parent);
}

} // namespace ks::inline main
