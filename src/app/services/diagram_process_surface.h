#pragma once

#include "services/diagram_web_surface.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QWidget>
#include <functional>
#include <optional>

class QSocketNotifier;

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

    // The host's process id; 0 when it did not start.
    qint64 hostPid() const { return m_pid; }

private:
    void start(const QString& program);
    void send(const QJsonObject& message);
    void flush();
    void readAnswers();
    void dispatch(const QJsonObject& message);
    void hostEnded();
    // Ends a host whose answers break the protocol (too large, a negative size).
    void hostBroke(const QString& what);
    void closeChannel();

    qint64 m_pid = 0;
    // The application's end of the host's standard input and output (one socket).
    int m_channel = -1;
    QSocketNotifier* m_readable = nullptr;
    QSocketNotifier* m_writable = nullptr;
    QByteArray m_unsent;
    Handlers m_handlers;
    QByteArray m_pending;
    // The picture a "picture" message announced: its info and how many bytes follow.
    std::optional<std::pair<QString, qsizetype>> m_picture;
    quint64 m_nextId = 1;
    QHash<quint64, std::function<void(const QVariant&)>> m_waiting;
    bool m_ended = false;
};

} // namespace ks::inline services
