#pragma once

#include "models/project_plan.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace ks::inline plans {

// One part of the plans board, top to bottom: a section's heading, a milestone's header, a
// grid of cards, the fold of dead plans, or a gap.
struct PlanBoardPart {
    enum class Kind { Proposals, Plans, Unassigned, Milestone, Grid, Fold, Gap };
    Kind kind = Kind::Gap;
    QString milestone;              // Milestone
    int archived = 0;               // Milestone: its dead plans
    std::vector<ProjectPlan> plans; // Grid, Fold
    int startIndex = 0;             // Grid: its cards are numbered from startIndex + 1
    // What the part stands for on the board ("proposals", "grid:milestone:M1", "fold:"…), one
    // key per part: a refresh keeps the part shown under the same key and changes only what
    // differs in it.
    QString key;

    // What the part shows, but for a grid's cards (which change in place): two boards of the
    // same shapes differ only by cards.
    QString shape() const;
};

// How the board lays out plans: proposals apart, live plans by priority, dead plans folded
// away; by milestone (in order of first appearance) when any plan has one.
namespace PlanBoard {
bool isProposal(const ProjectPlan& plan);
// Ascending priority rank; plans of equal rank keep the backend's order.
std::vector<ProjectPlan> byRank(std::vector<ProjectPlan> plans);
// Everything a card shows of the plan, as one text: a card is kept while it stays the same.
QString signatureOf(const ProjectPlan& plan);
// The plans of one status, or all.
std::vector<ProjectPlan> filtered(const std::vector<ProjectPlan>& plans,
                                  const std::optional<QString>& status);
std::vector<PlanBoardPart> layout(const std::vector<ProjectPlan>& plans);
} // namespace PlanBoard

} // namespace ks::inline plans
