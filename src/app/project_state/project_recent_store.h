#pragma once

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <optional>

namespace ks::inline project {

// When the user last opened each project, so that the switcher can rank by recent use.
// Kept in the preference "project_last_opened_v1" as one JSON object of id → epoch ms. The
// project holder of the user's session has one.
class ProjectRecentStore {
public:
    ProjectRecentStore() = default;

    static constexpr char kPreferenceKey[] = "project_last_opened_v1";

    // The map, loaded from the preference first when needed; never fails.
    QCoro::Task<QMap<QString, qint64>> _ensureLoaded();
    // Stamps the project with the present time and stores the whole map.
    QCoro::Task<void> markOpened(QString projectId);
    // 0 for an unknown id and before the store is loaded.
    qint64 lastOpened(const QString& projectId) const;

private:
    QMap<QString, qint64>& loaded();

    std::optional<QMap<QString, qint64>> m_lastOpened;
};

} // namespace ks::inline project
