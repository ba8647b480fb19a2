#pragma once

#include "services/client_context.h"
#include "shared/singleton.h"

#include <QCoro/QCoroTask>

#include <optional>

// Holds the client context built once at start-up; the chat copies it for every request.
class ClientContextService {
public:
    static ClientContextService& instance() { return Singleton<ClientContextService>::instance(); }

    // Never fails; at most 10 s.
    QCoro::Task<ClientContext> buildAndCacheContext();
    const std::optional<ClientContext>& cachedContext() const { return m_cached; }

private:
    friend class Singleton<ClientContextService>;
    ClientContextService() = default;
    std::optional<ClientContext> m_cached;
};
