#pragma once

// Small fixtures shared by the sign-in tests.

#include "auth/auth_cubit.h"
#include "auth/auth_repository.h"
#include "auth/desktop_google_auth_service.h"
#include "config/env.h"
#include "shared/clock.h"
#include "shared/secure_store.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

using namespace ks;

// The process clock is virtual while this lives.
struct UseVirtualClock {
    VirtualClock* clock;
    UseVirtualClock() {
        auto owned = std::make_unique<VirtualClock>();
        clock = owned.get();
        Clock::setInstance(std::move(owned));
    }
    ~UseVirtualClock() { Clock::setInstance(nullptr); }
    void advanceSeconds(qint64 s) { clock->advance(s * 1000); }
};

// A repository and its holder, listening on `port` (0: a free port per sign-in).
struct SignInRig {
    AuthRepository* repository;
    AuthCubit cubit;
    explicit SignInRig(quint16 port = 0) : repository(new AuthRepository(Env::apiKey())), cubit(repository) {
        repository->authService()->setListenerPort(port);
    }
};

inline MemorySecureStore& memoryStore() {
    return dynamic_cast<MemorySecureStore&>(SecureStore::instance());
}

// A loopback port that nothing listens on right now.
inline quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

inline bool acceptsConnections(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(2000);
}

inline QString stateText(const AuthState& state) {
    if (std::holds_alternative<AuthInitial>(state))
        return QStringLiteral("initial");
    if (std::holds_alternative<AuthUnauthenticated>(state))
        return QStringLiteral("unauthenticated");
    if (std::holds_alternative<AuthAwaitingBrowser>(state))
        return QStringLiteral("awaiting");
    if (std::holds_alternative<AuthAuthenticated>(state))
        return QStringLiteral("authenticated");
    return QStringLiteral("error: ") + std::get<AuthError>(state).message;
}
