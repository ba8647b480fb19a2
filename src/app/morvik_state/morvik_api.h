#pragma once

#include "morvik_state/morvik_course.h"
#include "morvik_state/morvik_topic.h"
#include "shared/json.h"
#include "shared/uri.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <optional>
#include <vector>

namespace ks::inline api {
class BackendSession;
}

namespace ks::inline morvik {

// The backend's learning-agent service: courses, generated lessons ("topics"), their
// generation jobs and their Markdown export. Every failure reaches the caller: a status
// outside 2xx throws ApiException("<operation> failed (HTTP <status>)"), a reply of the wrong
// shape throws FormatException. Nothing is retried or logged here.
class MorvikApi {
public:
    explicit MorvikApi(BackendSession& session) : m_session(session) {}
    // The session's client, made on first use: screens holding the session reach the client
    // without the session's own interface.
    static MorvikApi& of(BackendSession& session);

    // The facets every lesson is asked for, in this order.
    static const QStringList& requestedFacets();

    QCoro::Task<std::vector<MorvikTopic>> listTopics(QString projectId);
    QCoro::Task<std::vector<MorvikCourse>> listCourses(QString projectId);
    QCoro::Task<MorvikCourse> getCourse(QString courseId);
    QCoro::Task<MorvikTopic> getTopic(QString topicId);
    // The reply as a map; callers read its "jobId". An empty course id or a missing summary
    // stays out of the body.
    QCoro::Task<Json> generateTopic(QString projectId, QString courseId, QString title, QString description,
                                    std::optional<QString> courseSummary);
    // None when the service no longer knows the job (404).
    QCoro::Task<std::optional<Json>> jobStatus(QString jobId);
    // The repaired diagram's source, "" when the reply has none.
    QCoro::Task<QString> repairDiagram(QString topicId, QString level, std::optional<QString> error);
    // The Markdown document's bytes as sent.
    QCoro::Task<QByteArray> exportMarkdown(QString topicId, QString level, bool allLevels);
    // The example's Markdown, "" when the reply has none.
    QCoro::Task<QString> toolExample(QString topicId, QString tool, QString level);

    // The body `generateTopic` sends (tests read it).
    static Json generateBody(const QString& projectId, const QString& courseId, const QString& title,
                             const QString& description, const std::optional<QString>& courseSummary);

private:
    QUrl _uri(const QString& path, const std::optional<QueryParams>& query) const;
    QUrl _uri(const QString& path) const;

    BackendSession& m_session;
};

} // namespace ks::inline morvik
