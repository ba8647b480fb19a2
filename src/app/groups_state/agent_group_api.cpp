/*
 * Turns group and meeting operations into HTTP requests and the JSON answers back into values. The
 * public methods build a URL with _groupUri() or _projectUri(), add a body where one is needed,
 * and pass both to call(), which fetches headers, sends, and checks the status. Decoding therefore
 * starts only once the status has been accepted. Errors travel to the awaiting caller as
 * exceptions; nothing is caught or repeated here.
 */
#include "groups_state/agent_group_api.h"

#include "api/api_call.h"
#include "api/backend_session.h"
#include "api/project_api.h"
#include "shared/errors.h"

namespace ks::inline project {

AgentGroupApi& AgentGroupApi::of(BackendSession& session) {
    return session.client<AgentGroupApi>();
}

QUrl AgentGroupApi::_groupUri(const QString& encodedSuffix, const std::optional<QueryParams>& query) const {
    // The suffix is joined as it is, so callers must have encoded it, with its leading slash,
    // beforehand. ApiCall::segment() does both for an id.
    return m_session.uri(QStringLiteral("/api/v1/groups") + encodedSuffix, query);
}

QUrl AgentGroupApi::_projectUri(const QString& projectId, const QString& encodedSuffix) const {
    return m_session.uri(QStringLiteral("/api/v1/project") + ApiCall::segment(projectId) + encodedSuffix);
}

// The parameters are taken by value because the coroutine suspends twice; references to a caller's
// temporaries could dangle by the time the request is sent.
QCoro::Task<HttpReply> AgentGroupApi::call(QByteArray method, QUrl url, QString operation,
                                           std::optional<Json> body) {
    if (!m_session.token() && !m_session.hasTokenSource())
        throw ApiException(QStringLiteral("Auth token not set"), 401, QString());
    // The session asks the token provider each time, so a token that expired since the last
    // call is renewed rather than sent again.
    HeaderList headers = co_await m_session.headers();
    // A call without a body sends an empty payload, not the JSON text "null".
    QByteArray payload = body ? json::dump(*body) : QByteArray();
    HttpReply reply =
        co_await m_session.send(std::move(method), std::move(url), std::move(headers), std::move(payload));
    // The check comes before the reply is handed back, so the decoders never see an error page as
    // if it were data. The operation name ends up in the error text.
    ProjectApi::_check(reply, operation);
    co_return reply;
}

// ---- groups ---------------------------------------------------------------------------

Json AgentGroupApi::createBody(const AgentGroupInput& in, const QString& projectId) {
    Json body = Json::object();
    body["name"] = json::toStd(in.name);
    if (in.description)
        body["description"] = json::toStd(*in.description);
    body["memberAgentNames"] = json::stringList(in.memberAgentNames);
    body["discussionRounds"] = in.discussionRounds;
    body["autoTrigger"] = in.autoTrigger;
    body["projectId"] = json::toStd(projectId);
    if (!in.savedTopics.isEmpty())
        body["savedTopics"] = json::stringList(in.savedTopics);
    // Unset tags and an empty tag list give the same body here, without the key. updateBody()
    // tells the two apart.
    if (in.tags && !in.tags->isEmpty())
        body["tags"] = json::stringList(*in.tags);
    return body;
}

Json AgentGroupApi::updateBody(const AgentGroupInput& in) {
    Json body = Json::object();
    body["name"] = json::toStd(in.name);
    if (in.description)
        body["description"] = json::toStd(*in.description);
    body["memberAgentNames"] = json::stringList(in.memberAgentNames);
    body["discussionRounds"] = in.discussionRounds;
    body["autoTrigger"] = in.autoTrigger;
    // Unlike in createBody(), the topics are sent even when empty, so that removing the last one
    // reaches the backend.
    body["savedTopics"] = json::stringList(in.savedTopics);
    // Unset tags leave the key out, while an empty list is sent as []. A caller that wants to
    // clear the tags must therefore set an empty list. The project id is not part of an update.
    if (in.tags)
        body["tags"] = json::stringList(*in.tags);
    return body;
}

QCoro::Task<std::vector<AgentGroup>> AgentGroupApi::listGroups(std::optional<QString> projectId) {
    std::optional<QueryParams> query;
    // Without a project id the request has no query at all, rather than an empty projectId value.
    if (projectId)
        query = QueryParams{{QStringLiteral("projectId"), *projectId}};
    const HttpReply reply =
        co_await call("GET", _groupUri(QString(), query), QStringLiteral("listGroups"), {});
    co_return json::readObjectList<AgentGroup>(ProjectApi::_decode(reply), &AgentGroup::fromJson);
}

QCoro::Task<AgentGroup> AgentGroupApi::createGroup(AgentGroupInput input, QString projectId) {
    const HttpReply reply = co_await call("POST", _groupUri(QString()), QStringLiteral("createGroup"),
                                          createBody(input, projectId));
    co_return AgentGroup::fromJson(ProjectApi::_decodeObject(reply));
}

QCoro::Task<AgentGroup> AgentGroupApi::updateGroup(QString groupId, AgentGroupInput input) {
    const HttpReply reply = co_await call("PUT", _groupUri(ApiCall::segment(groupId)),
                                          QStringLiteral("updateGroup"), updateBody(input));
    co_return AgentGroup::fromJson(ProjectApi::_decodeObject(reply));
}

QCoro::Task<void> AgentGroupApi::deleteGroup(QString groupId) {
    // The reply's content is ignored; a refused delete shows itself as the exception from call().
    co_await call("DELETE", _groupUri(ApiCall::segment(groupId)), QStringLiteral("deleteGroup"), {});
}

// ---- meetings -------------------------------------------------------------------------

Json AgentGroupApi::triggerBody(const QString& groupId, const std::optional<QString>& topic,
                                const std::optional<QList<ProjectContextRef>>& refs) {
    Json body = Json::object();
    // A missing topic leaves its key out, but a topic that is set to an empty string is still
    // sent.
    if (topic)
        body["topic"] = json::toStd(*topic);
    body["groupId"] = json::toStd(groupId);
    // Null and an empty list are treated alike: neither adds "contextRefs".
    if (refs && !refs->isEmpty()) {
        Json list = Json::array();
        for (const ProjectContextRef& ref : *refs)
            list.push_back(ref.toJson());
        body["contextRefs"] = std::move(list);
    }
    return body;
}

QCoro::Task<Json> AgentGroupApi::triggerStrategy(QString projectId, QString groupId,
                                                 std::optional<QString> topic,
                                                 std::optional<QList<ProjectContextRef>> refs) {
    const HttpReply reply =
        co_await call("POST", _projectUri(projectId, QStringLiteral("/strategy/trigger")),
                      QStringLiteral("triggerStrategy"), triggerBody(groupId, topic, refs));
    co_return ProjectApi::_decodeObject(reply);
}

QCoro::Task<std::vector<BoardMeeting>> AgentGroupApi::listMeetings(QString projectId) {
    const HttpReply reply = co_await call("GET", _projectUri(projectId, QStringLiteral("/board-meetings")),
                                          QStringLiteral("listMeetings"), {});
    co_return json::readObjectList<BoardMeeting>(ProjectApi::_decode(reply), &BoardMeeting::fromJson);
}

QCoro::Task<BoardMeeting> AgentGroupApi::getMeeting(QString projectId, QString meetingId) {
    const QUrl url = _projectUri(projectId, QStringLiteral("/board-meetings") + ApiCall::segment(meetingId));
    const HttpReply reply = co_await call("GET", url, QStringLiteral("getMeeting"), {});
    co_return BoardMeeting::fromJson(ProjectApi::_decodeObject(reply));
}

QCoro::Task<void> AgentGroupApi::command(QString projectId, QString meetingId, QString verb,
                                         QString operation) {
    // For project "p1", meeting "m7" and verb "pause" the path becomes
    // /api/v1/project/p1/board-meetings/m7/pause. The verb is appended without encoding, so it
    // must be a literal that is valid in a path.
    const QUrl url = _projectUri(projectId, QStringLiteral("/board-meetings") + ApiCall::segment(meetingId) +
                                                QLatin1Char('/') + verb);
    co_await call("POST", url, std::move(operation), {});
}

QCoro::Task<void> AgentGroupApi::pauseMeeting(QString projectId, QString meetingId) {
    // This is an ordinary function that returns the task of command(), not a coroutine. The moved
    // strings live on in command()'s own frame, so nothing here has to outlast the return. The
    // other three commands work the same way.
    return command(std::move(projectId), std::move(meetingId), QStringLiteral("pause"),
                   QStringLiteral("pauseMeeting"));
}

QCoro::Task<void> AgentGroupApi::resumeMeeting(QString projectId, QString meetingId) {
    return command(std::move(projectId), std::move(meetingId), QStringLiteral("resume"),
                   QStringLiteral("resumeMeeting"));
}

QCoro::Task<void> AgentGroupApi::stopMeeting(QString projectId, QString meetingId) {
    return command(std::move(projectId), std::move(meetingId), QStringLiteral("stop"),
                   QStringLiteral("stopMeeting"));
}

QCoro::Task<void> AgentGroupApi::finalizeNow(QString projectId, QString meetingId) {
    // The path uses "finalize-now" but errors use the operation name, for instance "finalizeNow
    // failed (HTTP 409)".
    return command(std::move(projectId), std::move(meetingId), QStringLiteral("finalize-now"),
                   QStringLiteral("finalizeNow"));
}

} // namespace ks::inline project
