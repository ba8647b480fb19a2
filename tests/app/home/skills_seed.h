#pragma once

#include "backend_standin.h"
#include "routes/workspace_store.h"

#include <map>

using namespace ks;

// A skill in the stand-in's store, with its SKILL document written from its fields.
inline StandinSkill& seedSkill(BackendStandin& s, const QString& name, const QString& category,
                               const QString& description = {}, const QString& projectId = {},
                               std::map<QString, QString> files = {}) {
    StandinSkill skill;
    skill.name = name;
    skill.category = category;
    skill.description = description;
    skill.projectId = projectId;
    // Both values go in with one arg() call, so a "%2" inside the name is not replaced by the
    // category.
    skill.instruction = QStringLiteral("---\nname: %1\ncategory: %2\n---\nDo %1.\n").arg(name, category);
    skill.files = std::move(files);
    auto& store = WorkspaceStore::of(s);
    store.skills.push_back(skill);
    return store.skills.back();
}
