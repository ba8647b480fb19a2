/*
 * Talks to the backend about projects, their plans, index, logs, search and embedding settings,
 * and decodes the replies into models or plain JSON. A method builds its address from encoded
 * segments and sends through _call, which throws on a status outside 2xx, or through _unchecked,
 * when it gives a status its own meaning. Both fetch the session's headers anew for each request
 * and end in _send. Replies are decoded by the charset they declare before they are parsed. Some
 * queries swallow failures and return nothing, so their callers can't tell an error from an absent
 * value.
 */
#include "api/project_api.h"

#include "api/api_path.h"
#include "api/backend_session.h"
#include "shared/errors.h"

#include <QStringDecoder>

namespace ks::inline api {

namespace {
// Header names are compared without regard to case, as HTTP demands. The first match wins, and a
// missing header gives an empty value.
QByteArray headerValue(const HttpReply& reply, const QByteArray& name) {
    for (const auto& [key, value] : reply.headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// An absent address and one of blanks only both come out empty, so callers need a single isEmpty
// test to leave the key out.
QString trimmedUrl(const std::optional<QString>& url) {
    return url ? url->trimmed() : QString();
}
} // namespace

// ---- frame -------------------------------------------------------------------------------

QUrl ProjectApi::_uri(const QString& encodedPath, const std::optional<QueryParams>& query) {
    return m_session.uri(QStringLiteral("/api/v1/project") + encodedPath, query);
}

QUrl ProjectApi::_uri(const QString& encodedPath) {
    return _uri(encodedPath, std::nullopt);
}

QUrl ProjectApi::_projectsUri(const QString& encodedPath) {
    return m_session.uri(QStringLiteral("/api/v1/projects") + encodedPath);
}

QUrl ProjectApi::_taskUri(const QString& encodedPath) {
    return m_session.uri(QStringLiteral("/api/v1/task") + encodedPath);
}

QString ProjectApi::_segment(const QString& id) {
    // Ids also arrive from outside (the loopback open-project route, backend replies) and may
    // hold "/" or ".." (a repository named after its owner): encoded as one segment they can
    // neither climb nor split the path. Only what cannot be a segment (nothing, "." or "..")
    // is refused.
    return apiPath::segment(id);
}

// Lets the whole 2xx range through, so 201 or 204 pass as well as 200. Otherwise the exception
// carries the status and the decoded body, which lets a caller tell a 404 from a 500 and show the
// backend's own text.
void ProjectApi::_check(const HttpReply& reply, const QString& operation) {
    if (reply.status >= 200 && reply.status <= 299)
        return;
    throw ApiException(operation + QStringLiteral(" failed (HTTP %1)").arg(reply.status), reply.status,
                       _bodyText(reply));
}

// Picks the charset in three steps: the one named in Content-Type, else UTF-8 for JSON media
// types, else Latin-1. For example, "application/problem+json" without a parameter is read as
// UTF-8 because of its "+json" ending, while "text/plain" alone is read as Latin-1.
QString ProjectApi::_bodyText(const HttpReply& reply) {
    const QByteArray contentType = headerValue(reply, "Content-Type");
    const QList<QByteArray> parts = contentType.split(';');
    const QByteArray mediaType = parts.value(0).trimmed().toLower();
    QByteArray charset;
    // Starts at 1 because part 0 is the media type. The name is matched in lower case, but the
    // value is cut from the original text after the 8 characters of "charset=" and loses its
    // quotes: Charset="UTF-8" yields UTF-8. If the parameter is repeated, the last one counts.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray param = parts[i].trimmed();
        if (param.toLower().startsWith("charset="))
            charset = param.mid(8).trimmed().replace('"', QByteArray());
    }
    if (charset.isEmpty() && (mediaType == "application/json" || mediaType.endsWith("+json")))
        charset = "utf-8";
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        // A charset name that Qt doesn't know leaves the decoder invalid, and the body falls
        // through to Latin-1.
        if (decoder.isValid())
            return decoder.decode(reply.body);
    }
    // Latin-1 maps every byte to one character, so this last resort can't fail, which matters
    // because _check calls this while it is building an exception.
    return QString::fromLatin1(reply.body);
}

Json ProjectApi::_decode(const HttpReply& reply) {
    // The body goes through text and back to UTF-8, so the parser gets UTF-8 whatever charset the
    // reply was sent in.
    return json::parse(_bodyText(reply).toUtf8());
}

Json ProjectApi::_decodeObject(const HttpReply& reply) {
    return json::parseObject(_bodyText(reply).toUtf8());
}

// Alternative to _check for calls whose error text is meant for the user. Only an exact 200
// succeeds, and with an empty body it gives an empty object. For other statuses a non-null "error"
// in the body becomes the message; failing that, the message is made from leadText and the status.
Json ProjectApi::_errorTextResult(const HttpReply& reply, const QString& leadText) {
    const Json body = reply.body.isEmpty() ? Json::object() : _decodeObject(reply);
    if (reply.status == 200)
        return body;
    auto error = body.find("error");
    if (error != body.end() && !error->is_null())
        throw PlainException(json::textForm(*error));
    // leadText must end inside an open parenthesis, which is closed here: "reset failed (HTTP "
    // and 503 give "reset failed (HTTP 503)".
    throw PlainException(leadText + QString::number(reply.status) + QLatin1Char(')'));
}

// ---- transport ---------------------------------------------------------------------------

QCoro::Task<HttpReply> ProjectApi::_send(QByteArray method, QUrl url, HeaderList headers, QByteArray body) {
    return m_session.sendOneOff(std::move(method), std::move(url), std::move(headers), std::move(body));
}

// Returns the reply whatever its status, so the caller must judge it. Failures while getting the
// headers or sending still come out as exceptions. Arguments are taken by value because the
// coroutine suspends at the headers before it uses them.
QCoro::Task<HttpReply> ProjectApi::_unchecked(QByteArray method, QUrl url, std::optional<Json> body) {
    HeaderList headers = co_await m_session.headers();
    QByteArray payload;
    // Without a body the payload stays empty, which is different from sending an empty JSON
    // object.
    if (body)
        payload = json::dump(*body);
    co_return co_await _send(std::move(method), std::move(url), std::move(headers), std::move(payload));
}

// The usual way to send: the same request as _unchecked, but a reply comes back only if its status
// is 2xx. The operation name is used solely for the error message, as in "getProject failed (HTTP
// 404)".
QCoro::Task<HttpReply> ProjectApi::_call(QByteArray method, QUrl url, QString operation,
                                         std::optional<Json> body) {
    HttpReply reply = co_await _unchecked(std::move(method), std::move(url), std::move(body));
    _check(reply, operation);
    co_return reply;
}

QCoro::Task<HttpReply> ProjectApi::_call(QByteArray method, QUrl url, QString operation) {
    return _call(std::move(method), std::move(url), std::move(operation), std::optional<Json>());
}

// ---- projects ----------------------------------------------------------------------------

QCoro::Task<std::vector<Project>> ProjectApi::listProjects() {
    const QUrl url = _uri(QString());
    const HttpReply reply = co_await _call("GET", url, QStringLiteral("listProjects"));
    co_return json::readObjectList<Project>(_decode(reply), &Project::fromJson);
}

QCoro::Task<Project> ProjectApi::getProject(QString projectId) {
    const QUrl url = _uri(_segment(projectId));
    const HttpReply reply = co_await _call("GET", url, QStringLiteral("getProject"));
    co_return Project::fromJson(_decodeObject(reply));
}

QCoro::Task<void> ProjectApi::deleteProject(QString projectId) {
    const QUrl url = _uri(_segment(projectId));
    co_await _call("DELETE", url, QStringLiteral("deleteProject"));
}

QCoro::Task<Project> ProjectApi::ensureDefaultProject() {
    const QUrl url = _uri(QStringLiteral("/ensure-default"));
    const HttpReply reply = co_await _call("POST", url, QStringLiteral("ensureDefaultProject"));
    co_return Project::fromJson(_decodeObject(reply));
}

QCoro::Task<Json> ProjectApi::linkProject(QString hostProjectPath, QString name,
                                          std::optional<QString> projectId) {
    const QUrl url = _uri(QStringLiteral("/link"));
    Json body = Json::object();
    // An absent id leaves the key out rather than sending null, so the backend can tell that none
    // was given.
    if (projectId)
        body["projectId"] = json::toStd(*projectId);
    body["name"] = json::toStd(name);
    body["hostProjectPath"] = json::toStd(hostProjectPath);
    std::optional<Json> payload(std::move(body));
    const HttpReply reply = co_await _call("POST", url, QStringLiteral("linkProject"), std::move(payload));
    co_return _decodeObject(reply);
}

QCoro::Task<Json> ProjectApi::linkProject(QString hostProjectPath, QString name) {
    return linkProject(std::move(hostProjectPath), std::move(name), std::optional<QString>());
}

QCoro::Task<Project> ProjectApi::claimProject(QString projectId) {
    const QUrl url = _uri(_segment(projectId) + QStringLiteral("/claim"));
    const HttpReply reply = co_await _call("POST", url, QStringLiteral("claimProject"));
    co_return Project::fromJson(_decodeObject(reply));
}

// Never lets a std::exception out: a status other than 200, a failed request and an unreadable
// list all give an empty list. An empty result therefore doesn't prove that there is nothing to
// claim.
QCoro::Task<std::vector<Project>> ProjectApi::listClaimableProjects() {
    try {
        const QUrl url = _uri(QStringLiteral("/claimable"));
        const HttpReply reply = co_await _unchecked("GET", url, std::nullopt);
        if (reply.status != 200)
            co_return std::vector<Project>();
        co_return json::readObjectList<Project>(_decode(reply), &Project::fromJson);
    } catch (const std::exception&) {
        co_return std::vector<Project>();
    }
}

// The quiet variant of refreshContext, with the same GET. A 404 means there is no document yet;
// other failures are folded into the same nullopt by the catch, including an exception raised
// while building the path.
QCoro::Task<std::optional<ProjectContextDoc>> ProjectApi::getContextDoc(QString projectId) {
    try {
        const QUrl url = _uri(_segment(projectId) + QStringLiteral("/context"));
        const HttpReply reply = co_await _unchecked("GET", url, std::nullopt);
        if (reply.status == 404)
            co_return std::nullopt;
        _check(reply, QStringLiteral("getContextDoc"));
        co_return ProjectContextDoc::fromJson(_decodeObject(reply));
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

// Here nullopt means only 404. Other statuses outside 2xx throw, so a caller who asked for a
// refresh can show what went wrong instead of an empty document.
QCoro::Task<std::optional<ProjectContextDoc>> ProjectApi::refreshContext(QString projectId) {
    const QUrl url = _uri(_segment(projectId) + QStringLiteral("/context"));
    const HttpReply reply = co_await _unchecked("GET", url, std::nullopt);
    if (reply.status == 404)
        co_return std::nullopt;
    _check(reply, QStringLiteral("refreshContext"));
    co_return ProjectContextDoc::fromJson(_decodeObject(reply));
}

QCoro::Task<void> ProjectApi::reindexProject(QString projectId) {
    try {
        const QUrl url = _uri(_segment(projectId) + QStringLiteral("/reindex"));
        // The reply is dropped without a look at its status, and exceptions end in the empty
        // handler. The caller learns only that the attempt is over, not whether indexing started;
        // getIndexStatus is the call that asks for the state.
        co_await _unchecked("POST", url, std::nullopt);
    } catch (const std::exception&) {
    }
}

QCoro::Task<std::optional<Json>> ProjectApi::getIndexStatus(QString projectId) {
    try {
        const QUrl url = _uri(_segment(projectId) + QStringLiteral("/index-status"));
        const HttpReply reply = co_await _unchecked("GET", url, std::nullopt);
        if (reply.status != 200)
            co_return std::nullopt;
        co_return _decodeObject(reply);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

// Uses _unchecked because _errorTextResult must see the failed reply to take the backend's "error"
// text from it; _call would throw before that.
QCoro::Task<Json> ProjectApi::resetCodeIntelligence(QString projectId) {
    const QUrl url = _uri(_segment(projectId) + QStringLiteral("/reset-index"));
    const HttpReply reply = co_await _unchecked("POST", url, std::nullopt);
    co_return _errorTextResult(reply, QStringLiteral("reset failed (HTTP "));
}

QCoro::Task<Json> ProjectApi::resumeIndexJob(QString projectId, QString repoId) {
    // Both ids are encoded separately, so a slash inside a repo id can't add a path level. Project
    // p1 and repo r2 give /api/v1/project/p1/repos/r2/index-job/resume.
    const QUrl url = _uri(_segment(projectId) + QStringLiteral("/repos") + _segment(repoId) +
                          QStringLiteral("/index-job/resume"));
    const HttpReply reply = co_await _unchecked("POST", url, std::nullopt);
    co_return _errorTextResult(reply, QStringLiteral("resume failed (HTTP "));
}

QCoro::Task<std::vector<CodeRepo>> ProjectApi::listCodeRepos(QString projectId) {
    const QUrl url = _uri(_segment(projectId) + QStringLiteral("/repos"));
    const HttpReply reply = co_await _call("GET", url, QStringLiteral("listCodeRepos"));
    co_return json::readObjectList<CodeRepo>(_decode(reply), &CodeRepo::fromJson);
}

QCoro::Task<std::vector<ProgressLog>> ProjectApi::getLogs(QString projectId) {
    // Asks for at most 50 entries; there is no paging, so a caller can't reach further ones
    // through this method.
    const QUrl url = _uri(_segment(projectId) + QStringLiteral("/logs"), QueryParams{{"limit", "50"}});
    const HttpReply reply = co_await _call("GET", url, QStringLiteral("getLogs"));
    co_return json::readObjectList<ProgressLog>(_decode(reply), &ProgressLog::fromJson);
}

// ---- plans -------------------------------------------------------------------------------

QCoro::Task<std::vector<ProjectPlan>> ProjectApi::listPlans(QString projectId) {
    const QUrl url = _uri(_segment(projectId) + QStringLiteral("/plans"));
    const HttpReply reply = co_await _call("GET", url, QStringLiteral("listPlans"));
    co_return json::readObjectList<ProjectPlan>(_decode(reply), &ProjectPlan::fromJson);
}

QCoro::Task<ProjectPlan> ProjectApi::createPlan(QString projectId, QString title) {
    const QUrl url = _uri(_segment(projectId) + QStringLiteral("/plans"));
    // The inner braces form one key and value pair, which makes an object: the title "Draft" is
    // sent as {"title":"Draft"}.
    std::optional<Json> body(Json{{"title", json::toStd(title)}});
    const HttpReply reply = co_await _call("POST", url, QStringLiteral("createPlan"), std::move(body));
    co_return ProjectPlan::fromJson(_decodeObject(reply));
}

QCoro::Task<ProjectPlan> ProjectApi::updatePlan(QString projectId, QString planId, QString status,
                                                std::optional<QString> title,
                                                std::optional<QString> description,
                                                std::optional<QStringList> objectives) {
    const QUrl url = _uri(_segment(projectId) + QStringLiteral("/plans") + _segment(planId));
    Json body = Json::object();
    // An absent field is left out of the body, but one that is present and empty is still sent. So
    // an empty description and no description at all are different requests. The status has no
    // such choice and goes out each time.
    if (title)
        body["title"] = json::toStd(*title);
    if (description)
        body["description"] = json::toStd(*description);
    if (objectives)
        body["objectives"] = json::stringList(*objectives);
    body["status"] = json::toStd(status);
    std::optional<Json> payload(std::move(body));
    const HttpReply reply = co_await _call("PUT", url, QStringLiteral("updatePlan"), std::move(payload));
    co_return ProjectPlan::fromJson(_decodeObject(reply));
}

QCoro::Task<ProjectPlan> ProjectApi::updatePlan(QString projectId, QString planId, QString status) {
    return updatePlan(std::move(projectId), std::move(planId), std::move(status), std::optional<QString>(),
                      std::optional<QString>(), std::optional<QStringList>());
}

QCoro::Task<void> ProjectApi::deletePlan(QString projectId, QString planId) {
    const QUrl url = _uri(_segment(projectId) + QStringLiteral("/plans") + _segment(planId));
    co_await _call("DELETE", url, QStringLiteral("deletePlan"));
}

QCoro::Task<void> ProjectApi::approvePlan(QString projectId, QString planId) {
    const QUrl url =
        _uri(_segment(projectId) + QStringLiteral("/plans") + _segment(planId) + QStringLiteral("/approve"));
    co_await _call("POST", url, QStringLiteral("approvePlan"));
}

QCoro::Task<void> ProjectApi::rejectPlan(QString projectId, QString planId) {
    const QUrl url =
        _uri(_segment(projectId) + QStringLiteral("/plans") + _segment(planId) + QStringLiteral("/reject"));
    co_await _call("POST", url, QStringLiteral("rejectPlan"));
}

// ---- search, embeddings, AI creation, templates ------------------------------------------

QCoro::Task<ProjectSearchResponse> ProjectApi::searchProject(QString projectId, QString query) {
    const QUrl url =
        _uri(_segment(projectId) + QStringLiteral("/search"), QueryParams{{"q", query}, {"limit", "20"}});
    const HttpReply reply = co_await _call("GET", url, QStringLiteral("searchProject"));
    co_return ProjectSearchResponse::fromJson(_decodeObject(reply));
}

QCoro::Task<std::optional<Json>> ProjectApi::getEmbeddingConfig() {
    try {
        const QUrl url = _uri(QStringLiteral("/embedding-config"));
        const HttpReply reply = co_await _unchecked("GET", url, std::nullopt);
        if (reply.status != 200)
            co_return std::nullopt;
        co_return _decodeObject(reply);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

// The url parameter belongs to the embedding service and goes into the body, while address is the
// backend's endpoint. Mixing them up would send the session's headers to the wrong host.
QCoro::Task<Json> ProjectApi::switchEmbeddingModel(QString api, QString model, std::optional<QString> url) {
    const QUrl address = _uri(QStringLiteral("/embedding-config"));
    Json body = Json::object();
    body["api"] = json::toStd(api);
    body["model"] = json::toStd(model);
    const QString trimmed = trimmedUrl(url);
    if (!trimmed.isEmpty())
        body["url"] = json::toStd(trimmed);
    std::optional<Json> payload(std::move(body));
    const HttpReply reply = co_await _unchecked("POST", address, std::move(payload));
    co_return _errorTextResult(reply, QStringLiteral("switch failed (HTTP "));
}

QCoro::Task<std::optional<Json>> ProjectApi::getProjectEmbeddingConfig(QString projectId) {
    try {
        const QUrl url = _uri(_segment(projectId) + QStringLiteral("/embedding-config"));
        const HttpReply reply = co_await _unchecked("GET", url, std::nullopt);
        if (reply.status != 200)
            co_return std::nullopt;
        co_return _decodeObject(reply);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

// With clear set, the body is just {"clear":true} and the other arguments are ignored. Otherwise
// an absent api or model is sent as an explicit null, whereas a missing or blank url leaves its
// key out.
QCoro::Task<Json> ProjectApi::setProjectEmbeddingModel(QString projectId, std::optional<QString> api,
                                                       std::optional<QString> model,
                                                       std::optional<QString> url, bool clear) {
    const QUrl address = _uri(_segment(projectId) + QStringLiteral("/embedding-config"));
    Json body = Json::object();
    if (clear) {
        body["clear"] = true;
    } else {
        body["api"] = api ? Json(json::toStd(*api)) : Json(nullptr);
        body["model"] = model ? Json(json::toStd(*model)) : Json(nullptr);
        const QString trimmed = trimmedUrl(url);
        if (!trimmed.isEmpty())
            body["url"] = json::toStd(trimmed);
    }
    std::optional<Json> payload(std::move(body));
    const HttpReply reply = co_await _unchecked("POST", address, std::move(payload));
    co_return _errorTextResult(reply, QStringLiteral("switch failed (HTTP "));
}

QCoro::Task<Project> ProjectApi::createProjectWithAi(QString prompt) {
    const QUrl url = m_session.uri(QStringLiteral("/api/v1/chat/project/ai-create"));
    // The refreshing header builder: a cached token may have expired while the user typed.
    HeaderList headers;
    // The try covers only the headers, so a PlainException from there becomes a 401 ApiException,
    // while errors from sending keep their own type. This is why the method calls _send itself:
    // _unchecked would fetch the headers out of reach of this translation.
    try {
        headers = co_await m_session.headers();
    } catch (const PlainException&) {
        throw ApiException(QStringLiteral("Auth token not set"), 401, QString());
    }
    const QByteArray body = json::dump(Json{{"prompt", json::toStd(prompt)}});
    const HttpReply reply = co_await _send("POST", url, std::move(headers), body);
    _check(reply, QStringLiteral("createProjectWithAi"));
    co_return Project::fromJson(_decodeObject(reply));
}

QCoro::Task<Project> ProjectApi::createAgentServiceTemplate(QString name, std::optional<QString> package,
                                                            std::optional<qint64> port) {
    const QUrl url = _uri(QStringLiteral("/agent-service-template"));
    Json body = Json::object();
    body["name"] = json::toStd(name);
    // An empty package counts as not given. The port is tested only for presence, so a port of 0
    // would still be sent.
    if (package && !package->isEmpty())
        body["package"] = json::toStd(*package);
    if (port)
        body["port"] = *port;
    std::optional<Json> payload(std::move(body));
    const HttpReply reply =
        co_await _call("POST", url, QStringLiteral("createAgentServiceTemplate"), std::move(payload));
    const Json object = _decodeObject(reply);
    auto project = object.find("project");
    // The project is nested under "project" here, unlike in getProject, where the reply is the
    // project itself. A missing key, a null or a value of another kind is rejected before fromJson
    // sees it.
    if (project == object.end() || !project->is_object())
        throw FormatException(QStringLiteral("\"project\": expected Map"));
    co_return Project::fromJson(*project);
}

QCoro::Task<Json> ProjectApi::canCreateAgentServiceTemplate() {
    const QUrl url = _uri(QStringLiteral("/agent-service-template/can-create"));
    const HttpReply reply = co_await _call("GET", url, QStringLiteral("canCreateAgentServiceTemplate"));
    // The answer is handed on as it came; a refusal by status throws, so the caller must read the
    // verdict from the object's fields.
    co_return _decodeObject(reply);
}

} // namespace ks::inline api
