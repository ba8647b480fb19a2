#pragma once

#include "models/skill_record.h"

#include <QStringList>
#include <optional>
#include <variant>
#include <vector>

namespace ks::inline home {

struct SkillsInitial {};
struct SkillsLoading {};
struct SkillsError {
    QString message;
};
// Lists are replaced whole on every change, so a copy of the state is safe to hand to a view.
struct SkillsLoaded {
    std::vector<SkillRecord> skills;
    std::vector<SkillRecord> filteredSkills;
    std::optional<QString> selectedCategory;
    bool isProcessing = false;

    // Each non-empty category of all skills (filtered out or not) once, in code-unit order.
    QStringList allCategories() const;
    // The skills of exactly that category (same case), in order; all of them for none.
    static std::vector<SkillRecord> apply(const std::vector<SkillRecord>& skills,
                                          const std::optional<QString>& category);
};

using SkillsState = std::variant<SkillsInitial, SkillsLoading, SkillsLoaded, SkillsError>;

} // namespace ks::inline home
