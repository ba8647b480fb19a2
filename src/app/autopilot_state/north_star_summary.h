#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace ks::inline autopilot {

// The rows of the North Star summary, from the project's vision records as the vision holder
// holds them. Without data every row shows its empty case.
struct NorthStarSummary {
    bool hasData = false;
    QString visionStatement;
    bool hasScope = false;
    int inScope = 0;
    int outOfScope = 0;
    int openQuestions = 0;
    // The tech stack's category-to-choice map in its stored order.
    QList<QPair<QString, QString>> tech;
    int milestones = 0;
    int milestonesCompleted = 0;
    int milestonesFrozen = 0;

    static constexpr char kNotDefined[] = "Not defined yet";
    static constexpr char kNoMilestones[] = "None yet";

    // The header's second line.
    QString headerLine(bool expanded) const;
    QString visionText() const;
    QString scopeText() const;
    QString techText() const;
    QString milestoneText() const;
    // Completed over total; 0 without milestones.
    double milestoneFraction() const;
    // The spine freeze is offered while some milestone is not frozen yet.
    bool offersSpineFreeze() const;
    bool anyFrozen() const { return milestonesFrozen > 0; }
};

} // namespace ks::inline autopilot
