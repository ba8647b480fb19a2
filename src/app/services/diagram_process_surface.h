#pragma once

#include "services/diagram_web_surface.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QWidget>
#include <functional>
#include <optional>

class QProcess;

namespace ks::inline services {

// The diagram host page in the diagram host program (ks_diagram_host), reached over the
// program's standard input and output. The widget is never shown: it is the surface's
// handle, and deleting it ends the host.
class DiagramProcessSurface : public QWidget, public DiagramWebSurface {
    Q_OBJECT
public:
    explicit DiagramProcessSurface(const QString& program);
    ~DiagramProcessSurface() override;

    QWidget* widget() override { return this; }
    void setHandlers(Handlers handlers) override;
    void loadPage(const QUrl& url) override;
    void evaluate(const QString& script, std::function<void(const QVariant&)> done) override;
    void killRenderer() override;

    // The host's process id; 0 before it runs.
    qint64 hostPid() const;

private:
    void send(const QJsonObject& message);
    void readAnswers();
    void dispatch(const QJsonObject& message);
    void hostEnded();

    QProcess* m_process;
    Handlers m_handlers;
    QByteArray m_pending;
    // The picture a "picture" message announced: its info and how many bytes follow.
    std::optional<std::pair<QString, qsizetype>> m_picture;
    quint64 m_nextId = 1;
    QHash<quint64, std::function<void(const QVariant&)>> m_waiting;
    bool m_ended = false;
};

} // namespace ks::inline services
