/*
 * Turns each agent operation into one HTTP request under /api/v1/agents and its reply into agents,
 * tools, a draft or plain JSON. The methods are plain functions, not coroutines: they build any
 * request body at once, then return the task that throwing makes from a lambda sending the
 * request. The lambdas capture the arguments by value because the parameters are gone once the
 * method has returned. They also capture this, so the AgentApi must outlive the task. A status
 * other than 200 goes to a failure helper.
 */
#include "api/agent_api.h"

#include "api/api_call.h"
#include "api/backend_session.h"

namespace ks::inline api {

using namespace ApiCall;

namespace {
// Adds no separator of its own, so a non-empty rest must begin with one: /user/generate gives
// /api/v1/agents/user/generate.
QString agentsPath(const QString& rest = {}) {
    return QStringLiteral("/api/v1/agents") + rest;
}

// Tells whether a JSON value carries anything worth sending: null, an empty string, {} and [] do
// not, while false and 0 do.
bool isSet(const Json& value) {
    if (value.is_null())
        return false;
    // empty() on a JSON string is false even for a zero-length one, since it only looks into
    // containers, so the string's own text is tested as well.
    if (value.is_string() || value.is_object() || value.is_array())
        return !value.empty() && !(value.is_string() && value.get_ref<const std::string&>().empty());
    return true;
}
} // namespace

QCoro::Task<std::vector<AgentInfo>> AgentApi::getAvailableAgents(QString projectId) {
    return throwing<std::vector<AgentInfo>>([this, projectId]() -> QCoro::Task<std::vector<AgentInfo>> {
        // The project is optional: p1 gives /api/v1/agents?projectId=p1, an empty id the bare
        // path.
        QString path = agentsPath();
        if (!projectId.isEmpty())
            path += QStringLiteral("?projectId=") + Uri::component(projectId);
        const HttpReply reply = co_await m_session.sendJson("GET", m_session.uri(path));
        if (reply.status != 200)
            fail(QStringLiteral("Failed to load agents (HTTP %1)").arg(reply.status), reply);
        co_return listOf<AgentInfo>(reply, &AgentInfo::fromJson);
    });
}

QCoro::Task<std::vector<AvailableTool>> AgentApi::getAvailableTools() {
    return throwing<std::vector<AvailableTool>>([this]() -> QCoro::Task<std::vector<AvailableTool>> {
        const HttpReply reply = co_await m_session.sendJson(
            "GET", m_session.uri(agentsPath(QStringLiteral("/user/available-tools"))));
        if (reply.status != 200)
            fail(QStringLiteral("Failed to load available tools (HTTP %1)").arg(reply.status), reply);
        co_return listOf<AvailableTool>(reply, &AvailableTool::fromJson);
    });
}

QCoro::Task<Json> AgentApi::createUserAgent(QString displayName, std::optional<QString> description,
                                            std::optional<QString> instruction, QStringList contextScopes,
                                            QStringList toolNames, QString projectId) {
    // An absent description or instruction leaves its key out, while one that is present but empty
    // is still passed to putText. The lists and the project go through the IfSet helpers instead.
    Json body = Json::object();
    putText(body, "displayName", displayName);
    if (description)
        putText(body, "description", *description);
    if (instruction)
        putText(body, "instruction", *instruction);
    putListIfSet(body, "contextScopes", contextScopes);
    putListIfSet(body, "toolNames", toolNames);
    putTextIfSet(body, "projectId", projectId);
    return throwing<Json>([this, body]() -> QCoro::Task<Json> {
        const HttpReply reply =
            co_await m_session.sendJson("POST", m_session.uri(agentsPath(QStringLiteral("/user"))), body);
        if (reply.status != 200)
            fail(QStringLiteral("Failed to create agent (HTTP %1)").arg(reply.status), reply);
        co_return json::parseObject(reply.body);
    });
}

QCoro::Task<Json> AgentApi::createUserAgentFromPrompt(QString prompt, QString projectId,
                                                      QStringList contextScopes, QStringList toolNames) {
    Json body = Json::object();
    putText(body, "prompt", prompt);
    putTextIfSet(body, "projectId", projectId);
    putListIfSet(body, "contextScopes", contextScopes);
    putListIfSet(body, "toolNames", toolNames);
    return throwing<Json>([this, body]() -> QCoro::Task<Json> {
        const HttpReply reply = co_await m_session.sendJson(
            "POST", m_session.uri(agentsPath(QStringLiteral("/user/from-prompt"))), body);
        if (reply.status != 200)
            fail(QStringLiteral("Failed to create agent (HTTP %1)").arg(reply.status), reply);
        co_return json::parseObject(reply.body);
    });
}

QCoro::Task<AgentDraftRecord> AgentApi::generateAgentDraft(QString description, Json existingDraft) {
    Json body = Json::object();
    putText(body, "description", description);
    // With null or {} as the existing draft, the request holds the description alone.
    if (isSet(existingDraft))
        body["existingDraft"] = existingDraft;
    return throwing<AgentDraftRecord>([this, body]() -> QCoro::Task<AgentDraftRecord> {
        const HttpReply reply = co_await m_session.sendJson(
            "POST", m_session.uri(agentsPath(QStringLiteral("/user/generate"))), body);
        if (reply.status != 200)
            failWithErrorReply(reply, QStringLiteral("Generate failed (HTTP %1)").arg(reply.status));
        co_return AgentDraftRecord::fromJson(json::parseObject(reply.body));
    });
}

QCoro::Task<AgentDraftRecord> AgentApi::getUserAgentDetail(QString agentName) {
    return throwing<AgentDraftRecord>([this, agentName]() -> QCoro::Task<AgentDraftRecord> {
        // The path is joined as /user plus segment(agentName) with no slash between them, so
        // segment has to supply it.
        const HttpReply reply = co_await m_session.sendJson(
            "GET", m_session.uri(agentsPath(QStringLiteral("/user") + segment(agentName))));
        if (reply.status != 200)
            fail(QStringLiteral("Failed to load agent (HTTP %1)").arg(reply.status), reply);
        co_return AgentDraftRecord::fromJson(json::parseObject(reply.body));
    });
}

QCoro::Task<Json> AgentApi::updateUserAgent(QString agentName, std::optional<QString> description,
                                            std::optional<QString> instruction, QStringList contextScopes,
                                            QStringList toolNames) {
    Json body = Json::object();
    if (description)
        putText(body, "description", *description);
    if (instruction)
        putText(body, "instruction", *instruction);
    // Both lists are put in the body even when empty, whereas createUserAgent leaves that to
    // putListIfSet. A caller who wants to change just the description therefore still sends a
    // value for both.
    body["contextScopes"] = json::stringList(contextScopes);
    body["toolNames"] = json::stringList(toolNames);
    return throwing<Json>([this, agentName, body]() -> QCoro::Task<Json> {
        const HttpReply reply = co_await m_session.sendJson(
            "PUT", m_session.uri(agentsPath(QStringLiteral("/user") + segment(agentName))), body);
        if (reply.status != 200)
            fail(QStringLiteral("Failed to update agent (HTTP %1)").arg(reply.status), reply);
        co_return json::parseObject(reply.body);
    });
}

QCoro::Task<void> AgentApi::deleteUserAgent(QString agentName) {
    return throwing<void>([this, agentName]() -> QCoro::Task<void> {
        const HttpReply reply = co_await m_session.sendJson(
            "DELETE", m_session.uri(agentsPath(QStringLiteral("/user") + segment(agentName))));
        // There is no value to return, so the status is the sole sign of success; a 204 is treated
        // as a failure here too.
        if (reply.status != 200)
            fail(QStringLiteral("Failed to delete agent (HTTP %1)").arg(reply.status), reply);
    });
}

QCoro::Task<Json> AgentApi::cloneUserAgent(QString agentName, QString targetProjectId) {
    return throwing<Json>([this, agentName, targetProjectId]() -> QCoro::Task<Json> {
        // Everything the clone needs travels in the URL, and no body is passed. Unlike the
        // projectId of getAvailableAgents, the target is appended even when empty; p2 ends the
        // path in /clone?targetProjectId=p2.
        const QString path =
            agentsPath(QStringLiteral("/user") + segment(agentName) +
                       QStringLiteral("/clone?targetProjectId=") + Uri::component(targetProjectId));
        const HttpReply reply = co_await m_session.sendJson("POST", m_session.uri(path));
        if (reply.status != 200)
            fail(QStringLiteral("Failed to clone agent (HTTP %1)").arg(reply.status), reply);
        co_return json::parseObject(reply.body);
    });
}

} // namespace ks::inline api
