/*
 * Maps each operation of the learning service to one HTTP request on the shared BackendSession. An
 * operation builds its URL through _uri, awaits sendJson, passes the reply to check and only then
 * reads the body, so an error page is never parsed as a result. Replies become topics, courses,
 * raw JSON, a single text field or plain bytes, depending on the operation. The client itself
 * holds nothing but the session reference, so the session must outlive it.
 */
#include "morvik_state/morvik_api.h"

#include "api/api_path.h"
#include "api/backend_session.h"
#include "morvik_state/morvik_json.h"
#include "shared/errors.h"
#include "shared/http/http_call.h"

namespace ks::inline morvik {

MorvikApi& MorvikApi::of(BackendSession& session) {
    return session.client<MorvikApi>();
}

namespace {

// The response check every operation shares.
void check(const HttpReply& reply, const char* operation) {
    // The exception carries the status and the reply's text besides the message, so a caller can
    // still tell failures apart. Redirects count as failures too: 302 is outside the range.
    if (reply.status < 200 || reply.status > 299)
        throw ApiException(
            QStringLiteral("%1 failed (HTTP %2)").arg(QLatin1String(operation)).arg(reply.status),
            reply.status, reply.text());
}

Json objectOf(const HttpReply& reply) {
    return json::parseObject(reply.body);
}

// The rest is appended unescaped and must bring its own leading slash, as "/export.md" does. Only
// the id goes through segment, so ids should not be put into the rest.
QString topicPath(const QString& topicId, const QString& rest = {}) {
    return QStringLiteral("/topics") + apiPath::segment(topicId) + rest;
}

} // namespace

const QStringList& MorvikApi::requestedFacets() {
    // This list goes into the body of each generation request. The keys are also those the viewer
    // looks up for labels and icons, so a renamed key has to change in both places.
    static const QStringList facets{
        QStringLiteral("content"),       QStringLiteral("analogies"), QStringLiteral("code"),
        QStringLiteral("diagrams"),      QStringLiteral("toolbox"),   QStringLiteral("hands-on"),
        QStringLiteral("super-learner"), QStringLiteral("curiosity"), QStringLiteral("glossary")};
    return facets;
}

// The service prefix is added here alone; callers pass paths that start below it, such as
// "/topics".
QUrl MorvikApi::_uri(const QString& path, const std::optional<QueryParams>& query) const {
    return m_session.uri(QStringLiteral("/api/v1/morvik") + path, query);
}

QUrl MorvikApi::_uri(const QString& path) const {
    return _uri(path, std::nullopt);
}

// The id is taken by value, as in the other coroutines here: the parameter is kept in the
// coroutine frame, while a reference could dangle once the caller's temporary is gone and the task
// is still suspended.
QCoro::Task<std::vector<MorvikTopic>> MorvikApi::listTopics(QString projectId) {
    const QUrl url = _uri(QStringLiteral("/topics"), QueryParams{{QStringLiteral("projectId"), projectId}});
    const HttpReply reply = co_await m_session.sendJson("GET", url);
    check(reply, "listTopics");
    co_return json::readObjectList<MorvikTopic>(json::parse(reply.body), &MorvikTopic::fromJson);
}

QCoro::Task<std::vector<MorvikCourse>> MorvikApi::listCourses(QString projectId) {
    const QUrl url = _uri(QStringLiteral("/courses"), QueryParams{{QStringLiteral("projectId"), projectId}});
    const HttpReply reply = co_await m_session.sendJson("GET", url);
    check(reply, "listCourses");
    co_return json::readObjectList<MorvikCourse>(json::parse(reply.body), &MorvikCourse::fromJson);
}

QCoro::Task<MorvikCourse> MorvikApi::getCourse(QString courseId) {
    const QUrl url = _uri(QStringLiteral("/courses") + apiPath::segment(courseId));
    const HttpReply reply = co_await m_session.sendJson("GET", url);
    check(reply, "getCourse");
    co_return MorvikCourse::fromJson(objectOf(reply));
}

QCoro::Task<MorvikTopic> MorvikApi::getTopic(QString topicId) {
    const QUrl url = _uri(topicPath(topicId));
    const HttpReply reply = co_await m_session.sendJson("GET", url);
    check(reply, "getTopic");
    co_return MorvikTopic::fromJson(objectOf(reply));
}

Json MorvikApi::generateBody(const QString& projectId, const QString& courseId, const QString& title,
                             const QString& description, const std::optional<QString>& courseSummary) {
    Json body = Json::object();
    body["projectId"] = json::toStd(projectId);
    // The two optional entries follow different rules: an empty course id is left out, but an
    // empty summary is sent as long as the optional holds a value. Title and description are sent
    // even when empty.
    if (!courseId.isEmpty())
        body["courseId"] = json::toStd(courseId);
    body["title"] = json::toStd(title);
    body["description"] = json::toStd(description);
    if (courseSummary)
        body["courseSummary"] = json::toStd(*courseSummary);
    // The source type is fixed, and the full facet list is requested each time; callers cannot
    // narrow it.
    body["sourceType"] = "subject";
    body["facets"] = json::stringList(requestedFacets());
    return body;
}

QCoro::Task<Json> MorvikApi::generateTopic(QString projectId, QString courseId, QString title,
                                           QString description, std::optional<QString> courseSummary) {
    const Json body = generateBody(projectId, courseId, title, description, courseSummary);
    const QUrl url = _uri(QStringLiteral("/topics/generate"));
    const HttpReply reply = co_await m_session.sendJson("POST", url, body);
    check(reply, "generateTopic");
    co_return objectOf(reply);
}

QCoro::Task<std::optional<Json>> MorvikApi::jobStatus(QString jobId) {
    const QUrl url = _uri(QStringLiteral("/topics/jobs") + apiPath::segment(jobId));
    const HttpReply reply = co_await m_session.sendJson("GET", url);
    // Must stand before check, which would turn the 404 into an exception. An unknown job is thus
    // an ordinary answer, while other statuses outside 2xx still throw.
    if (reply.status == 404)
        co_return std::nullopt;
    check(reply, "jobStatus");
    co_return objectOf(reply);
}

QCoro::Task<QString> MorvikApi::repairDiagram(QString topicId, QString level, std::optional<QString> error) {
    Json body = Json::object();
    body["level"] = json::toStd(level);
    // The key is left out when there is no error text, instead of being sent as null.
    if (error)
        body["error"] = json::toStd(*error);
    const QUrl url = _uri(topicPath(topicId, QStringLiteral("/repair-diagram")));
    const HttpReply reply = co_await m_session.sendJson("POST", url, body);
    check(reply, "repairDiagram");
    // Reads the same field name that LessonHandoff::facetText uses for the "diagrams" facet.
    co_return morvikJson::text(objectOf(reply), "mermaid_diagram", QString());
}

QCoro::Task<QByteArray> MorvikApi::exportMarkdown(QString topicId, QString level, bool allLevels) {
    // The level is sent even when all levels are requested, and the flag travels as the word
    // "true" or "false".
    const QueryParams query{
        {QStringLiteral("level"), level},
        {QStringLiteral("allLevels"), allLevels ? QStringLiteral("true") : QStringLiteral("false")}};
    const QUrl url = _uri(topicPath(topicId, QStringLiteral("/export.md")), query);
    const HttpReply reply = co_await m_session.sendJson("GET", url);
    check(reply, "exportMarkdown");
    // The body is handed on without JSON parsing or text decoding, because this reply is the
    // document itself.
    co_return reply.body;
}

QCoro::Task<QString> MorvikApi::toolExample(QString topicId, QString tool, QString level) {
    Json body = Json::object();
    body["tool"] = json::toStd(tool);
    body["level"] = json::toStd(level);
    const QUrl url = _uri(topicPath(topicId, QStringLiteral("/tool-example")));
    const HttpReply reply = co_await m_session.sendJson("POST", url, body);
    check(reply, "toolExample");
    // The fallback makes a reply without this field an empty string, so callers have to treat ""
    // as no example.
    co_return morvikJson::text(objectOf(reply), "markdown", QString());
}

} // namespace ks::inline morvik
