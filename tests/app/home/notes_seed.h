#pragma once

#include "backend_standin.h"
#include "routes/workspace_store.h"
#include "shared/json.h"

#include <QStringList>

using namespace ks;

// Stores a note on the stand-in: items are {label or "", value, obscured}.
struct SeedItem {
    QString label;
    QString value;
    bool obscured = false;
    bool copyable = false;
};

inline Json seedNote(BackendStandin& standin, const QString& id, const QString& title,
                     const QStringList& tags, const std::vector<SeedItem>& items = {},
                     const QString& projectId = {}) {
    Json note = Json::object();
    note["noteId"] = json::toStd(id);
    note["userId"] = "u";
    note["title"] = json::toStd(title);
    note["filename"] = json::toStd(id + ".md");
    Json list = Json::array();
    for (const SeedItem& i : items) {
        Json item = Json::object();
        // An empty label leaves the key out: {"", "one"} gives an item without a label, not one
        // with a blank label.
        if (!i.label.isEmpty())
            item["label"] = json::toStd(i.label);
        item["value"] = json::toStd(i.value);
        item["obscured"] = i.obscured;
        item["copyable"] = i.copyable;
        list.push_back(item);
    }
    note["items"] = list;
    note["tags"] = json::stringList(tags);
    note["createdAt"] = qint64(1741183389000); // Mar 5, 2025, 14:03:09 UTC
    // Without a project id the key is absent.
    if (!projectId.isEmpty())
        note["projectId"] = json::toStd(projectId);
    WorkspaceStore::of(standin).notes.push_back(note);
    return note;
}
