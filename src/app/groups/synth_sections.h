#pragma once

#include "shared/json.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

namespace ks::inline project {

// The sections a synthesizer writes under its action markers ("**create-tasks**" …).
struct SynthSection {
    enum class Type { Plans, Tasks, Decisions, Notes, MicroLog };
    Type type = Type::Plans;
    std::vector<Json> items; // empty for a summary
    QString raw;

    // Whether the content carries at least one marker.
    static bool matches(const QString& content);
    // Every marker occurrence in content order, each with the text up to the next one.
    static QList<SynthSection> parse(const QString& content);
    // The first of the keys whose value is present and not null, as text ("" when none).
    static QString str(const Json& item, const QStringList& keys);
};

} // namespace ks::inline project
