#pragma once

#include "shared/json.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace ks::inline models {

// An open task of a project.
struct ProjectTask {
    QString id;
    QString text;
    QString priority = QStringLiteral("MEDIUM");

    static ProjectTask fromJson(const Json& json);
    Json toJson() const;
};

// A key decision; the date stays the backend's text.
struct ProjectDecision {
    QString date;
    QString decision;

    static ProjectDecision fromJson(const Json& json);
};

// One code repository of a project.
struct CodeRepo {
    QString repoId;
    QString name;
    std::optional<QString> displayName;
    std::optional<QString> description;
    Json techStack = Json::object();
    bool isDefault = false;
    std::optional<QString> sandboxPath;

    static CodeRepo fromJson(const Json& json);
    Json toJson() const;
};

// A user's project as the backend sends it.
struct Project {
    static constexpr char kDefaultId[] = "__default__";

    QString projectId;
    QString userId;
    QString name = QStringLiteral("(unnamed)");
    std::optional<QString> description;
    QStringList goals;
    QString status = QStringLiteral("active");
    std::vector<ProjectTask> openTasks;
    std::vector<ProjectDecision> keyDecisions;
    bool isDefault = false;
    std::vector<CodeRepo> codeRepos;
    std::optional<QString> sandboxWorkspacePath;
    std::optional<QString> hostProjectPath;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> updatedAt;

    static Project fromJson(const Json& json);
};

} // namespace ks::inline models
