/*
 * Flattens a vision state into the plain texts and counts of the summary. Any state but the loaded
 * one returns the defaults, with `hasData` false.
 */
#include "autopilot_state/north_star_reading.h"

namespace ks::inline autopilot {

NorthStarSummary northStarSummaryOf(const VisionState& state) {
    NorthStarSummary s;
    const auto* loaded = std::get_if<VisionLoaded>(&state);
    if (!loaded)
        return s;
    s.hasData = true;
    if (loaded->vision)
        s.visionStatement = loaded->vision->visionStatement.value_or(QString());
    if (loaded->scope) {
        // Set even when all three lists are empty, which tells an empty scope from a missing one.
        s.hasScope = true;
        s.inScope = int(loaded->scope->inScope.size());
        s.outOfScope = int(loaded->scope->outOfScope.size());
        s.openQuestions = int(loaded->scope->openQuestions.size());
    }
    if (loaded->techStack)
        for (const auto& [category, choice] : loaded->techStack->choices)
            s.tech.append({category, choice});
    s.milestones = int(loaded->milestones.size());
    // The two counts are independent: a milestone both completed and frozen raises both.
    for (const ProjectMilestone& m : loaded->milestones) {
        if (m.status == QStringLiteral("completed"))
            ++s.milestonesCompleted;
        if (m.frozenAt)
            ++s.milestonesFrozen;
    }
    return s;
}

} // namespace ks::inline autopilot
