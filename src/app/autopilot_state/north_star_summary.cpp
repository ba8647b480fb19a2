/*
 * Words the summary's rows from its counts and texts. The methods only read the fields and check
 * `hasData` first, so leftover values never show without data.
 */
#include "autopilot_state/north_star_summary.h"

#include <QStringList>

namespace ks::inline autopilot {

QString NorthStarSummary::headerLine(bool expanded) const {
    const QString statement = hasData ? visionStatement.trimmed() : QString();
    if (!statement.isEmpty())
        return statement;
    // The collapsed header names what is inside when there is no statement; the expanded one stays
    // empty.
    return expanded ? QString() : QStringLiteral("Vision, scope, tech & milestones");
}

QString NorthStarSummary::visionText() const {
    const QString statement = hasData ? visionStatement.trimmed() : QString();
    return statement.isEmpty() ? QString::fromLatin1(kNotDefined) : statement;
}

QString NorthStarSummary::scopeText() const {
    if (!hasData || !hasScope)
        return QString::fromLatin1(kNotDefined);
    // Counts of zero are left out: 3 in scope, 0 out and 2 questions read "3 in-scope · 2 open Q".
    // With all three at zero the scope reads as not defined.
    QStringList parts;
    if (inScope > 0)
        parts << QString::number(inScope) + QStringLiteral(" in-scope");
    if (outOfScope > 0)
        parts << QString::number(outOfScope) + QStringLiteral(" out");
    if (openQuestions > 0)
        parts << QString::number(openQuestions) + QStringLiteral(" open Q");
    return parts.isEmpty() ? QString::fromLatin1(kNotDefined) : parts.join(QStringLiteral(" · "));
}

QString NorthStarSummary::techText() const {
    if (!hasData || tech.isEmpty())
        return QString::fromLatin1(kNotDefined);
    QStringList parts;
    for (const auto& [category, choice] : tech)
        parts << category + QStringLiteral(": ") + choice;
    return parts.join(QStringLiteral(" · "));
}

QString NorthStarSummary::milestoneText() const {
    if (!hasData || milestones == 0)
        return QString::fromLatin1(kNoMilestones);
    return QString::number(milestonesCompleted) + QStringLiteral("/") + QString::number(milestones) +
           QStringLiteral(" done");
}

double NorthStarSummary::milestoneFraction() const {
    // The cast comes before the division: 3 of 4 gives 0.75, where whole numbers would give 0. The
    // check on `milestones` keeps the divisor from being zero.
    return hasData && milestones > 0 ? double(milestonesCompleted) / milestones : 0.0;
}

bool NorthStarSummary::offersSpineFreeze() const {
    // With 4 milestones, 3 frozen still offers the freeze and 4 no longer does.
    return hasData && milestones > 0 && milestonesFrozen < milestones;
}

} // namespace ks::inline autopilot
