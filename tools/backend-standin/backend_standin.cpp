/*
 * Plays the backend over loopback HTTP, and over HTTPS once `startTls` succeeds, for the program
 * that runs alone and for tests. Both listeners feed `handle`, which logs the request and then
 * looks for an answer among the scripts, then the routes, newest first in each, and ends in a 404.
 * Scripted replies go out through `send`, which walks the chunks by timer and parks held streams
 * in `m_held` until `releaseHeld`. Route modules register before any instance exists, and each
 * constructor installs them all, so they must be in the list by then.
 */
#include "backend_standin.h"

#include "shared/clock.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTimer>

namespace ks::inline standin {

StandinReply StandinReply::json(int status, const QByteArray& body) {
    StandinReply r;
    r.status = status;
    r.body = body;
    r.headers = {{"Content-Type", "application/json; charset=utf-8"}};
    return r;
}

StandinReply StandinReply::text(int status, const QByteArray& body) {
    StandinReply r;
    r.status = status;
    r.body = body;
    r.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
    return r;
}

// Sets no headers at all, so unlike `json` and `text` it names no content type.
StandinReply StandinReply::empty(int status) {
    StandinReply r;
    r.status = status;
    return r;
}

// Only fills in the plan. The delays and the end mode take effect in `send`, and each chunk's
// bytes go out as given, so a caller that wants event framing puts it into the chunks.
StandinReply StandinReply::stream(std::vector<Chunk> chunks, End end, int status) {
    StandinReply r;
    r.status = status;
    r.streamed = true;
    r.chunks = std::move(chunks);
    r.end = end;
    r.headers = {{"Content-Type", "text/event-stream; charset=utf-8"}, {"Cache-Control", "no-cache"}};
    return r;
}

// A streamed reply with no chunks and a negative status: `send` skips the head, finds nothing to
// write and goes straight to the end mode. The responder then sits in `m_held` until `releaseHeld`
// ends it.
StandinReply StandinReply::silent() {
    StandinReply r;
    r.streamed = true;
    r.end = End::Hold;
    r.status = -1; // no head at all
    return r;
}

// Same path as `silent`, but the end mode aborts at once, so the client sees the connection close
// without a head.
StandinReply StandinReply::dropConnection() {
    StandinReply r;
    r.streamed = true;
    r.end = End::Abort;
    r.status = -1;
    return r;
}

namespace {
// The list is a local static because modules add to it while namespace-scope constants are being
// initialised, in an unspecified order across source files. A plain global might not be
// constructed yet when the first `add` runs.
std::vector<std::pair<const char*, StandinModules::Install>>& modules() {
    static std::vector<std::pair<const char*, StandinModules::Install>> list;
    return list;
}

// Reached through a health route so that scripts/run can wait for the stand-in.
void installHealth(BackendStandin& s) {
    s.route("GET", QStringLiteral("/health"),
            [](const HttpRequest&, const BackendStandin::Params&, HttpResponder* r) {
                r->respondJson(200, R"({"status":"ok"})");
            });
}
} // namespace

namespace StandinModules {
// Returns a value only so that a namespace-scope constant can be initialised with the call, which
// is how `KS_STANDIN_MODULE` runs it before `main`.
bool add(const char* name, Install install) {
    modules().emplace_back(name, install);
    return true;
}

// Health goes in first, so a module that defines the same route wins over it. The order among
// modules in different source files is unspecified, so two modules should not rely on overriding
// each other.
void installAll(BackendStandin& standin) {
    installHealth(standin);
    for (const auto& [name, install] : modules())
        install(standin);
}
} // namespace StandinModules

namespace {
// The stand-in plays the backend: it takes uploads and serves whole test suites at once.
LocalHttpServer::Limits backendLimits() {
    // Each listener gets its own copy of these limits. The buffer total is eight times the body
    // limit (512 / 64 MiB).
    LocalHttpServer::Limits limits;
    limits.maxConnections = 512;
    limits.maxHeadBytes = 64 * 1024;
    limits.maxBodyBytes = 64 * 1024 * 1024;
    limits.maxBufferedBytes = 512 * 1024 * 1024;
    return limits;
}
} // namespace

BackendStandin::BackendStandin(QObject* parent) : QObject(parent) {
    m_server.setLimits(backendLimits());
    // The stand-in plays another machine: its connections' deadlines keep real time. On the
    // application's clock a test's move meant for the application would cut them, and a test
    // that waits for the application's timers would count them too.
    m_server.setClock(&SystemClock::machineTime());
    m_server.setHandler(
        [this](const HttpRequest& request, HttpResponder* responder) { handle(request, responder); });
    StandinModules::installAll(*this);
}

// Stops here, while the servers and `m_held` still exist, since ending held replies needs both.
BackendStandin::~BackendStandin() {
    stop();
}

bool BackendStandin::start(quint16 port, const QHostAddress& address) {
    return m_server.listen(address, port);
}

// Held streams are ended before the listeners close, so their clients get a normal end where the
// responder still lives.
void BackendStandin::stop() {
    releaseHeld();
    m_server.close();
    if (m_tlsServer)
        m_tlsServer->close();
}

// The port is read from the listener, so with port 0 this is meaningful only after `start`
// succeeded. The host is fixed, whatever address `start` was given.
QString BackendStandin::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.port());
}

