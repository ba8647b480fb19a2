#pragma once

#include "project_state/indexing_state.h"
#include "shared/json.h"
#include "workspace/workspace_tab_spec.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ks::inline project {
class ProjectIndexingCubit;
}

namespace ks::inline project_settings {

class ProjectEmbeddingSelector;

// Makes the section of a project's integrations inside its settings tab.
using IntegrationsSectionFactory =
    std::function<QWidget*(const WorkspaceTabContext& context, QWidget* parent)>;

// A project's settings: its code index (reset, status, statistics per repository with
// resume), the embedding model of that index, its integrations, and deleting the project.
class ProjectSettingsTab : public QWidget {
    Q_OBJECT
public:
    ProjectSettingsTab(const WorkspaceTabContext& context, const IntegrationsSectionFactory& integrations,
                       QWidget* parent = nullptr);

    // How long ago an index change was, against `nowMs`: seconds, minutes and hours ("59s
    // ago"), then the date ("Mar 4").
    static QString relTime(qint64 thenMs, qint64 nowMs);
    // The default project holds the user's own workspace: it is never deleted from here.
    static bool canDelete(const QString& projectId);

    QCoro::Task<void> loadStats();
    QCoro::Task<void> resetCodeIntelligence();
    QCoro::Task<void> resumeIndexJob(QString repoId);
    QCoro::Task<void> deleteProject();

    const std::optional<Json>& stats() const { return m_stats; }
    ProjectEmbeddingSelector* embeddingSelector() const { return m_selector; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void followIndexing();
    void refreshStatusLine();
    void refreshStats();
    void refreshButtons();

    WorkspaceTabContext m_context;
    QString m_projectId;
    QString m_projectName;
    bool m_dark;
    bool m_resetting = false;
    bool m_deleting = false;
    bool m_statsLoading = false;
    std::optional<Json> m_stats;
    std::optional<QString> m_resuming;
    QPointer<ProjectIndexingCubit> m_indexing;
    std::optional<IndexPhase> m_lastPhase;

    ProjectEmbeddingSelector* m_selector = nullptr;
    QPushButton* m_reset = nullptr;
    QPushButton* m_delete = nullptr;
    QLabel* m_statusMark = nullptr;
    QLabel* m_statusText = nullptr;
    QLabel* m_totals = nullptr;
    QPushButton* m_statsRefresh = nullptr;
    QVBoxLayout* m_statsRows = nullptr;
    QPointer<QWidget> m_statsBody;
};

} // namespace ks::inline project_settings
