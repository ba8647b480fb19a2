/*
 * Derives the texts, glyphs and colours that describe a task plan from its tasks, requirements and
 * status strings. The functions keep no changing state, so each result depends on the arguments
 * alone and has to be asked for again when the plan changes. Approval and coverage share one rule
 * for which tasks still count, and the coverage line first gathers the ids named by those tasks,
 * then tests each requirement against them. The status, priority, type and kind lookups compare
 * exact, case-sensitive strings and end in a fallback, so an unknown value still gets a result.
 */
#include "task_plans/task_plan_review.h"

#include "shared/icon_glyphs.h"
#include "theme/named_hue.h"
#include "workspace/context_drag.h"

namespace ks::inline task_plans::TaskPlanReview {

namespace {
constexpr char16_t kClock = IconGlyph::schedule;
constexpr char16_t kPlayCircle = IconGlyph::playCircleOutline;
constexpr char16_t kCheckOutline = IconGlyph::checkCircleOutline;
constexpr char16_t kCancelOutline = IconGlyph::cancel;
constexpr char16_t kSkipNext = IconGlyph::skipNext;
constexpr char16_t kCircle = IconGlyph::radioButtonUnchecked;
} // namespace

// Both approvedCount and coveredIds leave out tasks by this test, so a change here shifts the
// approval and the coverage figures together.
bool isRejected(const Task& task) {
    return task.status == QLatin1String("SUPERSEDED");
}

// The approved flag alone is not enough: a superseded task drops out even while its flag is set.
int approvedCount(const std::vector<Task>& tasks) {
    int count = 0;
    for (const Task& task : tasks)
        if (task.approved && !isRejected(task))
            ++count;
    return count;
}

// The total takes in superseded tasks: three tasks, one approved and one superseded, read "1 of 3
// approved".
QString approvalText(const std::vector<Task>& tasks) {
    return QStringLiteral("Review & approve — %1 of %2 approved").arg(approvedCount(tasks)).arg(tasks.size());
}

// Being a set, it holds an id once even when several tasks name it.
QSet<QString> coveredIds(const std::vector<Task>& tasks) {
    QSet<QString> covered;
    for (const Task& task : tasks)
        if (!isRejected(task))
            for (const QString& id : task.requirementIds)
                covered.insert(id);
    return covered;
}

// An "explain" requirement counts as covered even when no task names it.
bool isCovered(const Requirement& requirement, const QSet<QString>& covered) {
    return requirement.type == QLatin1String("explain") || covered.contains(requirement.id);
}

// With three requirements, one "explain", one named by a live task and one named just by a
// superseded task, plus one warning, this gives "3 requirements · 2 covered · 1 warning".
QString coverageText(const TaskPlan& plan, const std::vector<Task>& tasks) {
    const QSet<QString> covered = coveredIds(tasks);
    int count = 0;
    for (const Requirement& requirement : plan.requirements)
        if (isCovered(requirement, covered))
            ++count;
    // Zero takes the plural, as in "0 requirements".
    const auto counted = [](qsizetype n, const QString& one, const QString& many) {
        return QString::number(n) + QLatin1Char(' ') + (n == 1 ? one : many);
    };
    QString text = counted(qsizetype(plan.requirements.size()), QStringLiteral("requirement"),
                           QStringLiteral("requirements")) +
                   QStringLiteral(" · %1 covered").arg(count);
    if (!plan.planWarnings.isEmpty())
        text += QStringLiteral(" · ") +
                counted(plan.planWarnings.size(), QStringLiteral("warning"), QStringLiteral("warnings"));
    return text;
}

QString dragTitle(const QString& title) {
    return ContextDrag::cut(title, 40);
}

QString planStatusName(const QString& status) {
    struct Row {
        const char* status;
        const char* name;
    };
    static const Row rows[] = {{"PLANNING", "Planning"},
                               {"RUNNING", "Running"},
                               {"AWAITING_APPROVAL", "Waiting for your approval"},
                               {"DONE", "Done"},
                               {"FAILED", "Failed"}};
    for (const Row& row : rows) {
        if (status == QLatin1String(row.status))
            return QString::fromUtf8(row.name);
    }
    // A status missing from the table is shown as it came.
    return status;
}

char16_t taskStatusGlyph(const QString& status) {
    if (status == QLatin1String("PENDING"))
        return kClock;
    if (status == QLatin1String("RUNNING"))
        return kPlayCircle;
    if (status == QLatin1String("DONE"))
        return kCheckOutline;
    if (status == QLatin1String("FAILED"))
        return kCancelOutline;
    if (status == QLatin1String("SUPERSEDED"))
        return kSkipNext;
    return kCircle;
}

QColor taskStatusColor(const QString& status) {
    if (status == QLatin1String("RUNNING"))
        return hueColor(Hue::orange);
    if (status == QLatin1String("DONE"))
        return hueColor(Hue::green);
    if (status == QLatin1String("FAILED"))
        return hueColor(Hue::red);
    // PENDING and SUPERSEDED land here too, so their glyphs alone tell them apart.
    return hueColor(Hue::grey);
}

QColor priorityColor(const QString& priority) {
    if (priority == QLatin1String("HIGH"))
        return hueColor(Hue::red);
    if (priority == QLatin1String("MEDIUM"))
        return hueColor(Hue::orange);
    return hueColor(Hue::grey);
}

QColor requirementTypeColor(const QString& type) {
    if (type == QLatin1String("fix"))
        return hueColor(Hue::red);
    if (type == QLatin1String("feature"))
        return hueColor(Hue::blue);
    if (type == QLatin1String("refactor"))
        return hueColor(Hue::purple);
    return hueColor(Hue::grey);
}

QColor changeKindColor(const QString& kind) {
    if (kind == QLatin1String("new"))
        return hueColor(Hue::green);
    if (kind == QLatin1String("delete"))
        return hueColor(Hue::red);
    // The fallback is blue here, not the grey of the other colour lookups.
    return hueColor(Hue::blue);
}

} // namespace ks::inline task_plans::TaskPlanReview
