/*
 * Keeps the chat and personal workspace records in plain vectors and turns them into the JSON that
 * clients read. Callers get the store through `of`, add sessions and messages to it, and look
 * records up by a linear search that gives null when nothing matches. Sessions and skills are
 * structs, converted when asked for, while messages, agents, notes and profiles are already JSON.
 * The pointers and references handed out lead into the vectors, so use them before another record
 * is added to the same vector.
 */
#include "routes/workspace_store.h"

#include "backend_standin.h"

#include <QDateTime>

namespace ks::inline standin {

// A new store starts with one built-in skill. Its instruction repeats name, category and
// description in the header block, so a change to one has to be made in both places.
WorkspaceStore::WorkspaceStore() {
    StandinSkill summarize;
    summarize.name = QStringLiteral("summarize");
    summarize.category = QStringLiteral("writing");
    summarize.description = QStringLiteral("Summarise a text in a few sentences");
    summarize.instruction =
        QStringLiteral("---\nname: summarize\ncategory: writing\ndescription: \"Summarise a text "
                       "in a few sentences\"\n---\nSummarise the text in at most five sentences.\n");
    summarize.builtin = true;
    summarize.files[QStringLiteral("examples/short.md")] = QStringLiteral("A short example.\n");
    skills.push_back(summarize);
}

WorkspaceStore& WorkspaceStore::of(BackendStandin& standin) {
    return standin.store<WorkspaceStore>();
}

// One counter serves all prefixes, so numbers are not consecutive within a kind: a new store gives
// "session-1" to its first session and "message-2" to the message after it.
QString WorkspaceStore::newId(const QString& prefix) {
    return prefix + QLatin1Char('-') + QString::number(nextId++);
}

qint64 WorkspaceStore::nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

StandinSession& WorkspaceStore::addSession(const QString& agentName, const QString& projectId) {
    StandinSession s;
    s.id = newId(QStringLiteral("session"));
    s.userId = userId;
    s.startMs = nowMs();
    s.agentName = agentName;
    s.projectId = projectId;
    sessions.push_back(s);
    // Returned from the vector, as `s` is just the local copy. The end time stays unset until a
    // message arrives.
    return sessions.back();
}

StandinSession* WorkspaceStore::findSession(const QString& id) {
    for (auto& s : sessions)
        if (s.id == id)
            return &s;
    return nullptr;
}

Json& WorkspaceStore::appendMessage(const QString& sessionId, const QString& senderId, const QString& content,
                                    const QString& messageType) {
    StandinSession* s = findSession(sessionId);
    // An unknown id does not fail: the message goes into a new personal session with an id of its
    // own, not the one asked for. Callers find the real one in the message's `sessionId`.
    if (!s)
        s = &addSession(QStringLiteral("chat-agent"));
    const qint64 now = nowMs();
    Json m = Json::object();
    m["id"] = json::toStd(newId(QStringLiteral("message")));
    m["senderId"] = json::toStd(senderId);
    m["sessionId"] = json::toStd(s->id);
    m["content"] = json::toStd(content);
    m["timestamp"] = now;
    m["isRead"] = true;
    m["messageType"] = json::toStd(messageType);
    // Just the default title is replaced, so a title given earlier stays. Blank text is passed
    // over and leaves the next user message to name the session. The title is cut to 50 characters
    // after trimming.
    if (messageType == QLatin1String("user") && s->title == QLatin1String("New Chat") &&
        !content.trimmed().isEmpty())
        s->title = content.trimmed().left(50);
    s->endMs = now;
    s->messages.push_back(std::move(m));
    return s->messages.back();
}

Json WorkspaceStore::sessionJson(const StandinSession& s) const {
    int turns = 0;
    // A turn is a user message; replies and other types do not count.
    for (const Json& m : s.messages)
        if (m.value("messageType", std::string()) == "user")
            ++turns;
    Json out = Json::object();
    out["id"] = json::toStd(s.id);
    out["title"] = json::toStd(s.title);
    out["userId"] = json::toStd(s.userId);
    out["startTime"] = s.startMs;
    out["endTime"] = s.endMs ? Json(*s.endMs) : Json(nullptr);
    out["numTurns"] = turns;
    // An agent preferred for the session takes the place of the one it was started with.
    out["agentName"] = json::toStd(s.preferredAgent.isEmpty() ? s.agentName : s.preferredAgent);
    if (!s.projectId.isEmpty())
        out["projectId"] = json::toStd(s.projectId);
    return out;
}

Json* WorkspaceStore::findUserAgent(const QString& name) {
    for (Json& a : userAgents)
        if (a.value("agentName", std::string()) == json::toStd(name))
            return &a;
    return nullptr;
}

// Built anew on each call, so changes to the result are not kept. `findUserAgent` does not search
// these.
std::vector<Json> WorkspaceStore::builtinAgents() {
    auto agent = [](const char* name, const char* display, const char* description) {
        Json a = Json::object();
        a["agentName"] = name;
        a["displayName"] = display;
        a["description"] = description;
        a["serviceOwner"] = "platform";
        a["agentType"] = "builtin";
        a["editable"] = false;
        a["builtin"] = true;
        return a;
    };
    return {agent("chat-agent", "Chat", "General conversation and questions"),
            agent("code-agent", "Code", "Writes, reviews and explains code"),
            agent("project-planner", "Project Planner", "Shapes a project's vision and plans"),
            agent("morvik", "Morvik", "Writes courses and illustrated lessons")};
}

StandinSkill* WorkspaceStore::findSkill(const QString& name, const QString& projectId) {
    // A project sees its own skills and the personal and built-in ones.
    StandinSkill* fallback = nullptr;
    // The project's own skill wins wherever it stands in the list, so a personal one is just
    // remembered while the search goes on. For example "summarize" asked for "p-atlas" gives the
    // built-in skill unless that project has its own. A skill of another project is never
    // returned.
    for (auto& s : skills) {
        if (s.name != name)
            continue;
        if (s.projectId == projectId)
            return &s;
        if (s.projectId.isEmpty())
            fallback = &s;
    }
    return fallback;
}

Json WorkspaceStore::skillJson(const StandinSkill& s) {
    Json out = Json::object();
    out["name"] = json::toStd(s.name);
    // The project goes in front so that equal names do not clash: "p-atlas:summarize" beside plain
    // "summarize".
    out["skillKey"] = json::toStd(s.projectId.isEmpty() ? s.name : s.projectId + QLatin1Char(':') + s.name);
    out["category"] = json::toStd(s.category);
    out["description"] = json::toStd(s.description);
    out["persisted"] = s.persisted;
    out["instruction"] = json::toStd(s.instruction);
    Json files = Json::array();
    // Lists the paths without their contents, in the sorted order of the map.
    for (const auto& [path, content] : s.files)
        files.push_back(json::toStd(path));
    out["files"] = files;
    out["builtin"] = s.builtin;
    if (!s.projectId.isEmpty())
        out["projectId"] = json::toStd(s.projectId);
    return out;
}

Json* WorkspaceStore::findNote(const QString& noteId) {
    for (Json& n : notes)
        if (n.value("noteId", std::string()) == json::toStd(noteId))
            return &n;
    return nullptr;
}

Json* WorkspaceStore::findProfile(const QString& providerId) {
    for (Json& p : profiles)
        if (p.value("provider", std::string()) == json::toStd(providerId))
            return &p;
    return nullptr;
}

} // namespace ks::inline standin
