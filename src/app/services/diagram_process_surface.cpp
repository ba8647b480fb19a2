#include "services/diagram_process_surface.h"

#include "shared/debug_log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>

namespace ks::inline services {

DiagramProcessSurface::DiagramProcessSurface(const QString& program) : m_process(new QProcess(this)) {
    setObjectName(QStringLiteral("diagramHost"));
    // What the engine says (script errors of the page included) reaches the application's
    // own error output.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->setProgram(program);
    connect(m_process, &QProcess::readyReadStandardOutput, this, &DiagramProcessSurface::readAnswers);
    connect(m_process, &QProcess::finished, this, &DiagramProcessSurface::hostEnded);
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            DebugLog::line("[DiagramEngine]",
                           QStringLiteral("the diagram host did not start: ") + m_process->errorString());
            hostEnded();
        }
    });
    m_process->start(QIODevice::ReadWrite);
}

DiagramProcessSurface::~DiagramProcessSurface() {
    m_handlers = {};
    m_waiting.clear();
    m_process->disconnect(this);
    if (m_process->state() != QProcess::NotRunning) {
        // Its input closing ends the host in an orderly way; the process object must not wait
        // for that on the UI thread, so the host is ended at once.
        m_process->closeWriteChannel();
        m_process->kill();
        m_process->waitForFinished(2000);
    }
}

qint64 DiagramProcessSurface::hostPid() const {
    return m_process->processId();
}

void DiagramProcessSurface::setHandlers(Handlers handlers) {
    m_handlers = std::move(handlers);
}

void DiagramProcessSurface::send(const QJsonObject& message) {
    if (m_ended)
        return;
    QByteArray line = QJsonDocument(message).toJson(QJsonDocument::Compact);
    line += '\n';
    m_process->write(line);
}

void DiagramProcessSurface::loadPage(const QUrl& url) {
    send({{QStringLiteral("load"), url.toString()}});
}

void DiagramProcessSurface::evaluate(const QString& script, std::function<void(const QVariant&)> done) {
    quint64 id = 0;
    if (done) {
        id = m_nextId++;
        m_waiting.insert(id, std::move(done));
    }
    send({{QStringLiteral("eval"), script}, {QStringLiteral("id"), double(id)}});
}

void DiagramProcessSurface::killRenderer() {
    send({{QStringLiteral("kill"), 1}});
}

void DiagramProcessSurface::readAnswers() {
    m_pending += m_process->readAllStandardOutput();
    QPointer<DiagramProcessSurface> self(this);
    qsizetype at = 0;
    while (self) {
        if (m_picture) {
            // The picture's bytes follow its message.
            if (m_pending.size() - at < m_picture->second)
                break;
            const QByteArray bytes = m_pending.mid(at, m_picture->second);
            at += m_picture->second;
            const QString info = m_picture->first;
            m_picture.reset();
            if (m_handlers.onMermaidPicture)
                m_handlers.onMermaidPicture(QString::fromLatin1(bytes), info);
            continue;
        }
        const qsizetype end = m_pending.indexOf('\n', at);
        if (end < 0)
            break;
        const QJsonObject message =
            QJsonDocument::fromJson(QByteArray::fromRawData(m_pending.constData() + at, end - at)).object();
        at = end + 1;
        dispatch(message);
    }
    if (self)
        m_pending.remove(0, at);
}

void DiagramProcessSurface::dispatch(const QJsonObject& message) {
    if (message.contains(QStringLiteral("result"))) {
        const quint64 id = quint64(message.value(QStringLiteral("result")).toInteger());
        std::function<void(const QVariant&)> done = m_waiting.take(id);
        if (done)
            done(message.value(QStringLiteral("value")).toVariant());
    } else if (message.contains(QStringLiteral("render"))) {
        const QJsonArray answer = message.value(QStringLiteral("render")).toArray();
        if (m_handlers.onMermaidRender)
            m_handlers.onMermaidRender(answer.at(0), answer.at(1));
    } else if (message.contains(QStringLiteral("picture"))) {
        m_picture = std::make_pair(message.value(QStringLiteral("picture")).toString(),
                                   qsizetype(message.value(QStringLiteral("bytes")).toInteger()));
    } else if (message.contains(QStringLiteral("ready"))) {
        if (m_handlers.onMermaidReady)
            m_handlers.onMermaidReady();
    } else if (message.contains(QStringLiteral("loaded"))) {
        if (m_handlers.onLoadFinished)
            m_handlers.onLoadFinished(message.value(QStringLiteral("loaded")).toBool());
    } else if (message.contains(QStringLiteral("gone"))) {
        if (m_handlers.onRendererGone)
            m_handlers.onRendererGone();
    }
}

void DiagramProcessSurface::hostEnded() {
    if (m_ended)
        return;
    m_ended = true;
    m_waiting.clear();
    // To the page, the host ending is its renderer ending.
    if (m_handlers.onRendererGone)
        m_handlers.onRendererGone();
}

} // namespace ks::inline services

#include "moc_diagram_process_surface.cpp"
