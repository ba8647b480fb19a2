#pragma once

#include "shared/json.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace ks::inline models {

// A skill: a named instruction document for agents.
struct SkillRecord {
    QString name;
    QString category = QStringLiteral("general");
    QString description;
    bool persisted = false;
    std::optional<QString> instruction;
    QStringList files;
    bool builtin = false;

    static SkillRecord fromJson(const Json& json);

    // The skill as a SKILL document: the instruction as it is when it already starts with
    // its "---" header, else a header of name, category and description put before it.
    QString toSkillMd() const;

    bool operator==(const SkillRecord&) const = default;
};

} // namespace ks::inline models
