/*
 * Derives the sorted category list and the category-filtered skills from lists of skills,
 * returning new lists.
 */
#include "home_state/skills_state.h"

#include <algorithm>

namespace ks::inline home {

QStringList SkillsLoaded::allCategories() const {
    QStringList out;
    // Categories "b", "", "a", "b" are collected as b, a and leave sorted as a, b.
    for (const SkillRecord& s : skills)
        if (!s.category.isEmpty() && !out.contains(s.category))
            out << s.category;
    std::sort(out.begin(), out.end(), [](const QString& a, const QString& b) { return a.compare(b) < 0; });
    return out;
}

std::vector<SkillRecord> SkillsLoaded::apply(const std::vector<SkillRecord>& skills,
                                             const std::optional<QString>& category) {
    // Unset means no filter, whereas a set but empty category would pick just the skills that have
    // none.
    if (!category)
        return skills;
    std::vector<SkillRecord> out;
    for (const SkillRecord& s : skills)
        if (s.category == *category)
            out.push_back(s);
    return out;
}

} // namespace ks::inline home
