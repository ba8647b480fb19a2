/*
 * Waits for a browser's OAuth redirect on a loopback port. listen() routes requests to handle(),
 * which checks them, answers the browser and passes the result to finish(); the time limit and
 * cancel() end there too. finish() keeps the first outcome, stops the timer, closes the listener
 * and emits finished(), so later calls to it change nothing.
 */
#include "auth/sign_in_attempt.h"

#include "shared/clock.h"
#include "shared/http/local_http_server.h"

#include <QNetworkInterface>

namespace ks::inline auth {

namespace {
// Asked before binding ::1, because on a machine without that address the bind would fail and
// listen() would refuse the sign-in.
bool hasIpv6Loopback() {
    const auto addresses = QNetworkInterface::allAddresses();
    return std::any_of(addresses.begin(), addresses.end(),
                       [](const QHostAddress& a) { return a == QHostAddress(QHostAddress::LocalHostIPv6); });
}
} // namespace

SignInAttempt::SignInAttempt(QString expectedState, QString callbackPath, QString appName,
                             PageWriter writePage, QObject* parent)
    : QObject(parent), m_expectedState(std::move(expectedState)), m_callbackPath(std::move(callbackPath)),
      m_appName(std::move(appName)), m_writePage(std::move(writePage)) {}

SignInAttempt::~SignInAttempt() {
    closeListener();
}

bool SignInAttempt::listen(quint16 port, QString* error) {
    auto* server = new LocalHttpServer(this);
    server->setHandler(
        [this](const HttpRequest& request, HttpResponder* responder) { handle(request, responder); });
    // The callback is a short GET; nothing larger has a reason to reach this listener.
    server->setMaxBodyBytes(4 * 1024);
    if (!server->listen(QHostAddress(QHostAddress::LocalHost), port)) {
        *error = server->errorString();
        delete server;
        return false;
    }
    // Takes the port from the first bind: with port 0 the system picks one, say 50123, and ::1
    // must then use 50123 as well.
    if (hasIpv6Loopback() && !server->listen(QHostAddress(QHostAddress::LocalHostIPv6), server->port())) {
        // Another program holds the port on ::1: a browser preferring ::1 would hand the code
        // to it, so the sign-in does not start.
        *error = server->errorString();
        delete server;
        return false;
    }
    m_server = server;
    m_port = server->port();
    return true;
}

bool SignInAttempt::isListening() const {
    return m_server && m_server->isListening();
}

void SignInAttempt::startTimeLimit(int msecs) {
    if (isFinished())
        return;
    // Created and connected once; a later call restarts the same timer, so timeout is not
    // connected twice.
    if (!m_timer) {
        m_timer = Clock::instance().createTimer(this);
        m_timer->setSingleShot(true);
        connect(m_timer, &KsTimer::timeout, this, [this] { finish(Outcome::TimedOut, {}); });
    }
    m_timer->start(msecs);
}

void SignInAttempt::cancel() {
    // Set before finish(), so a slot on finished() already sees isCancelled().
    m_cancelled = true;
    finish(Outcome::Cancelled, {});
}

void SignInAttempt::handle(const HttpRequest& request, HttpResponder* responder) {
    // A request for another path, such as a favicon, gets 404 and leaves the attempt pending.
    if (isFinished() || !request.path().startsWith(m_callbackPath)) {
        responder->respond(404);
        return;
    }
    if (request.hasQuery(QStringLiteral("error"))) {
        m_writePage(responder, QStringLiteral("Sign-in was cancelled or denied."), false);
        finish(Outcome::OAuthError, request.queryValue(QStringLiteral("error")));
        return;
    }
    // Presence is tested apart from equality, so a request without a state is refused whatever
    // m_expectedState holds.
    const bool stateMatches = request.hasQuery(QStringLiteral("state")) &&
                              request.queryValue(QStringLiteral("state")) == m_expectedState;
    if (!stateMatches || !request.hasQuery(QStringLiteral("code"))) {
        m_writePage(responder, QStringLiteral("Invalid OAuth response."), false);
        finish(Outcome::InvalidResponse, {});
        return;
    }
    // The page is written before finish(), which closes the listener this connection came through.
    m_writePage(responder,
                QStringLiteral("You're signed in! You can close this tab and return to ") + m_appName +
                    QLatin1Char('.'),
                true);
    finish(Outcome::Code, request.queryValue(QStringLiteral("code")));
}

void SignInAttempt::finish(Outcome outcome, const QString& value) {
    if (isFinished())
        return;
    m_outcome = outcome;
    m_value = value;
    if (m_timer)
        m_timer->stop();
    closeListener();
    // Emitted last, so a slot finds the outcome, the value and a closed listener.
    Q_EMIT finished();
}

void SignInAttempt::closeListener() {
    if (!m_server)
        return;
    // Stop accepting now; the server object (and with it every other open connection) goes
    // once control returns to the event loop, after the answered page has been flushed.
    m_server->close();
    m_server->deleteLater();
    m_server = nullptr;
}

} // namespace ks::inline auth

#include "moc_sign_in_attempt.cpp"
