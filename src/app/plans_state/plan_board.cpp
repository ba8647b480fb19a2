/*
 * Turns a list of plans into the ordered parts of the board. layout() chooses between a flat
 * arrangement and one by milestone; both split the plans into groups, rank them through byRank()
 * and append headings, grids and folds to one output list. Card numbers run on from grid to grid,
 * while folded plans take none. Keys, shapes and signatures are plain texts a caller can compare
 * to find out what changed between two layouts. Nothing here keeps state between calls.
 */
#include "plans_state/plan_board.h"

#include <algorithm>

namespace ks::inline plans {

namespace {

PlanBoardPart part(PlanBoardPart::Kind kind, QString key) {
    PlanBoardPart p;
    p.kind = kind;
    p.key = std::move(key);
    return p;
}

// The prefix keeps a grid's key apart from that of its heading: section "plans" has the heading
// "plans" and the grid "grid:plans".
PlanBoardPart grid(std::vector<ProjectPlan> plans, int startIndex, const QString& section) {
    PlanBoardPart p = part(PlanBoardPart::Kind::Grid, QStringLiteral("grid:") + section);
    p.plans = std::move(plans);
    p.startIndex = startIndex;
    return p;
}

PlanBoardPart fold(std::vector<ProjectPlan> plans, const QString& section) {
    PlanBoardPart p = part(PlanBoardPart::Kind::Fold, QStringLiteral("fold:") + section);
    p.plans = std::move(plans);
    return p;
}

const QString kProposalsKey = QStringLiteral("proposals");
const QString kPlansKey = QStringLiteral("plans");
const QString kUnassignedKey = QStringLiteral("unassigned");
// The fold of the dead plans outside any milestone.
const QString kLooseKey;

// Puts each plan in exactly one list, testing for a proposal first. Two proposals, three live
// plans and one dead one give: proposals heading, grid from 0, gap, plans heading, grid from 2
// (cards 3 to 5), fold.
void flat(const std::vector<ProjectPlan>& plans, std::vector<PlanBoardPart>& out) {
    std::vector<ProjectPlan> proposals, live, dead;
    for (const ProjectPlan& p : plans) {
        if (PlanBoard::isProposal(p))
            proposals.push_back(p);
        else if (p.isDeadState())
            dead.push_back(p);
        else
            live.push_back(p);
    }
    proposals = PlanBoard::byRank(std::move(proposals));
    live = PlanBoard::byRank(std::move(live));
    dead = PlanBoard::byRank(std::move(dead));
    // Counted before the list is moved into its grid, because the live cards continue the
    // numbering from here.
    const int proposed = int(proposals.size());
    if (!proposals.empty()) {
        out.push_back(part(PlanBoardPart::Kind::Proposals, kProposalsKey));
        out.push_back(grid(std::move(proposals), 0, kProposalsKey));
        // The plans heading only serves to separate live plans from proposals; without proposals
        // the live grid stands alone.
        if (!live.empty()) {
            out.push_back(part(PlanBoardPart::Kind::Gap, QStringLiteral("gap:") + kProposalsKey));
            out.push_back(part(PlanBoardPart::Kind::Plans, kPlansKey));
        }
    }
    if (!live.empty())
        out.push_back(grid(std::move(live), proposed, kPlansKey));
    if (!dead.empty())
        out.push_back(fold(std::move(dead), kLooseKey));
}

// Expects at least one plan with a milestone, as layout() checks. The order is loose proposals,
// the milestones, loose live plans, loose dead plans. With two loose proposals, three live plans
// in M1 and one loose live plan, the grids start at 0, 2 and 5.
void byMilestone(const std::vector<ProjectPlan>& plans, std::vector<PlanBoardPart>& out) {
    // Milestones in order of first appearance; plans without one are handled apart.
    QStringList milestones;
    for (const ProjectPlan& p : plans)
        if (p.milestoneId && !milestones.contains(*p.milestoneId))
            milestones << *p.milestoneId;
    int running = 0;
    std::vector<ProjectPlan> looseProposals, looseLive, looseDead;
    for (const ProjectPlan& p : plans) {
        if (p.milestoneId)
            continue;
        if (PlanBoard::isProposal(p))
            looseProposals.push_back(p);
        else if (p.isDeadState())
            looseDead.push_back(p);
        else
            looseLive.push_back(p);
    }
    looseProposals = PlanBoard::byRank(std::move(looseProposals));
    if (!looseProposals.empty()) {
        running = int(looseProposals.size());
        out.push_back(part(PlanBoardPart::Kind::Proposals, kProposalsKey));
        out.push_back(grid(std::move(looseProposals), 0, kProposalsKey));
        // Needs no check for what follows, since at least one milestone section does.
        out.push_back(part(PlanBoardPart::Kind::Gap, QStringLiteral("gap:") + kProposalsKey));
    }
    for (const QString& milestone : milestones) {
        std::vector<ProjectPlan> live, dead;
        for (const ProjectPlan& p : plans) {
            if (p.milestoneId != milestone)
                continue;
            // Inside a milestone proposals are not set apart: whatever is not dead goes into the
            // live grid.
            if (p.isDeadState())
                dead.push_back(p);
            else
                live.push_back(p);
        }
        live = PlanBoard::byRank(std::move(live));
        if (live.empty() && dead.empty())
            continue;
        const QString key = QStringLiteral("milestone:") + milestone;
        PlanBoardPart header = part(PlanBoardPart::Kind::Milestone, key);
        header.milestone = milestone;
        // The count is taken here because the dead plans are moved into the fold further down.
        header.archived = int(dead.size());
        out.push_back(std::move(header));
        if (!live.empty()) {
            const int count = int(live.size());
            out.push_back(grid(std::move(live), running, key));
            // Only live cards advance the numbering, so a milestone with nothing but dead plans
            // leaves it unchanged.
            running += count;
        }
        if (!dead.empty())
            out.push_back(fold(std::move(dead), key));
    }
    looseLive = PlanBoard::byRank(std::move(looseLive));
    if (!looseLive.empty()) {
        out.push_back(part(PlanBoardPart::Kind::Unassigned, kUnassignedKey));
        out.push_back(grid(std::move(looseLive), running, kUnassignedKey));
    }
    if (!looseDead.empty())
        out.push_back(fold(PlanBoard::byRank(std::move(looseDead)), kLooseKey));
}

} // namespace

QString PlanBoardPart::shape() const {
    switch (kind) {
    case Kind::Proposals:
        return QStringLiteral("proposals");
    case Kind::Plans:
        return QStringLiteral("plans");
    case Kind::Unassigned:
        return QStringLiteral("unassigned");
    case Kind::Milestone:
        // The dead count is part of the shape but not of the key: going from two to three dead
        // plans turns "milestone:M1|2" into "milestone:M1|3" under the same key.
        return QStringLiteral("milestone:") + milestone + QLatin1Char('|') + QString::number(archived);
    case Kind::Grid:
        return QStringLiteral("grid");
    case Kind::Fold: {
        // Lists id, status and title of each folded plan, so a change to one of these, or to the
        // order, gives a new shape.
        QStringList lines;
        for (const ProjectPlan& p : plans)
            lines << p.projectPlanId + QLatin1Char('|') + p.status + QLatin1Char('|') + p.title;
        return QStringLiteral("fold:") + lines.join(QChar(0x1f));
    }
    case Kind::Gap:
        return QStringLiteral("gap");
    }
    return {};
}

bool PlanBoard::isProposal(const ProjectPlan& plan) {
    return plan.status == QLatin1String("ai-proposed");
}

// Takes the list by value so that callers can move theirs in and get it back sorted. The sort must
// be stable to keep the incoming order among equal ranks.
std::vector<ProjectPlan> PlanBoard::byRank(std::vector<ProjectPlan> plans) {
    std::stable_sort(plans.begin(), plans.end(), [](const ProjectPlan& a, const ProjectPlan& b) {
        return a.priorityOrder() < b.priorityOrder();
    });
    return plans;
}

QString PlanBoard::signatureOf(const ProjectPlan& p) {
    // The leading digit tells a missing text from an empty one: nothing gives "0", an empty text
    // "1" and "high" gives "1high".
    const auto opt = [](const std::optional<QString>& v) {
        return v ? QStringLiteral("1") + *v : QStringLiteral("0");
    };
    const auto time = [](const std::optional<QDateTime>& v) {
        return v ? QString::number(v->toMSecsSinceEpoch()) : QStringLiteral("-");
    };
    // List items are joined with one control character and fields with another, so moving an item
    // from one list field to the next changes the signature.
    const QChar sep(0x1f);
    return QStringList{p.projectPlanId,
                       p.title,
                       opt(p.description),
                       p.objectives.join(sep),
                       opt(p.definitionOfDone),
                       p.acceptanceCriteria.join(sep),
                       p.dependsOn.join(sep),
                       p.files.join(sep),
                       p.status,
                       opt(p.linkedTaskPlanId),
                       opt(p.priority),
                       p.tags.join(sep),
                       opt(p.milestoneId),
                       time(p.createdAt),
                       time(p.updatedAt)}
        .join(QChar(0x1e));
}

std::vector<ProjectPlan> PlanBoard::filtered(const std::vector<ProjectPlan>& plans,
                                             const std::optional<QString>& status) {
    // No status means no filter; a status that no plan has gives an empty list.
    if (!status)
        return plans;
    std::vector<ProjectPlan> out;
    for (const ProjectPlan& p : plans)
        if (p.status == *status)
            out.push_back(p);
    return out;
}

std::vector<PlanBoardPart> PlanBoard::layout(const std::vector<ProjectPlan>& plans) {
    std::vector<PlanBoardPart> parts;
    // A single plan with a milestone switches the whole board to grouping. An empty list takes the
    // flat path and yields no parts.
    const bool grouped = std::any_of(plans.begin(), plans.end(),
                                     [](const ProjectPlan& p) { return p.milestoneId.has_value(); });
    if (grouped)
        byMilestone(plans, parts);
    else
        flat(plans, parts);
    return parts;
}

} // namespace ks::inline plans
