#pragma once

#include "models/project_context_doc.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace ks::inline project {

// Writes a project's context document as five plain files under the application-support
// folder: a JSON copy and four short markdown summaries. Nothing reads them back.
class LocalWorkspaceSyncStrategy {
public:
    // "<support>/kestrova/projects/<id>". Fails for an id that is not one plain folder name,
    // so a backend-given id can never point the export elsewhere on disk.
    static QString exportFolder(const QString& projectId);

    // Replaces the five files in order; what was written before a failure stays.
    QCoro::Task<void> sync(QString projectId, ProjectContextDoc doc);

    static QByteArray recentLogsMarkdown(const ProjectContextDoc& doc);
    static QByteArray plansMarkdown(const ProjectContextDoc& doc);
    static QByteArray openTasksMarkdown(const ProjectContextDoc& doc);
    static QByteArray notesMarkdown(const ProjectContextDoc& doc);
};

} // namespace ks::inline project
