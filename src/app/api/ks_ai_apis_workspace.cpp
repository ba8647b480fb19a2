// Agent, skill, note and provider-profile operations of the backend client.

#include "api/api_path.h"
#include "api/ks_ai_apis.h"

namespace ks::inline api {

namespace {
const QString kApi = QStringLiteral("[API]");
const QString kProfiles = QStringLiteral("[KsAiApis]");

QString status(const HttpReply& reply) {
    return QString::number(reply.status);
}

// Names and ids are always one path segment: a "/" or ".." inside them cannot reach
// another route.
QString segment(const QString& id) {
    // The leading slash is part of the result, so callers join without one: "/user" + segment("x")
    // under agentsPath gives "/api/v1/agents/user/x".
    return QLatin1Char('/') + Uri::pathSegment(id);
}

// `rest` is either empty or starts with its own slash. It must already be encoded, because the
// result goes to _baseUri, which expects an encoded path.
QString agentsPath(const QString& rest = {}) {
    return QStringLiteral("/api/v1/agents") + rest;
}
QString profilesPath(const QString& rest = {}) {
    return QStringLiteral("/api/v1/llm-profiles") + rest;
}

std::optional<QueryParams> projectQuery(const QString& projectId) {
    // No project means no query at all, rather than a "projectId=" with nothing behind it.
    if (projectId.isEmpty())
        return std::nullopt;
    return QueryParams{{QStringLiteral("projectId"), projectId}};
}

void putText(Json& body, const char* key, const QString& value) {
    body[key] = json::toStd(value);
}
// Leaves the key out for an empty text, whereas putText writes it even then. The choice between
// the two decides whether the backend sees an empty value or no value.
void putTextIfSet(Json& body, const char* key, const QString& value) {
    if (!value.isEmpty())
        putText(body, key, value);
}
// For requests where an empty list means "not given". updateUserAgent writes its lists directly
// instead, since there an empty list has to be sent.
void putListIfSet(Json& body, const char* key, const QStringList& list) {
    if (!list.isEmpty())
        body[key] = json::stringList(list);
}

// A reply that must be a JSON list of objects, each read by `reader`.
template <typename T, typename Reader> std::vector<T> listOf(const HttpReply& reply, Reader reader) {
    // The status is not looked at here, so callers must check it first; otherwise an error reply
    // would be read as if it were the list.
    return json::readObjectList<T>(json::parse(reply.body), reader);
}

// Failure of an operation whose error replies carry {"error": "<why>"}: that text, or the
// fallback when the key is absent or null. A body that is no object fails the read.
[[noreturn]] void failWithErrorReply(const HttpReply& reply, const QString& fallback) {
    // For example, a 422 with {"error": "Too short"} becomes ApiException("Too short", 422, <the
    // body>), and _throwing passes that on unchanged.
    const Json answer = json::parseObject(reply.body);
    throw ApiException(json::optText(answer, "error").value_or(fallback), reply.status, reply.text());
}

// The reply's "note", when there is one.
std::optional<NoteRecord> noteOf(const HttpReply& reply) {
    // A 200 without a "note" object gives none, which callers of the note operations cannot tell
    // from a refused request.
    if (auto note = json::optObject(json::parseObject(reply.body), "note"))
        return NoteRecord::fromJson(*note);
    return std::nullopt;
}

// Null, "", {} and [] count as not set, while every number and boolean counts as set, 0 and false
// included.
bool isSet(const Json& value) {
    if (value.is_null())
        return false;
    // For a JSON string value.empty() is false even when the text is "", because it only looks at
    // containers and null. The text itself is therefore tested separately.
    if (value.is_string() || value.is_object() || value.is_array())
        return !value.empty() && !(value.is_string() && value.get_ref<const std::string&>().empty());
    return true;
}
} // namespace

// ---- agents and custom agents -----------------------------------------------------------

QCoro::Task<std::vector<AgentInfo>> KsAiApis::getAvailableAgents(QString projectId) {
    // The lambda and its copy of the id move into the frame of _throwing and live there until the
    // request is done. The other operations in this file rely on the same arrangement, so their
    // lambdas must capture by value as well.
    return _throwing<std::vector<AgentInfo>>([projectId]() -> QCoro::Task<std::vector<AgentInfo>> {
        QString path = agentsPath();
        // The query is written into the path by hand, so the id has to be encoded here; the note
        // operations pass theirs as QueryParams instead.
        if (!projectId.isEmpty())
            path += QStringLiteral("?projectId=") + Uri::component(projectId);
        const HttpReply reply = co_await _sendJson("GET", _baseUri(path));
        if (reply.status != 200)
            _fail(QStringLiteral("Failed to load agents (HTTP %1)").arg(reply.status), reply);
        co_return listOf<AgentInfo>(reply, &AgentInfo::fromJson);
    });
}

QCoro::Task<std::vector<AvailableTool>> KsAiApis::getAvailableTools() {
    return _throwing<std::vector<AvailableTool>>([]() -> QCoro::Task<std::vector<AvailableTool>> {
        const HttpReply reply =
            co_await _sendJson("GET", _baseUri(agentsPath(QStringLiteral("/user/available-tools"))));
        if (reply.status != 200)
            _fail(QStringLiteral("Failed to load available tools (HTTP %1)").arg(reply.status), reply);
        co_return listOf<AvailableTool>(reply, &AvailableTool::fromJson);
    });
}

QCoro::Task<Json> KsAiApis::createUserAgent(QString displayName, std::optional<QString> description,
                                            std::optional<QString> instruction, QStringList contextScopes,
                                            QStringList toolNames, QString projectId) {
    // For example, the name "Bot", an empty description, no instruction, no scopes, the tool "x"
    // and no project give {"displayName": "Bot", "description": "", "toolNames": ["x"]}.
    Json body = Json::object();
    putText(body, "displayName", displayName);
    if (description)
        putText(body, "description", *description);
    if (instruction)
        putText(body, "instruction", *instruction);
    putListIfSet(body, "contextScopes", contextScopes);
    putListIfSet(body, "toolNames", toolNames);
    putTextIfSet(body, "projectId", projectId);
    // The body is complete before the coroutine starts, and the lambda keeps its own copy. Only
    // what happens inside the lambda is covered by the error handling of _throwing; building the
    // body above is not.
    return _throwing<Json>([body]() -> QCoro::Task<Json> {
        const HttpReply reply =
            co_await _sendJson("POST", _baseUri(agentsPath(QStringLiteral("/user"))), body);
        if (reply.status != 200)
            _fail(QStringLiteral("Failed to create agent (HTTP %1)").arg(reply.status), reply);
        co_return json::parseObject(reply.body);
    });
}

QCoro::Task<Json> KsAiApis::createUserAgentFromPrompt(QString prompt, QString projectId,
                                                      QStringList contextScopes, QStringList toolNames) {
    // Only the prompt is sent in every case. There is no name, description or instruction to pass
    // on here, unlike in createUserAgent.
    Json body = Json::object();
    putText(body, "prompt", prompt);
    putTextIfSet(body, "projectId", projectId);
    putListIfSet(body, "contextScopes", contextScopes);
    putListIfSet(body, "toolNames", toolNames);
    return _throwing<Json>([body]() -> QCoro::Task<Json> {
        const HttpReply reply =
            co_await _sendJson("POST", _baseUri(agentsPath(QStringLiteral("/user/from-prompt"))), body);
        if (reply.status != 200)
            _fail(QStringLiteral("Failed to create agent (HTTP %1)").arg(reply.status), reply);
        co_return json::parseObject(reply.body);
    });
}

QCoro::Task<AgentDraftRecord> KsAiApis::generateAgentDraft(QString description, Json existingDraft) {
    Json body = Json::object();
    putText(body, "description", description);
    // The default argument is a null Json, so a first draft is requested without the key, and a
    // later round can hand the earlier draft back.
    if (isSet(existingDraft))
        body["existingDraft"] = existingDraft;
    return _throwing<AgentDraftRecord>([body]() -> QCoro::Task<AgentDraftRecord> {
        const HttpReply reply =
            co_await _sendJson("POST", _baseUri(agentsPath(QStringLiteral("/user/generate"))), body);
        // This request uses failWithErrorReply instead of _fail, so the exception message is the
        // backend's own reason when it gives one. The HTTP text is only the fallback.
        if (reply.status != 200)
            failWithErrorReply(reply, QStringLiteral("Generate failed (HTTP %1)").arg(reply.status));
        co_return AgentDraftRecord::fromJson(json::parseObject(reply.body));
    });
}

QCoro::Task<AgentDraftRecord> KsAiApis::getUserAgentDetail(QString agentName) {
    return _throwing<AgentDraftRecord>([agentName]() -> QCoro::Task<AgentDraftRecord> {
        const HttpReply reply =
            co_await _sendJson("GET", _baseUri(agentsPath(QStringLiteral("/user") + segment(agentName))));
        if (reply.status != 200)
            _fail(QStringLiteral("Failed to load agent (HTTP %1)").arg(reply.status), reply);
        // Read with the same reader as the reply of generateAgentDraft, so a stored agent and a
        // fresh draft reach the caller as the same type.
        co_return AgentDraftRecord::fromJson(json::parseObject(reply.body));
    });
}

QCoro::Task<Json> KsAiApis::updateUserAgent(QString agentName, std::optional<QString> description,
                                            std::optional<QString> instruction, QStringList contextScopes,
                                            QStringList toolNames) {
    Json body = Json::object();
    // An absent optional leaves the key out of the request, while a given empty text is sent as
    // "". Callers must keep the two apart to say "not given" or "now empty".
    if (description)
        putText(body, "description", *description);
    if (instruction)
        putText(body, "instruction", *instruction);
    // Written without putListIfSet so that removing the last scope or tool can be expressed: the
    // backend then receives [] instead of no key. A caller therefore has to pass the full lists,
    // not just the changes.
    body["contextScopes"] = json::stringList(contextScopes);
    body["toolNames"] = json::stringList(toolNames);
    return _throwing<Json>([agentName, body]() -> QCoro::Task<Json> {
        const HttpReply reply = co_await _sendJson(
            "PUT", _baseUri(agentsPath(QStringLiteral("/user") + segment(agentName))), body);
        if (reply.status != 200)
            _fail(QStringLiteral("Failed to update agent (HTTP %1)").arg(reply.status), reply);
        co_return json::parseObject(reply.body);
    });
}

QCoro::Task<void> KsAiApis::deleteUserAgent(QString agentName) {
    return _throwing<void>([agentName]() -> QCoro::Task<void> {
        const HttpReply reply =
            co_await _sendJson("DELETE", _baseUri(agentsPath(QStringLiteral("/user") + segment(agentName))));
        // Only 200 is success here, so even a 204 would throw. The deletions in this file differ:
        // deleteNote takes any 2xx and deleteLlmProfile takes only 204.
        if (reply.status != 200)
            _fail(QStringLiteral("Failed to delete agent (HTTP %1)").arg(reply.status), reply);
    });
}

QCoro::Task<Json> KsAiApis::cloneUserAgent(QString agentName, QString targetProjectId) {
    return _throwing<Json>([agentName, targetProjectId]() -> QCoro::Task<Json> {
        // The two values stand in different places and are encoded differently: the name as one
        // path segment, the project as a query component. The project is sent even when it is
        // empty.
        const QString path =
            agentsPath(QStringLiteral("/user") + segment(agentName) +
                       QStringLiteral("/clone?targetProjectId=") + Uri::component(targetProjectId));
        // All arguments are in the address, so the overload without a JSON body is used.
        const HttpReply reply = co_await _sendJson("POST", _baseUri(path));
        if (reply.status != 200)
            _fail(QStringLiteral("Failed to clone agent (HTTP %1)").arg(reply.status), reply);
        co_return json::parseObject(reply.body);
    });
}

// ---- notes --------------------------------------------------------------------------------

QCoro::Task<std::vector<NoteRecord>> KsAiApis::getNotes(QString projectId) {
    return _throwing<std::vector<NoteRecord>>([projectId]() -> QCoro::Task<std::vector<NoteRecord>> {
        // The empty path addresses the notes as a whole; a single note is reached by passing
        // segment(noteId). Without a project the query is left out.
        const HttpReply reply = co_await _sendJson("GET", _noteUri({}, projectQuery(projectId)));
        if (reply.status != 200)
            _fail(QStringLiteral("Failed to load notes (HTTP %1)").arg(reply.status), reply);
        co_return listOf<NoteRecord>(reply, &NoteRecord::fromJson);
    });
}

QCoro::Task<std::vector<NoteRecord>> KsAiApis::searchNotes(QString projectId, QString query) {
    return _bestEffort<std::vector<NoteRecord>>(
        kApi + QStringLiteral(" searchNotes"), {},
        [projectId, query]() -> QCoro::Task<std::vector<NoteRecord>> {
            // Both parameters are always sent, so an empty project goes out as an empty value
            // here, whereas getNotes omits it.
            const QueryParams params{{QStringLiteral("q"), query}, {QStringLiteral("projectId"), projectId}};
            const HttpReply reply = co_await _sendJson("GET", _noteUri({}, params));
            // A refused search is returned as "nothing found" and not logged; only an exception,
            // such as a body that is not valid JSON, produces the log line of _bestEffort.
            if (reply.status != 200)
                co_return std::vector<NoteRecord>{};
            co_return listOf<NoteRecord>(reply, &NoteRecord::fromJson);
        });
}

QCoro::Task<std::optional<NoteRecord>> KsAiApis::pinNote(QString content, QString mcpUrl, QString projectId) {
    Json body = Json::object();
    putText(body, "content", content);
    putTextIfSet(body, "mcpUrl", mcpUrl);
    putTextIfSet(body, "projectId", projectId);
    // The result is none in three cases: a status other than 200, a 200 without a note, and an
    // exception. The status line logged inside the lambda helps to tell them apart afterwards.
    return _bestEffort<std::optional<NoteRecord>>(
        kApi + QStringLiteral(" pinNote"), std::nullopt, [body]() -> QCoro::Task<std::optional<NoteRecord>> {
            const HttpReply reply = co_await _sendJson("POST", _noteUri(), body);
            DebugLog::line(kApi + QStringLiteral(" pinNote → ") + status(reply));
            if (reply.status != 200)
                co_return std::nullopt;
            co_return noteOf(reply);
        });
}

QCoro::Task<std::optional<NoteRecord>> KsAiApis::saveNoteDirect(QString noteId, QString title,
                                                                std::vector<NoteItem> items, QStringList tags,
                                                                QString projectId) {
    Json body = Json::object();
    // Title, items and tags are written even when empty, so the request carries the whole content
    // of the note and a caller must not pass only what changed. Only the project may be missing.
    putText(body, "title", title);
    // Starts as an array rather than a null value, so a note without items is sent as [].
    Json itemList = Json::array();
    for (const NoteItem& item : items)
        itemList.push_back(item.toJson());
    body["items"] = std::move(itemList);
    body["tags"] = json::stringList(tags);
    putTextIfSet(body, "projectId", projectId);
    return _bestEffort<std::optional<NoteRecord>>(
        kApi + QStringLiteral(" saveNoteDirect"), std::nullopt,
        [noteId, body]() -> QCoro::Task<std::optional<NoteRecord>> {
            // PATCH carries finished content, while updateNote sends PUT to the same path with an
            // instruction. Swapping the methods would send the wrong kind of body to the backend's
            // handler.
            const HttpReply reply = co_await _sendJson("PATCH", _noteUri(segment(noteId)), body);
            DebugLog::line(kApi + QStringLiteral(" saveNoteDirect(%1) → %2").arg(noteId, status(reply)));
            if (reply.status != 200)
                co_return std::nullopt;
            co_return noteOf(reply);
        });
}

QCoro::Task<std::optional<NoteRecord>> KsAiApis::updateNote(QString noteId, QString instruction,
                                                            QString projectId) {
    Json body = Json::object();
    // The caller supplies no note content, only the instruction; the resulting note is whatever
    // the reply carries under "note".
    putText(body, "instruction", instruction);
    putTextIfSet(body, "projectId", projectId);
    return _bestEffort<std::optional<NoteRecord>>(
        kApi + QStringLiteral(" updateNote"), std::nullopt,
        [noteId, body]() -> QCoro::Task<std::optional<NoteRecord>> {
            const HttpReply reply = co_await _sendJson("PUT", _noteUri(segment(noteId)), body);
            DebugLog::line(kApi + QStringLiteral(" updateNote(%1) → %2").arg(noteId, status(reply)));
            if (reply.status != 200)
                co_return std::nullopt;
            co_return noteOf(reply);
        });
}

QCoro::Task<bool> KsAiApis::deleteNote(QString noteId) {
    // The caller learns whether the note is gone, so a failed deletion is not shown as done.
    return _bestEffort<bool>(kApi + QStringLiteral(" deleteNote"), false, [noteId]() -> QCoro::Task<bool> {
        const HttpReply reply = co_await _sendJson("DELETE", _noteUri(segment(noteId)));
        DebugLog::line(kApi + QStringLiteral(" deleteNote(%1) → %2").arg(noteId, status(reply)));
        // Both 200 and 204 give true. A 404 gives false, even though the note may already have
        // been gone.
        co_return reply.status >= 200 && reply.status < 300;
    });
}

// ---- AI provider profiles -------------------------------------------------------------------

QCoro::Task<std::vector<Json>> KsAiApis::fetchLlmProfiles() {
    return _bestEffort<std::vector<Json>>(
        kProfiles + QStringLiteral(" fetchLlmProfiles"), {}, []() -> QCoro::Task<std::vector<Json>> {
            const HttpReply reply = co_await _sendJson("GET", _baseUri(profilesPath()));
            // A bad status looks like an empty list to the caller and is not logged. Where that
            // difference matters, fetchLlmProfilesOrThrow is the one to call.
            if (reply.status != 200)
                co_return std::vector<Json>{};
            // The reader hands each object back as it is, so the caller gets the raw profile with
            // all the fields the backend sent.
            co_return listOf<Json>(reply, [](const Json& profile) { return profile; });
        });
}

QCoro::Task<std::vector<Json>> KsAiApis::fetchLlmProfilesOrThrow() {
    return _throwing<std::vector<Json>>([]() -> QCoro::Task<std::vector<Json>> {
        const HttpReply reply = co_await _sendJson("GET", _baseUri(profilesPath()));
        // This check is what separates the two fetches: the same reply that gives an empty list
        // above raises an exception here.
        if (reply.status != 200)
            _fail(QStringLiteral("Failed to load provider profiles (HTTP %1)").arg(reply.status), reply);
        co_return listOf<Json>(reply, [](const Json& profile) { return profile; });
    });
}

QCoro::Task<bool> KsAiApis::saveLlmProfile(QString providerId, QString displayName, QString inferenceUrl,
                                           QString apiKey, QStringList modelsList, QString selectedModel) {
    // The provider id is not part of the body; it only appears in the path below.
    Json body = Json::object();
    putText(body, "displayName", displayName);
    putText(body, "inferenceUrl", inferenceUrl);
    putTextIfSet(body, "apiKey", apiKey);
    body["modelsList"] = json::stringList(modelsList);
    putTextIfSet(body, "selectedModel", selectedModel);
    // Every save also marks the profile as active; there is no argument for storing an inactive
    // one.
    body["active"] = true;
    return _bestEffort<bool>(
        kProfiles + QStringLiteral(" saveLlmProfile"), false, [providerId, body]() -> QCoro::Task<bool> {
            const HttpReply reply =
                co_await _sendJson("PUT", _baseUri(profilesPath(segment(providerId))), body);
            // Any other status, even another 2xx, gives false. Nothing is thrown for it, so
            // _bestEffort writes no log line.
            co_return reply.status == 200;
        });
}

QCoro::Task<bool> KsAiApis::saveLlmSelection(QString providerId, QString selectedModel) {
    Json body = Json::object();
    // Only the model and the active mark are sent, so switching models does not need the address,
    // key or model list that saveLlmProfile takes.
    putText(body, "selectedModel", selectedModel);
    body["active"] = true;
    return _bestEffort<bool>(
        kProfiles + QStringLiteral(" saveLlmSelection"), false, [providerId, body]() -> QCoro::Task<bool> {
            // The sub-route is joined after the id has been encoded, so its slash stays a
            // separator.
            const HttpReply reply = co_await _sendJson(
                "PUT", _baseUri(profilesPath(segment(providerId) + QStringLiteral("/selection"))), body);
            co_return reply.status == 200;
        });
}

QCoro::Task<bool> KsAiApis::deleteLlmProfile(QString providerId) {
    return _bestEffort<bool>(
        kProfiles + QStringLiteral(" deleteLlmProfile"), false, [providerId]() -> QCoro::Task<bool> {
            const HttpReply reply = co_await _sendJson("DELETE", _baseUri(profilesPath(segment(providerId))));
            // Only 204 counts as deleted. False covers both a refusal and an exception, and only
            // the exception is logged.
            co_return reply.status == 204;
        });
}

} // namespace ks::inline api
