/*
 * Maps skill operations to HTTP requests below one base path, the method and the path telling them
 * apart. Reads and the delete run inside bestEffort with a fallback value, and turn an unwanted
 * status into an empty result or false. Upload and update run inside throwing and report such a
 * status through failWithErrorReply.
 */
#include "api/skill_api.h"

#include "api/api_call.h"
#include "api/backend_session.h"

namespace ks::inline api {

using namespace ApiCall;

// Nothing is put between base and path, so a path that is not empty has to bring its own slash. An
// empty one addresses the skill collection, as listing and uploading do.
QUrl SkillApi::_skillUri(const QString& path, const std::optional<QueryParams>& query) const {
    return m_session.uri(QStringLiteral("/api/v1/skills") + path, query);
}

QUrl SkillApi::_skillUri(const QString& path) const {
    return _skillUri(path, std::nullopt);
}

QCoro::Task<std::vector<SkillRecord>> SkillApi::listSkills(QString projectId) {
    return bestEffort<std::vector<SkillRecord>>(
        kApi + QStringLiteral(" listSkills"), {},
        [this, projectId]() -> QCoro::Task<std::vector<SkillRecord>> {
            const HttpReply reply =
                co_await m_session.sendJson("GET", _skillUri({}, projectQuery(projectId)));
            if (reply.status != 200)
                co_return std::vector<SkillRecord>{};
            co_return listOf<SkillRecord>(reply, &SkillRecord::fromJson);
        });
}

// An empty optional covers a refused request as well as an unknown skill, so callers cannot tell
// the two apart.
QCoro::Task<std::optional<SkillRecord>> SkillApi::getSkillDetail(QString skillName, QString projectId) {
    return bestEffort<std::optional<SkillRecord>>(
        kApi + QStringLiteral(" getSkillDetail"), std::nullopt,
        [this, skillName, projectId]() -> QCoro::Task<std::optional<SkillRecord>> {
            const HttpReply reply =
                co_await m_session.sendJson("GET", _skillUri(segment(skillName), projectQuery(projectId)));
            if (reply.status != 200)
                co_return std::nullopt;
            co_return SkillRecord::fromJson(json::parseObject(reply.body));
        });
}

QCoro::Task<std::optional<QString>> SkillApi::getSkillFileContent(QString skillName, QString filePath,
                                                                  QString projectId) {
    return bestEffort<std::optional<QString>>(
        kApi + QStringLiteral(" getSkillFileContent"), std::nullopt,
        [this, skillName, filePath, projectId]() -> QCoro::Task<std::optional<QString>> {
            // The file path is sent as a query value, so its slashes do not become segments of the
            // route. The project is added by hand because this query already holds an entry.
            QueryParams query{{QStringLiteral("path"), filePath}};
            if (!projectId.isEmpty())
                query.emplace_back(QStringLiteral("projectId"), projectId);
            const HttpReply reply = co_await m_session.sendJson(
                "GET", _skillUri(segment(skillName) + QStringLiteral("/file-content"), query));
            if (reply.status != 200)
                co_return std::nullopt;
            // The content is optional too: a 200 reply without that text does not become an empty
            // file.
            co_return json::optText(json::parseObject(reply.body), "content");
        });
}

QCoro::Task<Json> SkillApi::uploadSkill(QString markdown, QString projectId, bool dryRun) {
    // The body is complete before the lambda copies it, so the request no longer depends on the
    // parameters, which are gone once the task has been returned.
    Json body = Json::object();
    putText(body, "markdown", markdown);
    body["dryRun"] = dryRun;
    putTextIfSet(body, "projectId", projectId);
    return throwing<Json>([this, body]() -> QCoro::Task<Json> {
        const HttpReply reply = co_await m_session.sendJson("POST", _skillUri(), body);
        // Both 200 and 201 are accepted here, whereas updateSkill takes 200 alone.
        if (reply.status != 200 && reply.status != 201)
            failWithErrorReply(reply, QStringLiteral("Upload failed (%1)").arg(reply.status));
        co_return json::parseObject(reply.body);
    });
}

QCoro::Task<Json> SkillApi::updateSkill(QString skillName, QString markdown, QString projectId) {
    Json body = Json::object();
    putText(body, "markdown", markdown);
    putTextIfSet(body, "projectId", projectId);
    return throwing<Json>([this, skillName, body]() -> QCoro::Task<Json> {
        // The name in the path selects the skill; the body carries only the markdown and, if set,
        // the project.
        const HttpReply reply = co_await m_session.sendJson("PUT", _skillUri(segment(skillName)), body);
        if (reply.status != 200)
            failWithErrorReply(reply, QStringLiteral("Update failed (%1)").arg(reply.status));
        co_return json::parseObject(reply.body);
    });
}

QCoro::Task<bool> SkillApi::deleteSkill(QString skillName, QString projectId) {
    return bestEffort<bool>(
        kApi + QStringLiteral(" deleteSkill"), false, [this, skillName, projectId]() -> QCoro::Task<bool> {
            const HttpReply reply =
                co_await m_session.sendJson("DELETE", _skillUri(segment(skillName), projectQuery(projectId)));
            // Success is exactly 200, so a 204 reply would be reported as false.
            co_return reply.status == 200;
        });
}

} // namespace ks::inline api
