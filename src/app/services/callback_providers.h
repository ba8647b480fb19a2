#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// A project as the desktop bridge sees it through the callback server.
struct ProjectSummary {
    QString projectId;
    QString name;
    std::optional<QString> description;
    QString status;
    int openTaskCount = 0;
    QStringList goals;
};

// The user's projects, in the backend's order; the projects area provides it. Fails with
// the backend's error.
class ProjectCatalog {
public:
    virtual ~ProjectCatalog() = default;
    virtual QCoro::Task<QList<ProjectSummary>> listProjects() = 0;
};

// Renders diagrams for the bridge; the reply renderer provides it. Each fails with the
// render's error.
class DiagramRenderer {
public:
    virtual ~DiagramRenderer() = default;
    virtual QCoro::Task<QString> renderSvg(QString diagram) = 0;
    virtual QCoro::Task<QString> renderPngBase64(QString diagram) = 0;
};
