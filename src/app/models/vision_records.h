#pragma once

#include "shared/insertion_ordered_map.h"
#include "shared/json.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace ks::inline models {

// The planner's records of a project: its vision, scope, tech stack, milestones and
// brainstorm history. Unlike most wire records they are read strictly: an absent text stays
// none, and a value of the wrong type (a date as text, a whole number with a fraction, a
// single text where a list belongs) throws FormatException and fails the whole record, so
// that a caller never takes a malformed answer for an empty one.

// The vision statement and its goals.
struct ProjectVision {
    std::optional<QString> visionStatement;
    std::optional<QString> problemStatement;
    QStringList targetUsers;
    QStringList successMetrics;
    QStringList constraints;
    QStringList assumptions;

    static ProjectVision fromJson(const Json& json);
    // "visionStatement" and "problemStatement" only when present; the four lists always.
    Json toJson() const;
};

// One entry of a scope list.
struct ScopeItem {
    std::optional<QString> id;
    std::optional<QString> description;
    std::optional<QString> category;

    static ScopeItem fromJson(const Json& json);
    // "id", "description", "category" in that order, each left out when none.
    Json toJson() const;
};

struct ProjectScope {
    std::vector<ScopeItem> inScope;
    std::vector<ScopeItem> outOfScope;
    QStringList boundaries;
    QStringList openQuestions;

    static ProjectScope fromJson(const Json& json);
    // All four keys, always, empty lists included.
    Json toJson() const;
};

// Category → choice, in the order of the stored document.
using TechChoices = InsertionOrderedMap<QString, QString>;

struct ProjectTechStack {
    TechChoices choices;
    std::optional<QString> summary;
    bool isFrozen = false;

    // The stack is written as a "techStack" object and read back as "techStackJson" text;
    // a text that does not decode to an object gives no choices but a readable record.
    static ProjectTechStack fromJson(const Json& json);
};

// One step of a milestone.
struct ChecklistItem {
    std::optional<QString> id;
    std::optional<QString> text;
    bool done = false;
    std::optional<QDateTime> completedAt;

    static ChecklistItem fromJson(const Json& json);
    // "id" and "text" when present, "done" always; the completion time is the backend's.
    Json toJson() const;
    ChecklistItem copyWithDone(bool value) const;
};

// One milestone of the project's spine.
struct ProjectMilestone {
    QString milestoneId; // empty when the record has none
    std::optional<QString> projectId;
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QString> status; // "completed", "in-progress", "overdue" or any other text
    std::optional<QString> priority;
    std::optional<QDateTime> targetDate;
    std::optional<QDateTime> completedAt;
    std::vector<ChecklistItem> checklistItems;
    std::optional<QDateTime> updatedAt;
    std::optional<QDateTime> createdAt;
    std::optional<qint64> weight;
    std::optional<QDateTime> frozenAt; // set once the spine holding it was approved
    QStringList acceptanceCriteria;
    QStringList dependsOn;
    std::optional<qint64> sortOrder;

    static ProjectMilestone fromJson(const Json& json);
    ProjectMilestone copyWith(std::vector<ChecklistItem> checklist) const;
};

// One entry of the brainstorm history.
struct BrainstormSession {
    QString brainstormId; // empty when the record has none
    std::optional<QString> topic;
    std::optional<QString> summary;
    std::optional<QDateTime> createdAt;

    static BrainstormSession fromJson(const Json& json);
};

} // namespace ks::inline models
