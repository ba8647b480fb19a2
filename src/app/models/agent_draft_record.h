#pragma once

#include "shared/json.h"

#include <QString>
#include <QStringList>

namespace ks::inline models {

// The editable definition of a user's custom agent.
struct AgentDraftRecord {
    QString name;
    QString description;
    QString instruction;
    QStringList contextScopes;
    QStringList toolNames;

    static AgentDraftRecord fromJson(const Json& json);
    bool operator==(const AgentDraftRecord&) const = default;
};

} // namespace ks::inline models
