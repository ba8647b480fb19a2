#pragma once

#include "shared/http/local_http_server.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <typeindex>
#include <vector>

namespace ks::inline standin {

// A reply the stand-in sends: whole, or streamed in chunks with delays so that a test can
// split a line or a UTF-8 character across chunks, hold the stream open, or break it.
struct StandinReply {
    struct Chunk {
        int delayMs = 0;
        QByteArray bytes;
        bool raw = false; // written without chunk framing (a broken server)
    };
    enum class End {
        Finish, // end the answer normally
        Hold,   // keep the connection open until releaseHeld()
        Abort,  // drop the connection without finishing the answer
    };

    int status = 200;
    QByteArray body;
    HttpResponder::Headers headers;
    int delayMs = 0; // before the head is written
    bool streamed = false;
    std::vector<Chunk> chunks;
    End end = End::Finish;

    static StandinReply json(int status, const QByteArray& body);
    static StandinReply text(int status, const QByteArray& body);
    static StandinReply empty(int status);
    static StandinReply stream(std::vector<Chunk> chunks, End end = End::Finish, int status = 200);
    // A reply that never comes: the connection is accepted and left silent.
    static StandinReply silent();
    // The connection is closed before any reply.
    static StandinReply dropConnection();
};

// The services the application talks to (backend REST and stream, identity provider,
// geolocation, update server), spoken as the client expects them, with in-memory records.
// Tests start it in-process on an ephemeral loopback port; `ks_backend_standin` runs it alone.
class BackendStandin : public QObject {
    Q_OBJECT
public:
    // Path segments captured by "{name}" parts of a pattern, percent-decoded.
    using Params = std::map<QString, QString>;
    using Handler = std::function<void(const HttpRequest&, const Params&, HttpResponder*)>;

    explicit BackendStandin(QObject* parent = nullptr);
    ~BackendStandin() override;

    bool start(quint16 port = 0, const QHostAddress& address = QHostAddress::LocalHost);
    void stop();
    quint16 port() const { return m_server.port(); }
    // "http://127.0.0.1:<port>"
    QString baseUrl() const;

    // A second listener that speaks HTTPS with the same routes. Its certificate (localhost,
    // 127.0.0.1) chains to a test authority that only `testCaPath()` trusts.
    bool startTls(quint16 port = 0);
    quint16 tlsPort() const { return m_tlsServer ? m_tlsServer->port() : 0; }
    // "https://127.0.0.1:<port>"
    QString tlsBaseUrl() const;
    static QString testCaPath();

    // A route of a module. Patterns are paths whose segments may be "{name}" (one segment)
    // or, last, "{*name}" (the rest). Later routes win over earlier ones.
    void route(const QByteArray& method, const QString& pattern, Handler handler);

    // A scripted reply overrides every route for requests that match method and pattern.
    // `times` replies are given (-1: every matching request), newest script first.
    void script(const QByteArray& method, const QString& pattern, StandinReply reply, int times = -1);
    void clearScripts();

    // Sends a reply, honouring delays, chunks and the end mode.
    void send(HttpResponder* responder, const StandinReply& reply);
    // Ends every held stream normally.
    void releaseHeld();

    // Every request received, in order.
    const QList<HttpRequest>& requests() const { return m_log; }
    QList<HttpRequest> requestsTo(const QByteArray& method, const QString& pattern) const;
    const HttpRequest* lastRequest() const { return m_log.isEmpty() ? nullptr : &m_log.last(); }
    void clearLog() { m_log.clear(); }

    // Per-module in-memory state, created on first use.
    template <typename T> T& store() {
        auto key = std::type_index(typeid(T));
        auto it = m_stores.find(key);
        if (it == m_stores.end())
            it = m_stores.emplace(key, std::make_shared<T>()).first;
        return *std::any_cast<std::shared_ptr<T>&>(it->second);
    }

    static bool matches(const QString& pattern, const HttpRequest& request, Params* params);

Q_SIGNALS:
    void requestLogged(const HttpRequest& request);

private:
    struct Route {
        QByteArray method;
        QString pattern;
        Handler handler;
    };
    struct Script {
        QByteArray method;
        QString pattern;
        StandinReply reply;
        int remaining;
    };

    void handle(const HttpRequest& request, HttpResponder* responder);

    LocalHttpServer m_server;
    std::unique_ptr<LocalHttpServer> m_tlsServer;
    std::vector<Route> m_routes;
    std::vector<Script> m_scripts;
    QList<HttpRequest> m_log;
    QList<QPointer<HttpResponder>> m_held;
    std::map<std::type_index, std::any> m_stores;
};

// Route modules register themselves; every issue adds its own file under routes/.
namespace StandinModules {
using Install = void (*)(BackendStandin&);
bool add(const char* name, Install install);
void installAll(BackendStandin& standin);
} // namespace StandinModules

#define KS_STANDIN_MODULE(name, fn)                                                                          \
    namespace {                                                                                              \
    const bool ks_standin_registered_##name = StandinModules::add(#name, fn);                                \
    }

} // namespace ks::inline standin
