#pragma once

#include "models/client_context.h"
#include "shared/singleton.h"

#include <QCoro/QCoroTask>
#include <optional>

namespace ks::inline services {

// Holds the client context built once at start-up; the chat copies it for every request.
class ClientContextService {
public:
    static ClientContextService& instance() { return Singleton<ClientContextService>::instance(); }

    // Gathers platform, time zone, locale, version and location in parallel, at most 10 s
    // in all (clock seam), caches the result and returns it. Never fails.
    QCoro::Task<ClientContext> buildAndCacheContext();
    const std::optional<ClientContext>& cachedContext() const { return m_cached; }

    // "UTC+05:30" for an offset of five and a half hours east of UTC.
    static QString _timezoneText(int offsetSeconds);

    static constexpr int kBuildLimitMs = 10'000;
    static constexpr int kGeoRequestLimitMs = 5'000;

private:
    friend class Singleton<ClientContextService>;
    ClientContextService() = default;
    std::optional<ClientContext> m_cached;
};

} // namespace ks::inline services
