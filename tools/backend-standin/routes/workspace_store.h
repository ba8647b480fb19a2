#pragma once

#include "shared/json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <vector>

namespace ks::inline standin {

class BackendStandin;

// One stored chat session with its messages (each in the JSON form the client reads).
struct StandinSession {
    QString id;
    QString title = QStringLiteral("New Chat");
    QString userId;
    qint64 startMs = 0;
    std::optional<qint64> endMs;
    QString agentName;
    QString modelName;
    QString provider;
    QString projectId; // empty: a personal chat
    QString preferredAgent;
    std::vector<Json> messages;
    Json mcpServers = Json::array(); // the tool servers registered with the session
};

struct StandinSkill {
    QString name;
    QString category = QStringLiteral("general");
    QString description;
    QString instruction; // the whole SKILL document
    QString projectId;
    bool builtin = false;
    bool persisted = true;            // false: the backend keeps it in memory only
    std::map<QString, QString> files; // path → content
};

// The in-memory records of the backend's chat and personal workspace, shared by the route
// modules of sessions, agents, skills, notes, provider profiles and account settings.
// Tests and other route modules (the chat stream) seed and read it through
// `WorkspaceStore::of(standin)`.
struct WorkspaceStore {
    QString userId = QStringLiteral("standin-user");
    int nextId = 1;

    std::vector<StandinSession> sessions;
    std::vector<Json> userAgents; // agent records with their draft fields
    std::vector<StandinSkill> skills;
    std::vector<Json> notes; // in the JSON form the client reads
    std::vector<Json> profiles;
    bool uiCanvasEnabled = true;
    // Per repository host: {"username", "password"}.
    std::map<QString, Json> gitCredentials;
    // What the transcription answers with; none: "not transcribed".
    std::optional<QString> transcript;

    WorkspaceStore();
    static WorkspaceStore& of(BackendStandin& standin);

    QString newId(const QString& prefix);
    static qint64 nowMs();

    StandinSession& addSession(const QString& agentName, const QString& projectId = {});
    StandinSession* findSession(const QString& id);
    // Appends a message and returns it; a user message titles an untitled session, and
    // every message moves the session's end time.
    Json& appendMessage(const QString& sessionId, const QString& senderId, const QString& content,
                        const QString& messageType);
    Json sessionJson(const StandinSession& session) const;

    Json* findUserAgent(const QString& name);
    // The built-in agents of the catalogue.
    static std::vector<Json> builtinAgents();

    StandinSkill* findSkill(const QString& name, const QString& projectId);
    static Json skillJson(const StandinSkill& skill);

    Json* findNote(const QString& noteId);
    // Notes a new user of `scripts/run` finds on the board (see routes/demo_notes.cpp).
    void seedDemoNotes();
    // Skills with supporting files for the demo workspace (see routes/demo_skills.cpp).
    void seedDemoSkills();
    // The project records the workspace search finds: {"type", "title", "preview", "createdAt",
    // "projectId"} (see routes/project_search_routes.cpp).
    std::vector<Json> projectRecords;
    Json* findProfile(const QString& providerId);
};

} // namespace ks::inline standin
