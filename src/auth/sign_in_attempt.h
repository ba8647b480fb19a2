#pragma once

#include "shared/http/http_request.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

namespace ks::inline shared {
class HttpResponder;
class KsTimer;
class LocalHttpServer;
} // namespace ks::inline shared

namespace ks::inline auth {

// The loopback listener of one browser sign-in. It serves the callback route, answers the
// browser with the result page, and ends once: with the code, the provider's error, an
// invalid answer, the time-out or a cancel. Every end closes the listener.
class SignInAttempt : public QObject {
    Q_OBJECT
public:
    enum class Outcome { Pending, Code, OAuthError, InvalidResponse, TimedOut, Cancelled };
    using PageWriter = std::function<void(HttpResponder*, const QString& message, bool success)>;

    SignInAttempt(QString expectedState, QString callbackPath, QString appName, PageWriter writePage,
                  QObject* parent = nullptr);
    ~SignInAttempt() override;

    // Binds 127.0.0.1 and, where the machine has an IPv6 loopback, ::1 on the same port, so
    // that a browser resolving "localhost" to either reaches us. Port 0 picks a free port.
    bool listen(quint16 port, QString* error);
    quint16 port() const { return m_port; }
    bool isListening() const;

    // Limits the wait (clock seam); the attempt ends with TimedOut when it passes.
    void startTimeLimit(int msecs);
    // Ends a pending attempt with Cancelled and marks a finished one as cancelled, so the
    // steps after the callback stop too.
    void cancel();
    bool isCancelled() const { return m_cancelled; }

    bool isFinished() const { return m_outcome != Outcome::Pending; }
    Outcome outcome() const { return m_outcome; }
    // The code, or the provider's error value.
    QString value() const { return m_value; }

Q_SIGNALS:
    void finished();

private:
    void handle(const HttpRequest& request, HttpResponder* responder);
    void finish(Outcome outcome, const QString& value);
    void closeListener();

    QString m_expectedState;
    QString m_callbackPath;
    QString m_appName;
    PageWriter m_writePage;
    QPointer<LocalHttpServer> m_server;
    KsTimer* m_timer = nullptr;
    quint16 m_port = 0;
    Outcome m_outcome = Outcome::Pending;
    QString m_value;
    bool m_cancelled = false;
};

} // namespace ks::inline auth
