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

    QCoro::Task<std::vector<SkillRecord>> listSkills(QString projectId = {});
    QCoro::Task<std::optional<SkillRecord>> getSkillDetail(QString skillName, QString projectId = {});
    QCoro::Task<std::optional<QString>> getSkillFileContent(QString skillName, QString filePath,
                                                            QString projectId = {});
    // A dry run returns the revised document in "skillMd" without storing anything.
    QCoro::Task<Json> uploadSkill(QString markdown, QString projectId = {}, bool dryRun = false);
    QCoro::Task<Json> updateSkill(QString skillName, QString markdown, QString projectId = {});
    QCoro::Task<bool> deleteSkill(QString skillName, QString projectId = {});

private:
    // base + "/api/v1/skills" + path.
    QUrl _skillUri(const QString& path, const std::optional<QueryParams>& query) const;
    QUrl _skillUri(const QString& path = {}) const;

    BackendSession& m_session;
};

} // namespace ks::inline api
