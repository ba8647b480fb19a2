#pragma once

#include "models/project.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>
#include <vector>

class QWidget;

namespace ks::inline api {
class ProjectApi;
}

namespace ks::inline integrations {

// A template a new project can start from: the backend scaffolds a runnable agent service
// into it, which the code agent extends later.
struct AgentServiceTemplateInfo {
    QString id;
    QString title;
    QString subtitle;
    QString description;
    char16_t icon = 0;
    qint64 port = 0;
    QString packageHint;
};

// What the spec dialog answers.
struct AgentServiceTemplateAnswers {
    QString name;
    std::optional<QString> package;
    qint64 port = 0;
};

// The templates the application offers, in the order shown.
const std::vector<AgentServiceTemplateInfo>& agentServiceTemplates();

// Whether the backend lets this user create projects from templates. Fails closed: any error
// hides the entry, with one log line.
QCoro::Task<bool> canUseAgentServiceTemplates(ProjectApi& api);

// Gallery, then the template's questions, then the creation. The new project, or none when
// the user cancelled or the creation failed (said in a snack bar over `context`).
QCoro::Task<std::optional<Project>> startProjectFromTemplate(QWidget* context, ProjectApi& api);

} // namespace ks::inline integrations
