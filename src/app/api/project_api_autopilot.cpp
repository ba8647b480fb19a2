// The autopilot, vision and task-plan operations of the project client.

#include "api/backend_session.h"
#include "api/project_api.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/preferences.h"

namespace ks::inline api {

namespace {
// Gives "/<id>/ceo/<rest>": `_segment` brings the leading slash and refuses bad ids, so "p1" with
// "status" becomes "/p1/ceo/status". `rest` goes in unencoded, which lets it hold further slashes.
QString ceoPath(const QString& projectId, const char* rest) {
    return ProjectApi::_segment(projectId) + QStringLiteral("/ceo/") + QLatin1String(rest);
}

// `rest` is appended as it stands, so a caller that builds it from a variable word must encode
// that word first.
QString v2Path(const QString& projectId, const QString& rest) {
    return ProjectApi::_segment(projectId) + QStringLiteral("/autopilot/v2/") + rest;
}

// The commands whose reply is an object passed on as it is.
QCoro::Task<Json> commandObject(ProjectApi& api, QUrl url, QString operation, std::optional<Json> body) {
    // `_call` throws on a reply outside 2xx, so the decoding below only meets successful replies.
    const HttpReply reply = co_await api._call("POST", std::move(url), std::move(operation), std::move(body));
    co_return ProjectApi::_decodeObject(reply);
}

// Same steps as `commandObject`, but through `_callWithPlatform`, so the request also carries the
// platform header.
QCoro::Task<Json> platformCommand(ProjectApi& api, QUrl url, QString operation, std::optional<Json> body) {
    const HttpReply reply =
        co_await api._callWithPlatform("POST", std::move(url), std::move(operation), std::move(body));
    co_return ProjectApi::_decodeObject(reply);
}

// The optional planner records: 404 means the project has none yet.
template <typename T>
QCoro::Task<std::optional<T>> optionalRecord(ProjectApi& api, QUrl url, QString operation) {
    // `_unchecked` is needed here: `_call` would throw on the 404 before it could be turned into
    // none.
    const HttpReply reply = co_await api._unchecked("GET", std::move(url), std::nullopt);
    // Must come before `_check`. Only 404 means none; a 500, for example, still throws under the
    // operation's name.
    if (reply.status == 404)
        co_return std::nullopt;
    ProjectApi::_check(reply, operation);
    co_return T::fromJson(ProjectApi::_decodeObject(reply));
}

// Sends the record with PUT and returns what the backend replied, not the body passed in. `T`
// needs a static `fromJson` that takes the decoded object.
template <typename T> QCoro::Task<T> putRecord(ProjectApi& api, QUrl url, QString operation, Json body) {
    std::optional<Json> payload(std::move(body));
    const HttpReply reply =
        co_await api._call("PUT", std::move(url), std::move(operation), std::move(payload));
    co_return T::fromJson(ProjectApi::_decodeObject(reply));
}
} // namespace

// ---- frame additions ---------------------------------------------------------------------

Json ProjectApi::_modelBody() {
    // Starts as an object, so with neither preference set the request body is "{}".
    Json body = Json::object();
    try {
        // Both preferences are read and type-checked before anything is put into the body. If one
        // has the wrong type, neither is used: a good model name beside a non-text provider still
        // gives "{}".
        const auto model = Preferences::instance().readString(QStringLiteral("selected_model"));
        const auto provider = Preferences::instance().readString(QStringLiteral("selected_provider"));
        if (model.status == Preferences::Read::WrongType)
            throw FormatException(QStringLiteral("selected_model is not a text"));
        if (provider.status == Preferences::Read::WrongType)
            throw FormatException(QStringLiteral("selected_provider is not a text"));
        // Each key stands alone: a missing or empty preference only leaves out its own key, so a
        // model without a provider gives a body with just "modelName".
        if (model.ok() && !model.value.isEmpty())
            body["modelName"] = json::toStd(model.value);
        if (provider.ok() && !provider.value.isEmpty())
            body["provider"] = json::toStd(provider.value);
        return body;
    } catch (const std::exception& e) {
        DebugLog::line(QStringLiteral("[ProjectApi] could not read model prefs (") + errorText(e) +
                       QStringLiteral(") — sending no model override; the service default applies."));
        // A new object instead of `body`, so a partly filled choice is never sent.
        return Json::object();
    }
}

// A failure to get the session's headers passes through to the caller; the platform entry is added
// after the standard ones.
QCoro::Task<HeaderList> ProjectApi::_headersWithPlatform() {
    HeaderList headers = co_await m_session.headers();
    headers.emplace_back("X-Client-Platform", "windows");
    co_return headers;
}

QCoro::Task<HttpReply> ProjectApi::_callWithPlatform(QByteArray method, QUrl url, QString operation,
                                                     std::optional<Json> body) {
    // Headers come first: if the session cannot supply them, the call ends before a body is
    // encoded or anything is sent.
    HeaderList headers = co_await _headersWithPlatform();
    // Stays empty when no body was given. An empty JSON object is different: it is encoded and
    // sent as "{}".
    QByteArray payload;
    if (body)
        payload = json::dump(*body);
    HttpReply reply =
        co_await _send(std::move(method), std::move(url), std::move(headers), std::move(payload));
    // `operation` is held by value in the coroutine, so it is still valid here after the request
    // has been awaited.
    _check(reply, operation);
    co_return reply;
}

// ---- classic autopilot -------------------------------------------------------------------

QCoro::Task<std::optional<AutopilotState>> ProjectApi::getCeoStatus(QString projectId) {
    try {
        // Built inside the try, so an id refused by `_segment` also gives none instead of an
        // exception.
        const QUrl url = _projectsUri(ceoPath(projectId, "status"));
        const HttpReply reply = co_await _unchecked("GET", url, std::nullopt);
        // Any status outside 200 to 299 gives none, not just 404.
        if (reply.status < 200 || reply.status > 299)
            co_return std::nullopt;
        co_return AutopilotState::fromJson(_decodeObject(reply));
    } catch (const std::exception&) {
        // Token, transport and decoding errors end here too, so a caller cannot tell "no state"
        // from "backend not reachable".
        co_return std::nullopt;
    }
}

QCoro::Task<Json> ProjectApi::startAutopilot(QString projectId) {
    // The path is built before the session is asked for headers, so a refused id ends the call at
    // once.
    const QUrl url = _projectsUri(ceoPath(projectId, "start"));
    // The headers come before the model choice is read: without a token nothing is read.
    HeaderList headers = co_await m_session.headers();
    // `_call` takes a finished body, so it would force the model choice to be read before the
    // headers. That is why this method sends and checks by itself.
    const QByteArray body = json::dump(_modelBody());
    const HttpReply reply = co_await _send("POST", url, std::move(headers), body);
    _check(reply, QStringLiteral("startAutopilot"));
    co_return _decodeObject(reply);
}

// Keeps the order of `startAutopilot`: path, headers, model choice. The choice is read again, so a
// change made since the start goes out with the retry.
QCoro::Task<Json> ProjectApi::retryAutopilot(QString projectId) {
    const QUrl url = _projectsUri(ceoPath(projectId, "retry"));
    HeaderList headers = co_await m_session.headers();
    const QByteArray body = json::dump(_modelBody());
    const HttpReply reply = co_await _send("POST", url, std::move(headers), body);
    _check(reply, QStringLiteral("retryAutopilot"));
    co_return _decodeObject(reply);
}

// Approval sends no body at all, whereas the rejection below carries notes.
QCoro::Task<Json> ProjectApi::approveAutopilotIteration(QString projectId) {
    const QUrl url = _projectsUri(ceoPath(projectId, "approve"));
    co_return co_await commandObject(*this, url, QStringLiteral("approveAutopilotIteration"), std::nullopt);
}

QCoro::Task<Json> ProjectApi::rejectAutopilotIteration(QString projectId, QString notes) {
    const QUrl url = _projectsUri(ceoPath(projectId, "reject"));
    // The notes go out as given, neither trimmed nor left out: an empty text is sent as {"notes":
    // ""}.
    std::optional<Json> body(Json{{"notes", json::toStd(notes)}});
    co_return co_await commandObject(*this, url, QStringLiteral("rejectAutopilotIteration"), std::move(body));
}

QCoro::Task<Json> ProjectApi::approveEnvSetup(QString projectId) {
    // The slash inside "setup-env/approve" separates two path segments and has to stay unencoded,
    // which `ceoPath` ensures by appending its second argument as is.
    const QUrl url = _projectsUri(ceoPath(projectId, "setup-env/approve"));
    co_return co_await commandObject(*this, url, QStringLiteral("approveEnvSetup"), std::nullopt);
}

QCoro::Task<Json> ProjectApi::approveArchitecture(QString projectId) {
    const QUrl url = _projectsUri(ceoPath(projectId, "architecture/approve"));
    co_return co_await commandObject(*this, url, QStringLiteral("approveArchitecture"), std::nullopt);
}

QCoro::Task<ProjectPlan> ProjectApi::regeneratePlan(QString projectId, QString planId, QString note) {
    // "plans" has no trailing slash because `_segment` adds its own: project "p1" and plan "7"
    // give "/p1/ceo/plans/7/regenerate".
    const QUrl url =
        _projectsUri(ceoPath(projectId, "plans") + _segment(planId) + QStringLiteral("/regenerate"));
    Json body = Json::object();
    // A note of blanks counts as no note, and the body is then "{}". Otherwise the trimmed text is
    // sent: "  shorter " goes out as "shorter".
    if (!note.trimmed().isEmpty())
        body["note"] = json::toStd(note.trimmed());
    std::optional<Json> payload(std::move(body));
    const HttpReply reply = co_await _call("POST", url, QStringLiteral("regeneratePlan"), std::move(payload));
    // Unlike the other commands of this group, the reply is read as a plan instead of being passed
    // on as raw JSON.
    co_return ProjectPlan::fromJson(_decodeObject(reply));
}

// ---- second-generation autopilot ---------------------------------------------------------

QCoro::Task<std::optional<Json>> ProjectApi::getAutopilotV2Status(QString projectId) {
    try {
        // As in `getCeoStatus`, the path is built inside the try so that a refused id also gives
        // none.
        const QUrl url = _projectsUri(v2Path(projectId, QStringLiteral("status")));
        const HttpReply reply = co_await _unchecked("GET", url, std::nullopt);
        if (reply.status < 200 || reply.status > 299)
            co_return std::nullopt;
        // Passed on undecoded beyond the object check; a body that fails that check falls into the
        // handler below and gives none.
        co_return _decodeObject(reply);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

QCoro::Task<Json> ProjectApi::startAutopilotV2(QString projectId) {
    const QUrl url = _projectsUri(v2Path(projectId, QStringLiteral("start")));
    // The platform headers are the difference from `startAutopilot`; they are still fetched before
    // the model choice is read.
    HeaderList headers = co_await _headersWithPlatform();
    const QByteArray body = json::dump(_modelBody());
    const HttpReply reply = co_await _send("POST", url, std::move(headers), body);
    _check(reply, QStringLiteral("startAutopilotV2"));
    co_return _decodeObject(reply);
}

// Same sequence as `startAutopilotV2`, with the model choice read afresh, so a restart can run
// with another model than the start did.
QCoro::Task<Json> ProjectApi::restartAutopilotV2(QString projectId) {
    const QUrl url = _projectsUri(v2Path(projectId, QStringLiteral("restart")));
    HeaderList headers = co_await _headersWithPlatform();
    const QByteArray body = json::dump(_modelBody());
    const HttpReply reply = co_await _send("POST", url, std::move(headers), body);
    _check(reply, QStringLiteral("restartAutopilotV2"));
    co_return _decodeObject(reply);
}

QCoro::Task<Json> ProjectApi::controlAutopilotV2(QString projectId, QString action) {
    // Encoded here because `v2Path` does not do it; the action has to stay a single path segment.
    const QUrl url = _projectsUri(v2Path(projectId, Uri::pathSegment(action)));
    // The action becomes part of the operation name, so a refused pause reads "autopilotV2-pause
    // failed (HTTP 409)".
    co_return co_await platformCommand(*this, url, QStringLiteral("autopilotV2-") + action, std::nullopt);
}

QCoro::Task<Json> ProjectApi::runAutopilotV2Verify(QString projectId, QString kind) {
    // The kind is joined to a fixed prefix within one segment: "runtime" gives
    // "/p1/autopilot/v2/verify-runtime".
    const QUrl url = _projectsUri(v2Path(projectId, QStringLiteral("verify-") + Uri::pathSegment(kind)));
    co_return co_await platformCommand(*this, url, QStringLiteral("autopilotV2Verify-") + kind, std::nullopt);
}

// ---- vision, scope, tech stack, milestones, brainstorm, spine -----------------------------

QCoro::Task<std::optional<ProjectTechStack>> ProjectApi::getTechStack(QString projectId) {
    // The planner records live under the singular "/api/v1/project" base, not the "/projects" one
    // used by the autopilot calls.
    const QUrl url = _uri(_segment(projectId) + QStringLiteral("/tech-stack"));
    co_return co_await optionalRecord<ProjectTechStack>(*this, url, QStringLiteral("getTechStack"));
}

// The body is forwarded as the caller built it; no field is checked or added on this side.
QCoro::Task<ProjectTechStack> ProjectApi::upsertTechStack(QString projectId, Json body) {
    const QUrl url = _uri(_segment(projectId) + QStringLiteral("/tech-stack"));
    co_return co_await putRecord<ProjectTechStack>(*this, url, QStringLiteral("upsertTechStack"),
                                                   std::move(body));
}

QCoro::Task<std::optional<ProjectVision>> ProjectApi::getVision(QString projectId) {
    // A project without a vision gives none, while other failures throw under "getVision".
    const QUrl url = _uri(_segment(projectId) + QStringLiteral("/vision"));
    co_return co_await optionalRecord<ProjectVision>(*this, url, QStringLiteral("getVision"));
}

QCoro::Task<ProjectVision> ProjectApi::upsertVision(QString projectId, Json body) {
    const QUrl url = _uri(_segment(projectId) + QStringLiteral("/vision"));
    co_return co_await putRecord<ProjectVision>(*this, url, QStringLiteral("upsertVision"), std::move(body));
}

QCoro::Task<std::optional<ProjectScope>> ProjectApi::getScope(QString projectId) {
    const QUrl url = _uri(_segment(projectId) + QStringLiteral("/scope"));
    co_return co_await optionalRecord<ProjectScope>(*this, url, QStringLiteral("getScope"));
}

QCoro::Task<ProjectScope> ProjectApi::upsertScope(QString projectId, Json body) {
    const QUrl url = _uri(_segment(projectId) + QStringLiteral("/scope"));
    co_return co_await putRecord<ProjectScope>(*this, url, QStringLiteral("upsertScope"), std::move(body));
}

QCoro::Task<std::vector<ProjectMilestone>> ProjectApi::getMilestones(QString projectId) {
    const QUrl url = _uri(_segment(projectId) + QStringLiteral("/milestones"));
    // Goes through `_call`, so a 404 throws here; it is not read as "none yet" as with the
    // optional records.
    const HttpReply reply = co_await _call("GET", url, QStringLiteral("getMilestones"));
    // `_decode` instead of `_decodeObject`, because the reply is a list and not an object.
    co_return json::readObjectList<ProjectMilestone>(_decode(reply), &ProjectMilestone::fromJson);
}

// A new milestone is posted to the collection, and the returned one is built from the reply.
QCoro::Task<ProjectMilestone> ProjectApi::createMilestone(QString projectId, Json body) {
    const QUrl url = _uri(_segment(projectId) + QStringLiteral("/milestones"));
    std::optional<Json> payload(std::move(body));
    const HttpReply reply =
        co_await _call("POST", url, QStringLiteral("createMilestone"), std::move(payload));
    co_return ProjectMilestone::fromJson(_decodeObject(reply));
}

QCoro::Task<ProjectMilestone> ProjectApi::updateMilestone(QString projectId, QString milestoneId, Json body) {
    // The milestone id is a segment of its own after the collection: "/p1/milestones/m2". PUT on
    // that path changes the one record.
    const QUrl url = _uri(_segment(projectId) + QStringLiteral("/milestones") + _segment(milestoneId));
    co_return co_await putRecord<ProjectMilestone>(*this, url, QStringLiteral("updateMilestone"),
                                                   std::move(body));
}

QCoro::Task<std::vector<BrainstormSession>> ProjectApi::getBrainstormSessions(QString projectId) {
    // The limit is fixed, so the caller cannot ask for more than ten sessions through this method.
    const QUrl url = _uri(_segment(projectId) + QStringLiteral("/brainstorm"), QueryParams{{"limit", "10"}});
    const HttpReply reply = co_await _call("GET", url, QStringLiteral("getBrainstormSessions"));
    co_return json::readObjectList<BrainstormSession>(_decode(reply), &BrainstormSession::fromJson);
}

QCoro::Task<void> ProjectApi::freezeSpine(QString projectId) {
    const QUrl url = _uri(_segment(projectId) + QStringLiteral("/spine/freeze"));
    // The reply's body is ignored: returning without an exception means a 2xx status, nothing
    // more.
    co_await _call("POST", url, QStringLiteral("freezeSpine"));
}

// ---- task plans --------------------------------------------------------------------------

QCoro::Task<std::optional<TaskPlan>> ProjectApi::latestTaskPlan(QString projectId) {
    // The task base is followed by a literal "/project" and then the id: "/project/p1/latest".
    const QUrl url = _taskUri(QStringLiteral("/project") + _segment(projectId) + QStringLiteral("/latest"));
    const HttpReply reply = co_await _unchecked("GET", url, std::nullopt);
    // Has to precede `_check`, which lets 204 pass as a 2xx; the empty body would then reach
    // `_decodeObject`. A 404 is an error here, unlike in `optionalRecord`.
    if (reply.status == 204)
        co_return std::nullopt;
    _check(reply, QStringLiteral("latestTaskPlan"));
    co_return TaskPlan::fromJson(_decodeObject(reply));
}

QCoro::Task<TaskPlan> ProjectApi::getTaskPlan(QString planId) {
    // Task plans are addressed by their own id alone; no project id is needed from here on.
    const QUrl url = _taskUri(QStringLiteral("/plan") + _segment(planId));
    const HttpReply reply = co_await _call("GET", url, QStringLiteral("getTaskPlan"));
    co_return TaskPlan::fromJson(_decodeObject(reply));
}

QCoro::Task<std::vector<Task>> ProjectApi::getTaskPlanTasks(QString planId) {
    const QUrl url = _taskUri(QStringLiteral("/plan") + _segment(planId) + QStringLiteral("/tasks"));
    const HttpReply reply = co_await _call("GET", url, QStringLiteral("getTaskPlanTasks"));
    co_return json::readObjectList<Task>(_decode(reply), &Task::fromJson);
}

QCoro::Task<void> ProjectApi::approveTask(QString planId, QString taskId) {
    // Both ids are encoded and checked separately, giving for example "/plan/p1/tasks/t1/approve".
    const QUrl url = _taskUri(QStringLiteral("/plan") + _segment(planId) + QStringLiteral("/tasks") +
                              _segment(taskId) + QStringLiteral("/approve"));
    co_await _call("POST", url, QStringLiteral("approveTask"));
}

// Mirrors `approveTask` with another last segment; no reason for the rejection can be passed
// along.
QCoro::Task<void> ProjectApi::rejectTask(QString planId, QString taskId) {
    const QUrl url = _taskUri(QStringLiteral("/plan") + _segment(planId) + QStringLiteral("/tasks") +
                              _segment(taskId) + QStringLiteral("/reject"));
    co_await _call("POST", url, QStringLiteral("rejectTask"));
}

// One request for the whole plan, not a loop over `approveTask`, so the call succeeds or fails as
// a single reply.
QCoro::Task<void> ProjectApi::approveAllTasks(QString planId) {
    const QUrl url = _taskUri(QStringLiteral("/plan") + _segment(planId) + QStringLiteral("/approve-all"));
    co_await _call("POST", url, QStringLiteral("approveAllTasks"));
}

QCoro::Task<void> ProjectApi::proceedTaskPlan(QString planId) {
    // The query is written into the path text because `_taskUri` takes no query argument. If that
    // helper ever encoded its input, the "?" would stop starting a query.
    const QUrl url =
        _taskUri(QStringLiteral("/plan") + _segment(planId) + QStringLiteral("/proceed?clientExecute=true"));
    co_await _call("POST", url, QStringLiteral("proceedTaskPlan"));
}

// A failed cancel throws, so a caller should treat the plan as cancelled only after this returns
// normally.
QCoro::Task<void> ProjectApi::cancelTaskPlan(QString planId) {
    const QUrl url = _taskUri(QStringLiteral("/plan") + _segment(planId) + QStringLiteral("/cancel"));
    co_await _call("POST", url, QStringLiteral("cancelTaskPlan"));
}

} // namespace ks::inline api
