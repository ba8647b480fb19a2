/*
 * Builds the description of the client that goes with chat requests and caches it. Platform, time
 * zone, locale and version are read at once, while the location comes from web services tried in
 * turn. The build and the location lookup share a BuildState: whichever comes first, the lookup's
 * end or the build's time limit, wakes the build, which then closes the state to later results. A
 * build that fails yields an empty context instead of an exception, and ready() lets callers wait
 * for builds under way.
 */
#include "services/client_context_service.h"

#include "config/env.h"
#include "shared/clock.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/http/trust_gate.h"
#include "shared/json.h"
#include "shared/wake_signal.h"

#include <QCoreApplication>
#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroSignal>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>
#include <memory>

namespace ks::inline services {

namespace {
constexpr const char* kPrefix = "[ClientContextService]";
constexpr const char* kUserAgent = "Kestrova-Chat/1.0.0";

struct Location {
    QString city;
    QString country;
    QString countryCode;
    QString latitude;
    QString longitude;
};

// What the lookups have delivered so far. The location lookup outlives a build that ran
// out of time, so it writes here only while the build still listens.
struct BuildState {
    std::optional<Location> location;
    // Set when the lookup has ended, also when it found nothing; an empty location alone does not
    // tell the two apart.
    bool locationDone = false;
    bool timedOut = false;
    // Set by the build once it stops waiting; lookupLocation() checks it before writing.
    bool closed = false;
    // Woken by the end of the lookup or by the time limit. Both set their flag first, so the build
    // can tell which it was.
    WakeSignal wake;
};

// ---- machine lookups ---------------------------------------------------------------------

std::optional<QString> lookupPlatform() {
    return QStringLiteral("windows");
}

// Like the lookups below, answers none on an error, so one failed value leaves the rest of the
// context intact.
std::optional<QString> lookupTimezone() {
    try {
        const QString value = ClientContextService::_timezoneText(Clock::instance().now().offsetFromUtc());
        DebugLog::line(kPrefix, QStringLiteral("Timezone (UTC offset): ") + value);
        return value;
    } catch (const std::exception& e) {
        DebugLog::line(kPrefix, QStringLiteral("Error detecting timezone: ") + errorText(e));
        return std::nullopt;
    }
}

// Gives "en-US": QLocale names the locale "en_US" and the underscore is replaced by a hyphen.
std::optional<QString> lookupLocale() {
    try {
        // The program formats with en_US and sets no other formatting locale.
        const QString value = QLocale(QLocale::English, QLocale::UnitedStates).name().replace(u'_', u'-');
        DebugLog::line(kPrefix, QStringLiteral("Locale: ") + value);
        return value;
    } catch (const std::exception& e) {
        DebugLog::line(kPrefix, QStringLiteral("Error detecting locale: ") + errorText(e));
        return std::nullopt;
    }
}

std::optional<QString> lookupAppVersion() {
    try {
        // The version set on the application wins; KS_APP_VERSION, fixed when the program is
        // built, is used when that is empty.
        QString value = QCoreApplication::applicationVersion();
        if (value.isEmpty())
            value = QStringLiteral(KS_APP_VERSION);
        DebugLog::line(kPrefix, QStringLiteral("App version: ") + value);
        return value;
    } catch (const std::exception& e) {
        DebugLog::line(kPrefix, QStringLiteral("Error getting app version: ") + errorText(e));
        return std::nullopt;
    }
}

// ---- IP geolocation ----------------------------------------------------------------------

QString coordinate(const Json& obj, const char* key) {
    // A missing or null coordinate becomes empty text, so the place is still usable without it. A
    // number is written with four decimals, 52.5 as "52.5000"; a value of another type is reported
    // as an error.
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return {};
    if (!it->is_number())
        json::throwWrongType(key, "num", *it);
    return QString::number(it->get<double>(), 'f', 4);
}

// One lookup service: the path added to its base address, whether it is sent our User-Agent, and
// the function that reads its answer. A reader returns none when the answer holds no usable place.
struct GeoService {
    QString path;
    bool userAgent;
    std::optional<Location> (*read)(const Json&);
};

// A city or a country alone is enough. Coordinates without either count as no location, which
// sends the search on to the next service.
std::optional<Location> usable(Location l) {
    if (l.city.isEmpty() && l.country.isEmpty())
        return std::nullopt;
    return l;
}

std::optional<Location> readFirst(const Json& o) {
    if (json::text(o, "status") != QLatin1String("success"))
        return std::nullopt;
    return usable({json::text(o, "city"), json::text(o, "country"), json::text(o, "countryCode"),
                   coordinate(o, "lat"), coordinate(o, "lon")});
}

std::optional<Location> readSecond(const Json& o) {
    Location l{json::text(o, "city"), json::text(o, "country"), json::text(o, "country_code"), {}, {}};
    // Both coordinates arrive in one text: "1.5, 2.5" splits into two parts, trimmed to "1.5" and
    // "2.5". With any other number of parts they stay empty and the place is kept. Unlike in
    // coordinate(), the text is neither checked nor rounded.
    const QStringList parts = json::text(o, "loc").split(QLatin1Char(','));
    if (parts.size() == 2) {
        l.latitude = parts[0].trimmed();
        l.longitude = parts[1].trimmed();
    }
    return usable(l);
}

std::optional<Location> readThird(const Json& o) {
    return usable({json::text(o, "city"), json::text(o, "country_name"), json::text(o, "country_code"),
                   coordinate(o, "latitude"), coordinate(o, "longitude")});
}

// One GET with its own time limit on the clock seam; no reply in time throws TimeoutException.
QCoro::Task<std::pair<int, QByteArray>> geoGet(QNetworkAccessManager* nam, QUrl url, bool userAgent) {
    // The request's timer starts only further down, so time spent waiting here does not count
    // towards the request limit, though the build's own limit keeps running.
    co_await TrustGate::ready(url);
    QNetworkRequest request(url);
    if (userAgent)
        request.setRawHeader("User-Agent", kUserAgent);
    // The reply is released with deleteLater() because this coroutine may be resumed from the
    // reply's own finished signal, where deleting it directly is not allowed.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        nam->get(request), [](QNetworkReply* r) { r->deleteLater(); });
    bool timedOut = false;
    // As a child of the reply, the timer goes away with it on every way out, exceptions included.
    KsTimer* limit = Clock::instance().createTimer(reply.get());
    limit->setSingleShot(true);
    QPointer<QNetworkReply> guard(reply.get());
    QObject::connect(limit, &KsTimer::timeout, reply.get(), [guard, &timedOut] {
        // Must be set before abort(): aborting finishes the reply, which ends the wait below, and
        // the code there reads this flag to tell a time-out from a network error.
        timedOut = true;
        if (guard)
            guard->abort();
    });
    limit->start(ClientContextService::kGeoRequestLimitMs);

    co_await reply.get();
    limit->stop();
    if (timedOut)
        throw TimeoutException(QStringLiteral("No reply from ") + url.host(),
                               ClientContextService::kGeoRequestLimitMs);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without a status no HTTP answer came at all, for instance when the connection failed. An
    // error status such as 404 is returned like any other and left to the caller to judge.
    if (!status.isValid())
        throw SocketException(reply->errorString());
    co_return std::pair<int, QByteArray>{status.toInt(), reply->readAll()};
}

QCoro::Task<std::optional<Location>> locationFromIp() {
    DebugLog::line(kPrefix, QStringLiteral("Attempting IP-based geolocation..."));
    // Row i is paired with Env::geoServiceUrl(i), so the order must match there, and the loop's
    // bound of 3 must follow the number of rows.
    static const GeoService services[] = {
        {QStringLiteral("/json/?fields=country,countryCode,city,lat,lon"), true, &readFirst},
        {QStringLiteral("/json"), true, &readSecond},
        {QStringLiteral("/json/"), false, &readThird},
    };
    try {
        QNetworkAccessManager nam;
        for (int i = 0; i < 3; ++i) {
            const GeoService& service = services[i];
            const QUrl url(Env::geoServiceUrl(i) + service.path);
            const QString name = url.host();
            DebugLog::line(kPrefix,
                           QStringLiteral("Trying IP geolocation service ") + name + QStringLiteral("..."));
            // Caught per service: a time-out, a network error or an unreadable answer costs only
            // this service, and the loop goes on to the next.
            try {
                const auto [status, body] = co_await geoGet(&nam, url, service.userAgent);
                if (status != 200) {
                    DebugLog::line(kPrefix,
                                   name + QStringLiteral(" answered with status ") + QString::number(status));
                    continue;
                }
                const std::optional<Location> found = service.read(json::parseObject(body));
                if (!found) {
                    DebugLog::line(kPrefix, name + QStringLiteral(" returned no location"));
                    continue;
                }
                DebugLog::line(kPrefix, QStringLiteral("Location from ") + name + QStringLiteral(": ") +
                                            found->city + QStringLiteral(", ") + found->country);
                co_return found;
            } catch (const std::exception& e) {
                DebugLog::line(kPrefix, QStringLiteral("IP geolocation via ") + name +
                                            QStringLiteral(" failed: ") + errorText(e));
            }
        }
        DebugLog::line(kPrefix, QStringLiteral("All IP geolocation APIs failed or returned no data"));
    } catch (const std::exception& e) {
        DebugLog::line(kPrefix, QStringLiteral("IP geolocation error: ") + errorText(e));
    }
    co_return std::nullopt;
}

// Runs detached from the build: when the build gives up waiting, this still finishes and
// its result is dropped.
QCoro::Task<void> lookupLocation(std::shared_ptr<BuildState> state) {
    std::optional<Location> location;
    try {
        DebugLog::line(kPrefix,
                       QStringLiteral("GPS not available on this platform, trying IP geolocation..."));
        location = co_await locationFromIp();
    } catch (const std::exception& e) {
        DebugLog::line(kPrefix, QStringLiteral("Error getting location: ") + errorText(e));
    }
    // The shared pointer keeps the state alive even when the build has long returned, so this
    // check is valid for a late result.
    if (state->closed)
        co_return;
    // The result and its flag are stored before the wake, because the build reads them as soon as
    // it resumes.
    state->location = location;
    state->locationDone = true;
    state->wake.wake();
}
} // namespace

// Takes the sign from the offset and the digits from its absolute value, so the minutes never
// carry a sign of their own. For -12600 seconds, 210 minutes give 3 hours and 30 minutes, hence
// "UTC-03:30"; zero gives "UTC+00:00".
QString ClientContextService::_timezoneText(int offsetSeconds) {
    const int minutes = std::abs(offsetSeconds) / 60;
    return QStringLiteral("UTC%1%2:%3")
        .arg(offsetSeconds < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QCoro::Task<void> ClientContextService::start() {
    co_await buildAndCacheContext();
}

QCoro::Task<void> ClientContextService::stop() {
    m_cached.reset();
    co_return;
}

QCoro::Task<ClientContext> ClientContextService::buildAndCacheContext() {
    // A count rather than a flag, since builds may overlap. It must drop before the wake, because
    // ready() checks it again on waking. buildContext() turns a std::exception into an empty
    // context, so such a failure does not leave the count raised.
    ++m_building;
    ClientContext context = co_await buildContext();
    --m_building;
    m_built->wake();
    co_return context;
}

QCoro::Task<void> ClientContextService::ready() {
    // Loops because a wake may announce the end of one build while another still runs. With no
    // build under way it returns at once, even if none has ever run.
    while (m_building > 0)
        co_await qCoro(m_built.get(), &WakeSignal::woke);
}

QCoro::Task<ClientContext> ClientContextService::buildContext() {
    DebugLog::line(kPrefix, QStringLiteral("Building client context..."));
    try {
        auto state = std::make_shared<BuildState>();
        // Owns the timer and serves as its connection's context, so both end when this function
        // does and no late timeout can arrive.
        QObject limitOwner;
        KsTimer* limit = Clock::instance().createTimer(&limitOwner);
        limit->setSingleShot(true);
        QObject::connect(limit, &KsTimer::timeout, &limitOwner, [state] {
            // A lookup that has already ended wins over the limit, so a timeout arriving just
            // after it does not discard the location.
            if (state->locationDone)
                return;
            state->timedOut = true;
            state->wake.wake();
        });
        limit->start(kBuildLimitMs);

        // The location lookup is the only one that waits on anything; it starts first so the
        // others run while its first request is on the way.
        QCoro::Task<void> location = lookupLocation(state);
        ClientContext context;
        context.platform = lookupPlatform();
        context.timezone = lookupTimezone();
        context.locale = lookupLocale();
        context.appVersion = lookupAppVersion();

        // The lookup starts running when it is called and may end without ever suspending. Its
        // wake would then have come before anyone listened, so the flags are checked first;
        // waiting regardless would last until the time limit.
        if (!state->locationDone && !state->timedOut)
            co_await qCoro(&state->wake, &WakeSignal::woke);
        // From here on a late location is dropped, so the context cannot change after it has been
        // cached and returned.
        state->closed = true;
        limit->stop();

        if (state->timedOut) {
            // What had arrived is kept; only the location is missing.
            DebugLog::line(kPrefix, QStringLiteral("Context build timed out, using defaults"));
        } else if (state->location) {
            context.city = state->location->city;
            context.country = state->location->country;
            context.countryCode = state->location->countryCode;
            context.latitude = state->location->latitude;
            context.longitude = state->location->longitude;
        }
        m_cached = context;
        DebugLog::line(kPrefix, QStringLiteral("Context built: ") + context.toString());
        co_return context;
    } catch (const std::exception& e) {
        DebugLog::line(kPrefix, QStringLiteral("Error building context: ") + errorText(e));
        // Replaces the earlier cached context too, so the cache agrees with the empty one returned
        // to the caller.
        m_cached = ClientContext{};
        co_return ClientContext{};
    }
}

} // namespace ks::inline services
