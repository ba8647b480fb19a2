#pragma once

#include "models/project.h"
#include "services/callback_providers.h"
#include "shared/app_services.h"
#include "shared/machine_service.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QTcpSocket;

namespace ks::inline api {
class BackendSession;
}
namespace ks::inline shared {
struct HttpRequest;
class HttpResponder;
class LocalHttpServer;
} // namespace ks::inline shared

namespace ks::inline services {

// A request to make the main window open a project.
struct OpenProjectRequest {
    QString projectId;
};

// The loopback server the desktop bridge calls back into: projects, the open project, the
// user's token, git credentials, the bridge's connection state, diagram renders, and
// requests to open a project or the planner. Only the bridge may call it: a connection from a
// process of another local user is cut before anything is read from it, and a request from a
// browser page or under a foreign host name is refused before any route sees it. Any local
// process of the same user can still call it, token and git-credential routes included.
class ProjectUiCallbackServer : public QObject, public MachineService {
    Q_OBJECT
public:
    // Yields the signed-in user's ID token; an empty text means nobody is signed in.
    using TokenProvider = std::function<QCoro::Task<QString>()>;
    using BridgeStatusHandler = std::function<void(bool connected)>;
    // The project of the open project view, or none.
    using ActiveProjectProvider = std::function<std::optional<Project>()>;
    // The signed-in user's backend session, or null while nobody is signed in.
    using BackendSource = std::function<BackendSession*()>;
    // The owner of a connection's far end (`PeerOwner::ownerOf`), or none when it cannot be told.
    using PeerOwnerLookup = std::function<std::optional<QString>(const QTcpSocket& connection)>;

    // The bridge sends small JSON; nothing it sends comes near these.
    static constexpr qint64 kMaxHeadBytes = 16 * 1024;
    static constexpr qint64 kMaxBodyBytes = 256 * 1024;
    // Diagram renders waiting or under way at once; more are answered at once with an error,
    // so that callers who never read their answers cannot pile up work for the renderer.
    static constexpr int kMaxQueuedRenders = 4;

    // The process-wide face of the one `AppServices` owns.
    static ProjectUiCallbackServer& instance() {
        return AppServices::current().get<ProjectUiCallbackServer>();
    }
    ProjectUiCallbackServer() = default;
    ~ProjectUiCallbackServer() override;

    // Binds 127.0.0.1 once; fails when binding fails.
    QCoro::Task<void> start() override;
    // Stops listening; the chosen port stays recorded.
    QCoro::Task<void> stop() override;
    QString serviceName() const override { return QStringLiteral("ProjectUiServer"); }
    State serviceState() const override { return isListening() ? State::Running : State::Stopped; }
    // The listening port; 0 until a port is bound.
    int port() const { return m_port; }
    bool isListening() const;

    void setTokenProvider(TokenProvider provider) { m_tokenProvider = std::move(provider); }
    bool hasTokenProvider() const { return bool(m_tokenProvider); }
    void setBridgeStatusHandler(BridgeStatusHandler handler) { m_bridgeStatusHandler = std::move(handler); }
    // Where the project list and git credentials are asked for; without one (or without a
    // signed-in user) they are answered as for nobody signed in.
    void setBackendSource(BackendSource source) { m_backendSource = std::move(source); }
    void setActiveProjectProvider(ActiveProjectProvider provider) {
        m_activeProjectProvider = std::move(provider);
    }
    // Replaces how a caller's owner is found (tests play another user with it). A connection is
    // served only when its owner is this process's own.
    void setPeerOwnerLookup(PeerOwnerLookup lookup) { m_peerOwner = std::move(lookup); }
    // Without a renderer every render fails.
    void setDiagramRenderer(std::shared_ptr<DiagramRenderer> renderer) { m_diagrams = std::move(renderer); }

    // Asks the main window to open the project.
    void notifyOpenProject(const QString& projectId) {
        Q_EMIT onOpenProjectRequest(OpenProjectRequest{projectId});
    }

Q_SIGNALS:
    void onOpenProjectRequest(const OpenProjectRequest& request);
    // The bridge asks the main window to open the project planner chat.
    void onOpenPlannerRequest();

private:
    void handle(const HttpRequest& request, HttpResponder* responder);
    void routeGet(const HttpRequest& request, HttpResponder* responder);
    void routeBody(const HttpRequest& request, const QByteArray& body, HttpResponder* responder);
    QCoro::Task<void> answerProjects(QString search, QPointer<HttpResponder> responder);
    void answerActiveProject(HttpResponder* responder);
    QCoro::Task<void> answerBridgeToken(QPointer<HttpResponder> responder);
    void answerOpenProject(const QByteArray& body, HttpResponder* responder);
    QCoro::Task<void> answerGitCredential(QByteArray body, QPointer<HttpResponder> responder);
    void answerBridgeStatus(const QByteArray& body, HttpResponder* responder);
    BackendSession* backend() const;
    QCoro::Task<void> answerRenderMermaid(QByteArray body, QPointer<HttpResponder> responder);

    LocalHttpServer* m_server = nullptr;
    int m_port = 0;
    TokenProvider m_tokenProvider;
    BridgeStatusHandler m_bridgeStatusHandler;
    ActiveProjectProvider m_activeProjectProvider;
    BackendSource m_backendSource;
    std::shared_ptr<DiagramRenderer> m_diagrams;
    PeerOwnerLookup m_peerOwner;
    // Shared with the renders under way, which may end after the server.
    std::shared_ptr<int> m_renders = std::make_shared<int>(0);
};

} // namespace ks::inline services
