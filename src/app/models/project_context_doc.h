/*
 * Declares the value types of a project's context document: small summaries and the document that
 * holds them in lists. Each type reads itself from JSON and writes itself back, and the document
 * calls on its summaries for both. The members are plain values, so copies are independent and
 * equality compares them one by one. The member order of the summaries is part of how they work,
 * because their readers fill them by position.
 */
#pragma once

#include "shared/json.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace ks::inline models {

// The summaries of the backend's compact context document of one project.

struct MilestoneSummary {
    QString milestoneId;
    // Unset means the key is left out on writing; an empty text is a value and is written.
    std::optional<QString> title;
    std::optional<QString> status;
    std::optional<QString> priority;
    // Starts at 0 so that a default-made summary has defined counts; toJson writes both without a
    // condition.
    qint64 checklistDone = 0;
    qint64 checklistTotal = 0;

    static MilestoneSummary fromJson(const Json& json);
    Json toJson() const;
    bool operator==(const MilestoneSummary&) const = default;
};

// The id and the objectives are written in every case, title and status only when set.
struct PlanSummary {
    QString planId;
    std::optional<QString> title;
    std::optional<QString> status;
    QStringList objectives;

    static PlanSummary fromJson(const Json& json);
    Json toJson() const;
    bool operator==(const PlanSummary&) const = default;
};

// All three are optional, so even the id may be missing; check it before using it to look up a
// task.
struct TaskSummary {
    std::optional<QString> taskId;
    std::optional<QString> text;
    std::optional<QString> priority;

    static TaskSummary fromJson(const Json& json);
    Json toJson() const;
    bool operator==(const TaskSummary&) const = default;
};

struct DecisionSummary {
    // Text as received, not a parsed date, so it cannot be relied on for sorting or date
    // arithmetic.
    std::optional<QString> date;
    std::optional<QString> decision;

    static DecisionSummary fromJson(const Json& json);
    Json toJson() const;
    bool operator==(const DecisionSummary&) const = default;
};

struct LogEntry {
    std::optional<QString> logId;
    std::optional<QString> content;
    std::optional<QString> type;
    std::optional<QDateTime> createdAt; // read only; never written

    static LogEntry fromJson(const Json& json);
    Json toJson() const;
    // Includes createdAt, although toJson does not write it.
    bool operator==(const LogEntry&) const = default;
};

// The backend's compact context document of one project; its JSON form is also the
// body of the exported "project.json".
struct ProjectContextDoc {
    // The one scalar here that is not optional; it is written even when empty.
    QString projectId;
    std::optional<QString> name;
    std::optional<QString> status;
    std::optional<QString> description;
    QStringList goals;
    std::vector<PlanSummary> activePlans;
    std::vector<TaskSummary> openTasks;
    std::vector<DecisionSummary> recentDecisions;
    std::vector<LogEntry> recentLogs;
    QStringList recentNoteTitles;
    std::optional<QString> sandboxWorkspacePath;
    std::optional<QString> contextText;
    std::optional<QString> visionSummary;
    std::optional<QString> milestoneProgress;
    std::vector<MilestoneSummary> milestones;
    QStringList scopeInSummary;
    QStringList scopeOutSummary;

    static ProjectContextDoc fromJson(const Json& json);
    // Lists and the project id always; optional texts only when set.
    Json toJson() const;
    // Lists are compared in order, so the same goals in another order make two documents unequal.
    bool operator==(const ProjectContextDoc&) const = default;
};

} // namespace ks::inline models
