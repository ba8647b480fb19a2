// The agent catalogue and the user's custom agents.

#include "backend_standin.h"
#include "routes/route_helpers.h"
#include "routes/workspace_store.h"

#include <QRegularExpression>

namespace ks::inline standin {

using namespace standinRoutes;

namespace KS_STANDIN_UNIT {
namespace {
using Params = BackendStandin::Params;

// Turns a display name into one that fits a URL segment. "Draw: Plan #2!" becomes "draw-plan-2-"
// after the replacement and "draw-plan-2" after trimming. Letters outside a-z count as separators,
// so a name with no ASCII letter or digit falls back to "agent". The cut to 40 characters comes
// last.
QString slug(const QString& text) {
    static const QRegularExpression nonWord(QStringLiteral("[^a-z0-9]+"));
    QString s = text.toLower().replace(nonWord, QStringLiteral("-"));
    while (s.startsWith(QLatin1Char('-')))
        s.remove(0, 1);
    while (s.endsWith(QLatin1Char('-')))
        s.chop(1);
    return s.isEmpty() ? QStringLiteral("agent") : s.left(40);
}

// Tries the wanted name, then adds -2, -3 and so on until no user agent has it: with "planner" and
// "planner-2" taken, the result is "planner-3". Built-in agents are not consulted. The suffix is
// added after `slug` has cut the name, so the result can be longer than 40 characters.
QString uniqueName(WorkspaceStore& store, const QString& wanted) {
    QString name = wanted;
    for (int n = 2; store.findUserAgent(name); ++n)
        name = wanted + QLatin1Char('-') + QString::number(n);
    return name;
}

// Builds the record without storing it; the caller must push it. Until then its name is not taken,
// so two agents built before either is pushed could share one.
Json newAgent(WorkspaceStore& store, const QString& displayName, const Json& fields) {
    Json a = Json::object();
    a["agentName"] = json::toStd(uniqueName(store, slug(displayName)));
    a["displayName"] = json::toStd(displayName);
    a["description"] = json::toStd(textOf(fields, "description"));
    a["instruction"] = json::toStd(textOf(fields, "instruction"));
    a["contextScopes"] = json::stringList(textsOf(fields, "contextScopes"));
    a["toolNames"] = json::stringList(textsOf(fields, "toolNames"));
    a["serviceOwner"] = json::toStd(store.userId);
    a["agentType"] = "LLM";
    a["editable"] = true;
    a["builtin"] = false;
    const QString projectId = textOf(fields, "projectId");
    // The key is left out when there is no project, and the listing shows an agent without it
    // everywhere.
    if (!projectId.isEmpty())
        a["projectId"] = json::toStd(projectId);
    return a;
}

// The editable definition of a custom agent, as the editor reads it.
Json draftOf(const Json& agent) {
    Json d = Json::object();
    d["name"] = agent.value("agentName", "");
    d["description"] = agent.value("description", "");
    d["instruction"] = agent.value("instruction", "");
    d["contextScopes"] = agent.value("contextScopes", Json::array());
    d["toolNames"] = agent.value("toolNames", Json::array());
    if (agent.contains("projectId"))
        d["projectId"] = agent["projectId"];
    return d;
}

// The sandbox tool is the one entry marked unavailable.
Json availableTools() {
    auto tool = [](const char* key, const char* name, const char* description, const char* category,
                   bool available) {
        Json t = Json::object();
        t["key"] = key;
        t["displayName"] = name;
        t["description"] = description;
        t["category"] = category;
        t["available"] = available;
        return t;
    };
    return Json::array(
        {tool("web_search", "Web search", "Searches the web and cites its sources", "research", true),
         tool("notes", "Notes", "Reads and writes the user's notes", "workspace", true),
         tool("sandbox", "Sandbox", "Runs code in the sandbox", "code", false)});
}

void install(BackendStandin& s) {
    const QString agents = QStringLiteral("/api/v1/agents");

    s.route("GET", agents, authed([&s](const HttpRequest& r, const Params&, HttpResponder* out) {
                const QString projectId = r.queryValue(QStringLiteral("projectId"));
                Json list = Json::array();
                // Built-in agents come first and are sent whole, whatever the project.
                for (const Json& a : WorkspaceStore::builtinAgents())
                    list.push_back(a);
                for (const Json& a : WorkspaceStore::of(s).userAgents) {
                    const QString owner = textOf(a, "projectId");
                    // Inside a project the user's personal agents come along, as templates.
                    const bool personal = owner == QLatin1String("__default__") && !projectId.isEmpty();
                    // With projectId "p1", agents owned by "p1", by "__default__" or by nobody are
                    // listed, and one owned by "p2" is not. Without a projectId only agents owned
                    // by nobody remain, since `personal` needs a project.
                    if (!owner.isEmpty() && owner != projectId && !personal)
                        continue;
                    // The fields are erased from a copy, so the stored agent keeps them. A client
                    // gets them from the route for a single agent.
                    Json info = a;
                    info.erase("instruction");
                    info.erase("contextScopes");
                    info.erase("toolNames");
                    list.push_back(info);
                }
                replyJson(out, 200, list);
            }));

    s.route("POST", agents + "/user",
            withBody([&s](const HttpRequest&, const Json& body, const Params&, HttpResponder* out) {
                // Trimmed before the check, so a name of spaces alone is refused as well.
                const QString displayName = textOf(body, "displayName").trimmed();
                if (displayName.isEmpty())
                    return replyError(out, 400, QStringLiteral("displayName is required"));
                auto& store = WorkspaceStore::of(s);
                store.userAgents.push_back(newAgent(store, displayName, body));
                replyJson(out, 200, store.userAgents.back());
            }));

    s.route("POST", agents + "/user/from-prompt",
            withBody([&s](const HttpRequest&, const Json& body, const Params&, HttpResponder* out) {
                const QString prompt = textOf(body, "prompt").trimmed();
                if (prompt.isEmpty())
                    return replyError(out, 400, QStringLiteral("prompt is required"));
                // Starting from the body keeps any scopes, tools and projectId it carries; only
                // the description and the instruction are replaced by ones made from the prompt.
                Json fields = body;
                fields["description"] = json::toStd(prompt);
                fields["instruction"] =
                    json::toStd(QStringLiteral("You are an agent that helps with: ") + prompt);
                auto& store = WorkspaceStore::of(s);
                // The first three space-separated words name the agent: "Summarise my weekly
                // notes" gives "Summarise my weekly", and `newAgent` derives "summarise-my-weekly"
                // from it.
                const QString displayName = prompt.section(QLatin1Char(' '), 0, 2);
                store.userAgents.push_back(newAgent(store, displayName, fields));
                replyJson(out, 200, store.userAgents.back());
            }));

    // Returns a draft and stores nothing; an agent exists only once it is posted to one of the
    // creating routes.
    s.route("POST", agents + "/user/generate",
            withBody([](const HttpRequest&, const Json& body, const Params&, HttpResponder* out) {
                const QString description = textOf(body, "description").trimmed();
                if (description.isEmpty())
                    return replyError(out, 400, QStringLiteral("Describe the agent first"));
                Json draft = Json::object();
                // An existing draft keeps its name, scopes, tools and any other fields, while its
                // description and instruction are always rewritten. Anything but an object is
                // ignored, and the draft starts empty.
                auto existing = body.find("existingDraft");
                if (existing != body.end() && existing->is_object())
                    draft = *existing;
                // The name is not checked against existing agents here, since nothing is being
                // added.
                if (textOf(draft, "name").isEmpty())
                    draft["name"] = json::toStd(slug(description.section(QLatin1Char(' '), 0, 2)));
                draft["description"] = json::toStd(description);
                draft["instruction"] =
                    json::toStd(QStringLiteral("You are an agent that helps with: ") + description);
                if (!draft.contains("contextScopes"))
                    draft["contextScopes"] = Json::array();
                // Both lists are filled in when absent, so the reply has them even for a draft
                // that started empty.
                if (!draft.contains("toolNames"))
                    draft["toolNames"] = Json::array();
                replyJson(out, 200, draft);
            }));

    s.route("GET", agents + "/user/{name}",
            authed([&s](const HttpRequest&, const Params& p, HttpResponder* out) {
                const Json* agent = WorkspaceStore::of(s).findUserAgent(p.at("name"));
                if (!agent)
                    return replyError(out, 404, QStringLiteral("Agent not found"));
                // Sent in the editor's shape, where the agent's `agentName` is called `name`, not
                // as the stored record.
                replyJson(out, 200, draftOf(*agent));
            }));

    // After "/user/{name}", so that it wins over an agent of that name.
    s.route("GET", agents + "/user/available-tools",
            authed([](const HttpRequest&, const Params&, HttpResponder* out) {
                replyJson(out, 200, availableTools());
            }));

    // Edits the stored agent in place through the pointer. `agentName` and `displayName` are never
    // touched, so the agent's URL stays valid after an edit.
    s.route("PUT", agents + "/user/{name}",
            withBody([&s](const HttpRequest&, const Json& body, const Params& p, HttpResponder* out) {
                Json* agent = WorkspaceStore::of(s).findUserAgent(p.at("name"));
                if (!agent)
                    return replyError(out, 404, QStringLiteral("Agent not found"));
                // These two change only if the body has them. The two lists below are always set
                // from the body, so a client must send them again to keep them.
                for (const char* key : {"description", "instruction"})
                    if (body.contains(key))
                        (*agent)[key] = json::toStd(textOf(body, key));
                (*agent)["contextScopes"] = json::stringList(textsOf(body, "contextScopes"));
                (*agent)["toolNames"] = json::stringList(textsOf(body, "toolNames"));
                replyJson(out, 200, *agent);
            }));

    s.route("DELETE", agents + "/user/{name}",
            authed([&s](const HttpRequest&, const Params& p, HttpResponder* out) {
                const std::string name = json::toStd(p.at("name"));
                // The number of erased agents decides the answer, so deleting the same name a
                // second time gives a 404.
                const auto removed = std::erase_if(WorkspaceStore::of(s).userAgents, [&](const Json& a) {
                    return a.value("agentName", "") == name;
                });
                if (removed == 0)
                    return replyError(out, 404, QStringLiteral("Agent not found"));
                replyJson(out, 200, Json{{"deleted", true}});
            }));

    s.route("POST", agents + "/user/{name}/clone",
            authed([&s](const HttpRequest& r, const Params& p, HttpResponder* out) {
                auto& store = WorkspaceStore::of(s);
                const Json* agent = store.findUserAgent(p.at("name"));
                if (!agent)
                    return replyError(out, 404, QStringLiteral("Agent not found"));
                // A separate value, so the original stays as it is and `agent` is no longer needed
                // when the list grows below.
                Json copy = *agent;
                // The original still holds its name, so the copy always gets a suffix: "planner"
                // gives "planner-2", and cloning that one gives "planner-2-2". The display name is
                // carried over unchanged.
                copy["agentName"] = json::toStd(uniqueName(store, p.at("name")));
                const QString target = r.queryValue(QStringLiteral("targetProjectId"));
                // The target comes from the query, not the body. Without one, the copy loses its
                // project and is listed everywhere, even if the original belonged to a project.
                if (target.isEmpty())
                    copy.erase("projectId");
                else
                    copy["projectId"] = json::toStd(target);
                store.userAgents.push_back(copy);
                replyJson(out, 200, copy);
            }));
}
} // namespace

// The registration is a side effect of initialising a constant, so these routes exist only in
// programs that link this object file in.
KS_STANDIN_MODULE(agents, install)
} // namespace KS_STANDIN_UNIT

} // namespace ks::inline standin
