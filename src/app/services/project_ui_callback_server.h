#pragma once

#include "shared/singleton.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

class HttpResponder;

// A request to make the main window open a project.
struct OpenProjectRequest {
    QString projectId;
};
class LocalHttpServer;
struct HttpRequest;

// The loopback server the desktop bridge calls back into. This holds what the application
// shell wires up: the listening socket, the bridge-token and bridge-status routes and their
// installed callbacks; the project and diagram routes come with the local machine services.
class ProjectUiCallbackServer : public QObject {
    Q_OBJECT
public:
    // Yields the signed-in user's ID token; an empty text means nobody is signed in.
    using TokenProvider = std::function<QCoro::Task<QString>()>;
    using BridgeStatusHandler = std::function<void(bool connected)>;

    static ProjectUiCallbackServer& instance() { return Singleton<ProjectUiCallbackServer>::instance(); }
    ~ProjectUiCallbackServer() override;

    // Binds 127.0.0.1 once; fails when binding fails.
    QCoro::Task<void> start();
    // The listening port; 0 until a port is bound.
    int port() const { return m_port; }
    bool isListening() const;

    void setTokenProvider(TokenProvider provider) { m_tokenProvider = std::move(provider); }
    bool hasTokenProvider() const { return bool(m_tokenProvider); }
    void setBridgeStatusHandler(BridgeStatusHandler handler) { m_bridgeStatusHandler = std::move(handler); }

    // Asks the main window to open the project.
    void notifyOpenProject(const QString& projectId) { Q_EMIT onOpenProjectRequest(OpenProjectRequest{projectId}); }

Q_SIGNALS:
    void onOpenProjectRequest(const OpenProjectRequest& request);

private:
    friend class Singleton<ProjectUiCallbackServer>;
    ProjectUiCallbackServer() = default;

    void handle(const HttpRequest& request, HttpResponder* responder);
    QCoro::Task<void> _answerBridgeToken(QPointer<HttpResponder> responder);
    void _answerBridgeStatus(const HttpRequest& request, HttpResponder* responder);

    LocalHttpServer* m_server = nullptr;
    int m_port = 0;
    TokenProvider m_tokenProvider;
    BridgeStatusHandler m_bridgeStatusHandler;
};
