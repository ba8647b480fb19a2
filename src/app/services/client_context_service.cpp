#include "services/client_context_service.h"

// Placeholder until the lookups are wired in.
QCoro::Task<ClientContext> ClientContextService::buildAndCacheContext() {
    ClientContext context;
    context.platform = QStringLiteral("windows");
    m_cached = context;
    co_return context;
}
