// Notes, project records and custom agents of the demo workspace that `scripts/run` starts with.

#include "routes/workspace_store.h"

namespace ks::inline standin {

namespace {
// Fills the store with sample notes, custom agents and project records. The seeding method
// declares three literal tables and walks them, turning each row into a Json object that it
// appends to notes, userAgents or projectRecords. Note and record times are counted back from one
// clock reading, so the ages in the tables stay exact relative to each other. Nothing looks for
// earlier demo data, so a second call appends the whole set again.
Json item(const char* label, const char* value, bool obscured = false, bool copyable = false) {
    Json i = Json::object();
    // Tests the pointer, not the text: a null label leaves the key out, while an empty string
    // would still be stored as a label.
    if (label)
        i["label"] = label;
    i["value"] = value;
    i["obscured"] = obscured;
    i["copyable"] = copyable;
    return i;
}
} // namespace

void WorkspaceStore::seedDemoNotes() {
    // The LL suffix keeps the ages in 64 bits. 20 * day is 1,728,000,000 ms, and from 25 days on
    // the product would no longer fit a 32-bit int.
    const qint64 day = 24LL * 3600 * 1000;
    const qint64 now = nowMs();
    // The rows below are brace-initialised by position, so a field added or moved here must be
    // added or moved in each row too.
    struct Seed {
        const char* title;
        std::vector<Json> items;
        QStringList tags;
        // Milliseconds before now, not a point in time: 2 * day gives a createdAt of now -
        // 172,800,000.
        qint64 age;
        const char* projectId;
    };
    const std::vector<Seed> seeds = {
        {"Staging server",
         {item("Host", "staging.internal.example:2222", false, true), item("User", "deploy", false, true),
          item("Password", "tr0ub4dor&3", true, true)},
         {"ops", "servers"},
         2 * day,
         nullptr},
        {"Weekly sync — action items",
         {item(nullptr, "Ana: draft the onboarding checklist by Thursday"),
          item(nullptr, "Li: compare the two queue libraries and write up the trade-offs"),
          item(nullptr, "Me: book the room for the design review")},
         {"meetings"},
         1 * day,
         nullptr},
        {"Release commands",
         {item("Tag", "git tag -s v0.4.0 -m \"Release 0.4.0\"", false, true),
          item("Build", "cmake --build build/release -j 8", false, true),
          item("Publish", "scripts/publish --channel stable", false, true)},
         {"release", "ops"},
         5 * day,
         nullptr},
        {"Reading list",
         {item(nullptr, "Designing Data-Intensive Applications, ch. 5-7"),
          item(nullptr, "The paper on CRDTs for rich text"), item(nullptr, "Qt docs: QAbstractScrollArea")},
         {"reading"},
         9 * day,
         nullptr},
        {"API key for the maps service",
         {item("Key", "pk_live_51H8xZ2eZvKYlo2C", true, true)},
         {"keys"},
         12 * day,
         nullptr},
        {"Ideas",
         {item(nullptr, "Dark mode for the export page"), item(nullptr, "Keyboard shortcut to pin a reply")},
         {},
         20 * day,
         nullptr},
        {"Database credentials",
         {item("URL", "postgres://app@db.demo.local:5432/app", false, true),
          item("Password", "s3cr3t-demo-pass", true, true)},
         {"db", "servers"},
         3 * day,
         "demo-project"},
        {"Deployment plan notes",
         {item(nullptr, "Blue/green switch after the smoke tests pass")},
         {"release"},
         4 * day,
         "demo-project"},
    };
    // Notes go in by table order, which is not age order (2, 1, 5, 9 days and so on), so code that
    // wants the newest first has to sort by createdAt.
    for (const Seed& s : seeds) {
        // Taken once and used twice, because the filename is the note's id plus ".md".
        const QString id = newId(QStringLiteral("note"));
        Json note = Json::object();
        note["noteId"] = json::toStd(id);
        note["userId"] = json::toStd(userId);
        note["title"] = s.title;
        note["filename"] = json::toStd(id + QStringLiteral(".md"));
        note["items"] = s.items;
        note["tags"] = json::stringList(s.tags);
        note["createdAt"] = now - s.age;
        // A note outside any project has no projectId key at all, rather than a null or empty one.
        if (s.projectId)
            note["projectId"] = s.projectId;
        notes.push_back(note);
    }
    const struct {
        const char* type;
        const char* title;
        const char* preview;
        qint64 age;
    } records[] = {
        {"PLAN", "Deployment plan", "Roll out behind a flag, then switch traffic blue/green", 6 * day},
        {"TASK", "Write the deployment runbook", "Steps, rollback and who to call", 3 * day},
        {"DECISION", "Use PostgreSQL for the event store", "Chosen over a document store for transactions",
         8 * day},
        {"LOG", "Deployed 0.3.2 to staging", "Smoke tests green; one flaky login test", 1 * day},
        {"TASK", "Rotate the staging database password", nullptr, 2 * day},
    };
    // A few custom agents: two of the user's own, one personal agent offered to projects.
    const struct {
        // This name is what identifies an agent here, since no id is generated for it. The demo
        // group in group_routes.cpp lists release-notes and sql-reviewer as members, so a rename
        // must be made in both places.
        const char* name;
        const char* display;
        const char* description;
        const char* instruction;
        const char* projectId;
    } agents[] = {
        {"travel-planner", "Travel planner", "Plans trips: flights, hotels and day-by-day itineraries.",
         "You plan trips. Ask for dates, budget and preferences before proposing an itinerary.",
         "__default__"},
        {"release-notes", "Release notes writer", "Turns merged changes into release notes for users.",
         "You write short, friendly release notes grouped by feature, fix and breaking change.",
         "demo-project"},
        {"sql-reviewer", "SQL reviewer", "Reviews queries and migrations for safety and speed.",
         "You review SQL. Point out missing indexes, locking risks and unsafe migrations.", "demo-project"},
    };
    // Only the texts and the project differ between agents; scopes, tools, type and flags are the
    // same for each row.
    for (const auto& a : agents) {
        Json agent = Json::object();
        agent["agentName"] = a.name;
        agent["displayName"] = a.display;
        agent["description"] = a.description;
        agent["instruction"] = a.instruction;
        agent["contextScopes"] = Json::array({"NOTES", "TASKS"});
        agent["toolNames"] = Json::array({"web_search"});
        agent["serviceOwner"] = json::toStd(userId);
        agent["agentType"] = "LLM";
        agent["editable"] = true;
        agent["builtin"] = false;
        agent["projectId"] = a.projectId;
        userAgents.push_back(agent);
    }
    for (const auto& r : records) {
        Json record = Json::object();
        record["id"] = json::toStd(newId(QStringLiteral("rec")));
        record["type"] = r.type;
        record["title"] = r.title;
        // The password rotation task has a null preview, so its record lacks the key and shows how
        // a record without one looks.
        if (r.preview)
            record["preview"] = r.preview;
        record["createdAt"] = now - r.age;
        // Fixed for every row, which is why this table has no project column, unlike the other
        // two.
        record["projectId"] = "demo-project";
        projectRecords.push_back(record);
    }
}

} // namespace ks::inline standin
