#pragma once

#include "shared/json.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace ks::inline models {

// One requirement that a task plan was made from.
struct Requirement {
    QString id;
    QString text;
    QString type = QStringLiteral("feature"); // lower case

    static Requirement fromJson(const Json& json);
    bool operator==(const Requirement&) const = default;
};

// One planned change to a file.
struct TaskChange {
    std::optional<QString> file;
    std::optional<QString> symbol;
    QString kind = QStringLiteral("edit"); // lower case
    std::optional<QString> intent;
    std::optional<QString> why;
    std::optional<QString> beforeSlice;
    std::optional<bool> resolved;
    std::optional<QString> resolveNote;

    static TaskChange fromJson(const Json& json);
    bool operator==(const TaskChange&) const = default;
};

// One task of a task plan.
struct Task {
    QString taskId;
    QString title;
    std::optional<QString> description;
    QString priority = QStringLiteral("MEDIUM");
    QString status = QStringLiteral("PENDING");
    QStringList tools;
    std::optional<QString> result;
    std::optional<QString> failureReason;
    bool approved = false;
    QStringList requirementIds;
    std::vector<TaskChange> changes;
    std::optional<QString> specMarkdown;

    static Task fromJson(const Json& json);
    bool operator==(const Task&) const = default;

    bool isRunning() const { return status == QLatin1String("RUNNING"); }
    bool isDone() const { return status == QLatin1String("DONE"); }
    bool isFailed() const { return status == QLatin1String("FAILED"); }
    // A change explicitly marked unresolved; an undecided one does not count.
    bool hasUnresolvedChange() const;
};

// An execution plan of tasks made from a request.
struct TaskPlan {
    QString taskPlanId;
    std::optional<QString> request;
    QString status = QStringLiteral("PLANNING");
    std::optional<QString> failureReason;
    std::vector<Requirement> requirements;
    QStringList planWarnings;

    static TaskPlan fromJson(const Json& json);
    bool operator==(const TaskPlan&) const = default;

    bool isRunning() const {
        return status == QLatin1String("RUNNING") || status == QLatin1String("PLANNING");
    }
    bool isDone() const { return status == QLatin1String("DONE"); }
    bool isFailed() const { return status == QLatin1String("FAILED"); }
    // A plan that will not change any more: done, failed, or ended by the user or the backend.
    bool isFinal() const;
};

} // namespace ks::inline models
