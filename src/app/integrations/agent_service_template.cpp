/*
 * Offers project templates and leads the user from a choice to a created project.
 * startProjectFromTemplate() runs as one coroutine: the gallery yields a template, the spec dialog
 * yields the name, package and port for it, and ProjectApi then creates the project. Cancelling
 * either dialog, or losing the calling widget while one is open, ends the flow with no project.
 * canUseAgentServiceTemplates() is a separate question to the backend that the flow itself does
 * not ask.
 */
#include "integrations/agent_service_template.h"

#include "api/project_api.h"
#include "integrations/template_gallery_dialog.h"
#include "integrations/template_spec_dialog.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/icon_glyphs.h"
#include "shared/shown_error.h"
#include "ui/snack.h"

#include <QPointer>
#include <QWidget>

namespace ks::inline integrations {

namespace {
constexpr char16_t kSparkle = IconGlyph::autoAwesome;
constexpr int kTemplateSnackMs = 6000;
} // namespace

const std::vector<AgentServiceTemplateInfo>& agentServiceTemplates() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::vector<AgentServiceTemplateInfo> templates = {
        {QStringLiteral("ks-agent-core-service"), QStringLiteral("Agentic service (ks-agent-core)"),
         QStringLiteral("Ready-to-run Spring Boot service with agents wired up"),
         QStringLiteral(
             "Scaffolds a bootable ks-agent-core service: pom, application.yml, config, seed agent and a "
             "chat endpoint. Open the project afterwards and ask the code-agent to add tools and agents — "
             "it uses the ks-add-* skills."),
         kSparkle, 8090, QStringLiteral("e.g. com.acme.newsagent")},
    };
    return templates;
}

QCoro::Task<bool> canUseAgentServiceTemplates(ProjectApi& api) {
    try {
        const Json answer = co_await api.canCreateAgentServiceTemplate();
        auto it = answer.find("canCreate");
        // A missing or non-boolean answer counts as no: the string "true" stops at is_boolean(),
        // before get<bool>() could throw on it.
        co_return it != answer.end() && it->is_boolean() && it->get<bool>();
    } catch (const std::exception& e) {
        DebugLog::line(QStringLiteral("agent-service-template: gate check failed, hiding entry: ") +
                       errorText(e));
        co_return false;
    }
}

QCoro::Task<std::optional<Project>> startProjectFromTemplate(QWidget* context, ProjectApi& api) {
    QPointer<QWidget> view(context);
    const std::optional<AgentServiceTemplateInfo> chosen = co_await TemplateGalleryDialog::ask(context);
    if (!chosen || !view)
        co_return std::nullopt;
    const std::optional<AgentServiceTemplateAnswers> answers =
        co_await TemplateSpecDialog::ask(*chosen, view);
    if (!answers || !view)
        co_return std::nullopt;
    const std::optional<qint64> port = answers->port;
    try {
        Project project = co_await api.createAgentServiceTemplate(answers->name, answers->package, port);
        // The project exists by now, so it is returned even if the widget has gone; only the
        // message is skipped.
        if (view)
            Snack::show(
                view,
                QStringLiteral("Created \"%1\" from %2. Open it and ask the code-agent to add tools/agents.")
                    .arg(project.name, chosen->title),
                kTemplateSnackMs);
        co_return project;
    } catch (const std::exception& e) {
        if (view)
            Snack::show(view, QStringLiteral("Create failed: ") + shownErrorText(e), kTemplateSnackMs, true);
        co_return std::nullopt;
    }
}

} // namespace ks::inline integrations
