#pragma once

#include "shared/json.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

namespace ks::inline models {

// A plan of a project.
struct ProjectPlan {
    QString projectPlanId;
    QString title = QStringLiteral("(untitled)");
    std::optional<QString> description;
    QStringList objectives;
    std::optional<QString> definitionOfDone;
    QStringList acceptanceCriteria;
    QStringList dependsOn;
    QStringList files;
    QString status = QStringLiteral("draft");
    std::optional<QString> linkedTaskPlanId;
    std::optional<QString> priority;
    QStringList tags;
    std::optional<QString> milestoneId;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> updatedAt;

    static ProjectPlan fromJson(const Json& json);

    // Sort key of the plans view: HIGH 0, MEDIUM 1, LOW 2, anything else 3.
    int priorityOrder() const;
    // Plans that the plans view sets apart.
    bool isDeadState() const;
};

} // namespace ks::inline models