namespace {
// An unreadable file gives empty bytes. Those parse to a null certificate or key, which `startTls`
// checks.
QByteArray readTlsFile(const char* name) {
    QFile file(QStringLiteral(KS_STANDIN_TLS_DIR "/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}
} // namespace

QString BackendStandin::testCaPath() {
    return QStringLiteral(KS_STANDIN_TLS_DIR "/test_ca.pem");
}

// Returns false before creating a listener if the certificate or the key does not load, leaving
// `m_tlsServer` as it was. Plain HTTP does not depend on it. Routes, scripts and log are shared
// with the first listener, because both handlers call `handle` on this object.
bool BackendStandin::startTls(quint16 port) {
    const QSslCertificate certificate(readTlsFile("server.pem"), QSsl::Pem);
    const QSslKey key(readTlsFile("server.key"), QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey);
    if (certificate.isNull() || key.isNull())
        return false;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(certificate);
    config.setPrivateKey(key);
    // Clients are not asked for a certificate of their own.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_tlsServer = std::make_unique<LocalHttpServer>();
    m_tlsServer->setLimits(backendLimits());
    m_tlsServer->setClock(&SystemClock::machineTime());
    m_tlsServer->setSslConfiguration(config);
    m_tlsServer->setHandler(
        [this](const HttpRequest& request, HttpResponder* responder) { handle(request, responder); });
    return m_tlsServer->listen(QHostAddress::LocalHost, port);
}

QString BackendStandin::tlsBaseUrl() const {
    return QStringLiteral("https://127.0.0.1:%1").arg(tlsPort());
}

void BackendStandin::route(const QByteArray& method, const QString& pattern, Handler handler) {
    m_routes.push_back({method, pattern, std::move(handler)});
}

// Appended like a route, and searched from the back, so a newer script hides an older one with the
// same pattern until its `times` are used up.
void BackendStandin::script(const QByteArray& method, const QString& pattern, StandinReply reply, int times) {
    m_scripts.push_back({method, pattern, std::move(reply), times});
}

void BackendStandin::clearScripts() {
    m_scripts.clear();
}

// Compares segment by segment and writes `params` only on a match, so a caller's map is untouched
// by a failed try. With "/files/{*path}", the raw path "/files/a%2Fb/c" splits into "files",
// "a/b", "c" and captures path = "a/b/c". Empty segments are dropped, so doubled or trailing
// slashes make no difference.
bool BackendStandin::matches(const QString& pattern, const HttpRequest& request, Params* params) {
    const QStringList want = pattern.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Split the raw path so that an encoded "/" stays inside its segment.
    QStringList got;
    for (const QByteArray& part : request.rawPath.split('/'))
        if (!part.isEmpty())
            got.append(QString::fromUtf8(QByteArray::fromPercentEncoding(part)));
    Params captured;
    for (int i = 0; i < want.size(); ++i) {
        const QString& w = want[i];
        // Tested before the length check below, so the rest may be empty: "/files" also matches
        // "/files/{*path}", with path = "".
        if (w.startsWith(QLatin1String("{*")) && w.endsWith(QLatin1Char('}'))) {
            captured[w.mid(2, w.size() - 3)] = got.mid(i).join(QLatin1Char('/'));
            if (params)
                *params = captured;
            return true;
        }
        if (i >= got.size())
            return false;
        if (w.startsWith(QLatin1Char('{')) && w.endsWith(QLatin1Char('}')))
            captured[w.mid(1, w.size() - 2)] = got[i];
        else if (w != got[i])
            return false;
    }
    // The loop covers only the pattern's segments. A longer request path is turned down here.
    if (got.size() != want.size())
        return false;
    if (params)
        *params = captured;
    return true;
}

// Matches the log afresh on each call, with the same rules as routing. An empty method stands for
// any method here, whereas scripts and routes compare it exactly.
QList<HttpRequest> BackendStandin::requestsTo(const QByteArray& method, const QString& pattern) const {
    QList<HttpRequest> out;
    for (const HttpRequest& r : m_log)
        if ((method.isEmpty() || r.method == method) && matches(pattern, r, nullptr))
            out.append(r);
    return out;
}

void BackendStandin::handle(const HttpRequest& request, HttpResponder* responder) {
    // Logged before any answer is chosen, so requests that end in a 404 are counted too. A slot
    // connected directly to the signal runs before the search below and can still add a script for
    // this very request.
    m_log.append(request);
    Q_EMIT requestLogged(request);

    for (auto it = m_scripts.rbegin(); it != m_scripts.rend(); ++it) {
        if (it->method != request.method || !matches(it->pattern, request, nullptr) || it->remaining == 0)
            continue;
        // Negative counts are left alone and so never run out. With `times` = 2 the count goes 2,
        // 1, 0, and the third request passes on to an older script or a route. Spent scripts stay
        // in the list and are skipped.
        if (it->remaining > 0)
            --it->remaining;
        // Copied out of the list, so sending does not depend on the entry staying in place.
        const StandinReply reply = it->reply;
        send(responder, reply);
        return;
    }
    for (auto it = m_routes.rbegin(); it != m_routes.rend(); ++it) {
        Params params;
        if (it->method == request.method && matches(it->pattern, request, &params)) {
            it->handler(request, params, responder);
            return;
        }
    }
    responder->respondJson(404, R"({"error":"not found"})");
}

void BackendStandin::send(HttpResponder* responder, const StandinReply& reply) {
    // The responder may be destroyed while a delay runs. The pointer then reads null, and every
    // later stage checks it before writing.
    QPointer<HttpResponder> target(responder);
    auto start = [this, target, reply] {
        if (!target)
            return;
        if (!reply.streamed) {
            target->respond(reply.status, reply.body, reply.headers);
            return;
        }
        // A negative status means no head, as in `silent` and `dropConnection`.
        if (reply.status >= 0)
            target->beginStream(reply.status, reply.headers);
        // Chunks go out one after another, each after its own delay.
        auto step = std::make_shared<std::function<void(size_t)>>();
        *step = [this, target, reply, step](size_t index) {
            if (!target)
                return;
            if (index < reply.chunks.size()) {
                const auto& chunk = reply.chunks[index];
                auto writeIt = [target, step, index, bytes = chunk.bytes, raw = chunk.raw] {
                    if (!target)
                        return;
                    if (raw)
                        target->writeRaw(bytes);
                    else
                        target->write(bytes);
                    (*step)(index + 1);
                };
                // Each delay counts from the previous chunk, not from the start: delays of 50, 0
                // and 100 ms write at 50, 50 and 150 ms. Chunks without a delay are written in the
                // same call. The responder is the timer's context, so its destruction cancels the
                // wait. Delays need a running event loop.
                if (chunk.delayMs > 0)
                    QTimer::singleShot(chunk.delayMs, target, writeIt);
                else
                    writeIt();
                return;
            }
            switch (reply.end) {
            case StandinReply::End::Finish:
                target->end();
                break;
            case StandinReply::End::Hold:
                m_held.append(target);
                break;
            case StandinReply::End::Abort:
                target->abortConnection();
                break;
            }
            *step = nullptr; // break the self-reference
        };
        (*step)(0);
    };
    if (reply.delayMs > 0)
        QTimer::singleShot(reply.delayMs, responder, start);
    else
        start();
}

void BackendStandin::releaseHeld() {
    // The list is emptied before any `end` call, so a reply held during the loop waits for the
    // next release instead of changing the list being walked.
    const auto held = m_held;
    m_held.clear();
    for (const QPointer<HttpResponder>& r : held)
        if (r)
            r->end();
}

} // namespace ks::inline standin
