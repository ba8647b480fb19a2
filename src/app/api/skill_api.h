#pragma once

#include "models/skill_record.h"
#include "shared/json.h"
#include "shared/uri.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>
#include <vector>

namespace ks::inline api {

class BackendSession;

// The backend's skills of the user and of their projects. Reads are best effort, writes throw.
// Skill names placed in a path are encoded as exactly one path segment.
class SkillApi {
public:
    explicit SkillApi(BackendSession& session) : m_session(session) {}
    BackendSession& session() const { return m_session; }

    // Overloads rather than default arguments: GCC 12 destroys twice a defaulted temporary built inside the
    // caller's co_await.
    QCoro::Task<std::vector<SkillRecord>> listSkills(QString projectId);
    QCoro::Task<std::vector<SkillRecord>> listSkills() { return listSkills(QString()); }
    QCoro::Task<std::optional<SkillRecord>> getSkillDetail(QString skillName, QString projectId);
    QCoro::Task<std::optional<SkillRecord>> getSkillDetail(QString skillName) {
        return getSkillDetail(std::move(skillName), QString());
    }
    QCoro::Task<std::optional<QString>> getSkillFileContent(QString skillName, QString filePath,
                                                            QString projectId);
    QCoro::Task<std::optional<QString>> getSkillFileContent(QString skillName, QString filePath) {
        return getSkillFileContent(std::move(skillName), std::move(filePath), QString());
    }
    // A dry run returns the revised document in "skillMd" without storing anything.
    QCoro::Task<Json> uploadSkill(QString markdown, QString projectId, bool dryRun);
    QCoro::Task<Json> uploadSkill(QString markdown) {
        return uploadSkill(std::move(markdown), QString(), false);
    }
    QCoro::Task<Json> uploadSkill(QString markdown, QString projectId) {
        return uploadSkill(std::move(markdown), std::move(projectId), false);
    }
    QCoro::Task<Json> updateSkill(QString skillName, QString markdown, QString projectId);
    QCoro::Task<Json> updateSkill(QString skillName, QString markdown) {
        return updateSkill(std::move(skillName), std::move(markdown), QString());
    }
    QCoro::Task<bool> deleteSkill(QString skillName, QString projectId);
    QCoro::Task<bool> deleteSkill(QString skillName) { return deleteSkill(std::move(skillName), QString()); }

private:
    // base + "/api/v1/skills" + path.
    QUrl _skillUri(const QString& path, const std::optional<QueryParams>& query) const;
    QUrl _skillUri(const QString& path = {}) const;

    BackendSession& m_session;
};

} // namespace ks::inline api
