#pragma once

#include <QString>
#include <vector>

namespace ks::inline standin {

class BackendStandin;

// One tag on one entity of the user.
struct StandinTagEntry {
    QString tagName;
    QString entityType; // "project", "group", "plan", "meeting", "note", "agent", "progresslog"…
    QString entityId;
    QString entityLabel; // empty: the reply leaves the label out
    qint64 createdAt = 0;
};

// The tags the stand-in serves besides those of its notes, which count as "note" entries.
// Tests and the demo seed them through `TagStore::of(standin)`.
struct TagStore {
    std::vector<StandinTagEntry> entries;

    static TagStore& of(BackendStandin& standin);
    // A few tagged projects and groups for the demo workspace.
    void seedDemo();
};

} // namespace ks::inline standin
