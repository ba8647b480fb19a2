#include "services/diagram_process_surface.h"

#include "shared/debug_log.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace ks::inline services {

namespace {

// What one turn of the event loop reads of the host's answers: a picture of several
// megabytes is read over a few turns, with the application's own events between them.
constexpr qsizetype kReadPerTurn = 1024 * 1024;
// The most one answer may hold (a message line, or a picture's bytes): a host that says or
// sends more is broken, and is ended rather than read without end.
constexpr qsizetype kMaxAnswer = 64 * 1024 * 1024;

// The ended host's exit status is collected on a thread of its own: the UI thread never waits
// for a process.
void reapLater(pid_t pid) {
    std::thread([pid] {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

} // namespace

DiagramProcessSurface::DiagramProcessSurface(const QString& program) {
    setObjectName(QStringLiteral("diagramHost"));
    start(program);
}

DiagramProcessSurface::~DiagramProcessSurface() {
    m_handlers = {};
    m_waiting.clear();
    // Its input closing would end the host in an orderly way, after its page; nothing of the
    // application waits for that, so the host is ended at once.
    if (!m_ended && m_pid > 0) {
        ::kill(pid_t(m_pid), SIGKILL);
        reapLater(pid_t(m_pid));
    }
    closeChannel();
}

void DiagramProcessSurface::start(const QString& program) {
    // Spawned, not forked: a fork copies the application's page tables on the UI thread (over
    // ten milliseconds for a few hundred megabytes, the application's memory locked
    // meanwhile), where a spawn shares them until the host program is loaded. The host's
    // standard input and output are one socket, so that a write to a host that ended is an
    // error, never a signal. Its error output is the application's: what the engine says
    // (script errors of the page included) reaches the application's own.
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        DebugLog::line("[DiagramEngine]", QStringLiteral("the diagram host did not start: ") +
                                              QString::fromLocal8Bit(std::strerror(errno)));
        QMetaObject::invokeMethod(this, &DiagramProcessSurface::hostEnded, Qt::QueuedConnection);
        return;
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const QByteArray path = QFile::encodeName(program);
    char* argv[] = {const_cast<char*>(path.constData()), nullptr};
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, path.constData(), &actions, &attributes, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    ::close(ends[1]);
    if (error != 0) {
        ::close(ends[0]);
        DebugLog::line("[DiagramEngine]", QStringLiteral("the diagram host did not start: ") +
                                              QString::fromLocal8Bit(std::strerror(error)));
        QMetaObject::invokeMethod(this, &DiagramProcessSurface::hostEnded, Qt::QueuedConnection);
        return;
    }
    m_pid = pid;
    m_channel = ends[0];
    ::fcntl(m_channel, F_SETFL, ::fcntl(m_channel, F_GETFL) | O_NONBLOCK);
    m_readable = new QSocketNotifier(m_channel, QSocketNotifier::Read, this);
    connect(m_readable, &QSocketNotifier::activated, this, &DiagramProcessSurface::readAnswers);
    m_writable = new QSocketNotifier(m_channel, QSocketNotifier::Write, this);
    m_writable->setEnabled(false);
    connect(m_writable, &QSocketNotifier::activated, this, &DiagramProcessSurface::flush);
}

void DiagramProcessSurface::closeChannel() {
    delete m_readable;
    m_readable = nullptr;
    delete m_writable;
    m_writable = nullptr;
    if (m_channel >= 0)
        ::close(m_channel);
    m_channel = -1;
    m_unsent.clear();
}

void DiagramProcessSurface::setHandlers(Handlers handlers) {
    m_handlers = std::move(handlers);
}

void DiagramProcessSurface::send(const QJsonObject& message) {
    if (m_ended || m_channel < 0)
        return;
    m_unsent += QJsonDocument(message).toJson(QJsonDocument::Compact);
    m_unsent += '\n';
    flush();
}

void DiagramProcessSurface::flush() {
    qsizetype sent = 0;
    while (sent < m_unsent.size()) {
        const ssize_t n =
            ::send(m_channel, m_unsent.constData() + sent, size_t(m_unsent.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // The host is gone; its reader notices.
        sent = m_unsent.size();
    }
    m_unsent.remove(0, sent);
    if (m_writable)
        m_writable->setEnabled(!m_unsent.isEmpty());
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
    bool ended = false;
    qsizetype read = 0;
    char buffer[65536];
    while (read < kReadPerTurn) {
        const ssize_t n = ::read(m_channel, buffer, sizeof buffer);
        if (n > 0) {
            m_pending.append(buffer, n);
            read += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        ended = true; // its end of the socket closed: the host ended
        break;
    }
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
        if (end < 0) {
            if (m_pending.size() - at > kMaxAnswer)
                return hostBroke(QStringLiteral("an answer without end"));
            break;
        }
        const QJsonObject message =
            QJsonDocument::fromJson(QByteArray::fromRawData(m_pending.constData() + at, end - at)).object();
        at = end + 1;
        dispatch(message);
        if (self && m_picture && (m_picture->second < 0 || m_picture->second > kMaxAnswer))
            return hostBroke(QStringLiteral("a picture of %1 bytes").arg(m_picture->second));
    }
    if (!self)
        return;
    m_pending.remove(0, at);
    if (ended)
        hostEnded();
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

void DiagramProcessSurface::hostBroke(const QString& what) {
    DebugLog::line("[DiagramHost]", QStringLiteral("the diagram host sent %1; it is ended").arg(what));
    m_picture.reset();
    m_pending.clear();
    if (m_pid > 0 && !m_ended)
        ::kill(pid_t(m_pid), SIGKILL);
    hostEnded();
}

void DiagramProcessSurface::hostEnded() {
    if (m_ended)
        return;
    m_ended = true;
    m_waiting.clear();
    closeChannel();
    if (m_pid > 0)
        reapLater(pid_t(m_pid));
    // To the page, the host ending is its renderer ending.
    if (m_handlers.onRendererGone)
        m_handlers.onRendererGone();
}

} // namespace ks::inline services

#include "moc_diagram_process_surface.cpp"
