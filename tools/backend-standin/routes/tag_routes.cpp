// Tags: the user's tag cloud and the entities that carry one tag.

#include "backend_standin.h"
#include "routes/group_store.h"
#include "routes/route_helpers.h"
#include "routes/tag_store.h"
#include "routes/workspace_store.h"

#include <algorithm>

namespace ks::inline standin {

using namespace standinRoutes;

TagStore& TagStore::of(BackendStandin& standin) {
    return standin.store<TagStore>();
}

void TagStore::seedDemo() {
    const qint64 t = 1765000000000;
    // Assigning replaces what entries held, so a second call adds no duplicates, but entries a
    // test put in earlier are lost.
    entries = {
        {QStringLiteral("ops"), QStringLiteral("project"), QStringLiteral("p-infra"),
         QStringLiteral("Infrastructure"), t},
        {QStringLiteral("ops"), QStringLiteral("group"), QStringLiteral("g-oncall"),
         QStringLiteral("On-call crew"), t},
        {QStringLiteral("planning"), QStringLiteral("plan"), QStringLiteral("plan-q3"),
         QStringLiteral("Q3 roadmap"), t},
        {QStringLiteral("planning"), QStringLiteral("meeting"), QStringLiteral("m-17"), QString(), t},
        {QStringLiteral("api"), QStringLiteral("agent"), QStringLiteral("api-helper"),
         QStringLiteral("API helper"), t},
    };
}

namespace KS_STANDIN_UNIT {
namespace {
using Params = BackendStandin::Params;

// Every tagged entity of the user: the seeded entries, then the tags of the notes and groups.
std::vector<StandinTagEntry> allEntries(BackendStandin& s) {
    // Works on a copy: appending the tags of notes and groups to the store itself would add them
    // again on each request.
    std::vector<StandinTagEntry> out = TagStore::of(s).entries;
    for (const Json& note : WorkspaceStore::of(s).notes) {
        const QString id = textOf(note, "noteId");
        const QString title = textOf(note, "title");
        // Adds one entry per tag, so a note with two tags gives two entries and an untagged one
        // none. The last value, createdAt, is 0 because no tagging time is read from the note.
        for (const QString& tag : textsOf(note, "tags"))
            out.push_back({tag, QStringLiteral("note"), id, title, 0});
    }
    // A saved group's tags count as soon as it is saved, as the backend's do.
    for (const Json& group : GroupStore::of(s).groups) {
        const QString id = textOf(group, "groupId");
        const QString name = textOf(group, "name");
        for (const QString& tag : textsOf(group, "tags"))
            out.push_back({tag, QStringLiteral("group"), id, name, 0});
    }
    return out;
}

void install(BackendStandin& s) {
    const QString tags = QStringLiteral("/api/v1/tags");

    // Most used first; ties keep the order in which the tags were first seen.
    s.route("GET", tags, authed([&s](const HttpRequest&, const Params&, HttpResponder* out) {
                struct Summary {
                    QString name;
                    int count = 0;
                    QStringList types;
                };
                // A vector searched from the front keeps the order of first appearance, which a
                // map sorted by name would lose.
                std::vector<Summary> cloud;
                for (const StandinTagEntry& e : allEntries(s)) {
                    auto it = std::find_if(cloud.begin(), cloud.end(),
                                           [&](const Summary& x) { return x.name == e.tagName; });
                    // insert returns an iterator to the new element, so the lines below serve both
                    // cases. The count starts at 0 because the shared increment counts this entry
                    // too.
                    if (it == cloud.end())
                        it = cloud.insert(cloud.end(), Summary{e.tagName, 0, {}});
                    ++it->count;
                    // A tag on three notes counts 3 but lists the type note once.
                    if (!it->types.contains(e.entityType))
                        it->types << e.entityType;
                }
                // With the demo entries alone, ops and planning tie at 2 and ops stays first
                // because it was seen first; api follows with 1. A plain std::sort would not
                // guarantee the order of the tied tags.
                std::stable_sort(cloud.begin(), cloud.end(),
                                 [](const Summary& a, const Summary& b) { return a.count > b.count; });
                Json list = Json::array();
                for (const Summary& x : cloud) {
                    Json types = Json::array();
                    for (const QString& t : x.types)
                        types.push_back(json::toStd(t));
                    list.push_back(
                        Json{{"name", json::toStd(x.name)}, {"count", x.count}, {"entityTypes", types}});
                }
                replyJson(out, 200, list);
            }));

    // The tag must match exactly, including case. A tag that no entity carries gives 200 with an
    // empty object, not a 404.
    s.route("GET", tags + "/{tag}", authed([&s](const HttpRequest&, const Params& p, HttpResponder* out) {
                const QString tag = p.at("tag");
                // Collects the entries under their entity type: for ops, the demo entries give the
                // keys project and group with one entry each.
                Json byType = Json::object();
                for (const StandinTagEntry& e : allEntries(s)) {
                    if (e.tagName != tag)
                        continue;
                    Json entry = Json::object();
                    entry["userId"] = json::toStd(WorkspaceStore::of(s).userId);
                    entry["tagName"] = json::toStd(e.tagName);
                    entry["entityType"] = json::toStd(e.entityType);
                    entry["entityId"] = json::toStd(e.entityId);
                    // The demo meeting m-17 has no label, so its entry comes without this member
                    // rather than with an empty text.
                    if (!e.entityLabel.isEmpty())
                        entry["entityLabel"] = json::toStd(e.entityLabel);
                    entry["createdAt"] = e.createdAt;
                    const std::string key = json::toStd(e.entityType);
                    // The array is made on the first entry of a type, so a key in the reply never
                    // holds an empty list.
                    if (!byType.contains(key))
                        byType[key] = Json::array();
                    byType[key].push_back(entry);
                }
                replyJson(out, 200, byType);
            }));
}
} // namespace

KS_STANDIN_MODULE(tags, install)
} // namespace KS_STANDIN_UNIT

} // namespace ks::inline standin
