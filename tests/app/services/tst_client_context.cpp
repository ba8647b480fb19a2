#include "config/env.h"
#include "services/client_context_service.h"
#include "shared/clock.h"
#include "shared/debug_log.h"
#include "support/closed_port.h"
#include "support/test_env.h"

#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
// Points the three geolocation services at the stand-in (or anywhere) for one test.
class GeoServices {
public:
    // Gives each service its own path on one server, so requests can be told apart: the second
    // name gets the base followed by /geo/2.
    explicit GeoServices(const QString& base) {
        for (int i = 0; i < 3; ++i)
            Env::setOverride(kNames[i], base + QStringLiteral("/geo/%1").arg(i + 1));
    }
    // Done in a destructor because a failed QVERIFY or QCOMPARE returns from the test at once and
    // would skip cleanup written at its end.
    ~GeoServices() {
        for (const char* name : kNames)
            Env::setOverride(name, {});
    }

private:
    // The position decides the path: entry 0 belongs to /geo/1, entry 2 to /geo/3.
    static constexpr const char* kNames[3] = {"KS_GEO_URL_1", "KS_GEO_URL_2", "KS_GEO_URL_3"};
};

// Tests that move time by hand; the system clock comes back afterwards.
class VirtualTime {
public:
    // The plain pointer is taken before the move, since the unique_ptr is empty afterwards. It may
    // be used only while this clock stays installed.
    VirtualTime() {
        auto clock = std::make_unique<VirtualClock>();
        m_clock = clock.get();
        Clock::setInstance(std::move(clock));
    }
    ~VirtualTime() { Clock::setInstance(nullptr); }
    VirtualClock& operator*() { return *m_clock; }
    VirtualClock* operator->() { return m_clock; }

private:
    VirtualClock* m_clock;
};

// Used both to script answers and to look up requests. It also finds requests whose target goes on
// with a slash or a query, as geolocationRequests() shows.
QString geoPath(int service) {
    return QStringLiteral("/geo/%1/json").arg(service);
}

// The machine-level fields that do not depend on the network.
void verifyMachineFields(const ClientContext& c) {
    // Only the prefix is checked, as the offset depends on the machine. A failed check returns
    // from this helper alone; the calling test carries on, already marked as failed.
    QVERIFY(c.timezone && c.timezone->startsWith(QStringLiteral("UTC")));
    QCOMPARE(c.locale, QStringLiteral("en-US"));
    QCOMPARE(c.platform, QStringLiteral("windows"));
    QVERIFY(c.appVersion && !c.appVersion->isEmpty());
}

// Demands absent fields, not empty ones: an empty text taken from a service's answer counts as
// present and would fail here.
void verifyNoLocation(const ClientContext& c) {
    QVERIFY(!c.city && !c.country && !c.countryCode && !c.latitude && !c.longitude);
}
} // namespace

class TstClientContext : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void timezoneText_data();
    void timezoneText();
    void wireForm();
    void copies();
    void debugText();
    void geolocation_data();
    void geolocation();
    void geolocationRequests();
    void offline();
    void slowServiceIsSkipped();
    void capKeepsWhatArrived();
};

// Offsets are seconds east of UTC: 19800 is 5 hours and 30 minutes, hence "+05:30".
void TstClientContext::timezoneText_data() {
    QTest::addColumn<int>("offsetSeconds");
    QTest::addColumn<QString>("expected");
    QTest::newRow("five and a half hours east") << 19800 << "UTC+05:30";
    QTest::newRow("three hours west") << -10800 << "UTC-03:00";
    QTest::newRow("no offset") << 0 << "UTC+00:00";
    // The whole-hour part of -1800 seconds is 0, which carries no sign, so the minus must come
    // from the offset itself.
    QTest::newRow("half an hour west") << -1800 << "UTC-00:30";
    QTest::newRow("five hours forty-five east") << 20700 << "UTC+05:45";
    QTest::newRow("fourteen hours east") << 50400 << "UTC+14:00";
}

void TstClientContext::timezoneText() {
    QFETCH(int, offsetSeconds);
    QFETCH(QString, expected);
    QCOMPARE(ClientContextService::_timezoneText(offsetSeconds), expected);
}

void TstClientContext::wireForm() {
    ClientContext c;
    // Assigned first but expected last in the JSON, which shows that the order comes from toJson()
    // and not from the assignments.
    c.desktopAccess = false;
    c.city = QStringLiteral("Lyon");
    // Assigning an empty text still makes the field present, so it is written as "" instead of
    // being left out.
    c.latitude = QString();
    c.platform = QStringLiteral("windows");
    c.connectedTools = QStringLiteral("A, B");
    c.planMode = true;
    c.desktopRead = false;
    // Field order, texts for flags, empty texts kept, absent fields left out.
    QCOMPARE(QString::fromUtf8(json::dump(c.toJson())),
             QStringLiteral(R"({"city":"Lyon","latitude":"","platform":"windows","connectedTools":"A, B",)"
                            R"("planMode":"true","desktopRead":"false","desktopAccess":"false"})"));
    QCOMPARE(QString::fromUtf8(json::dump(ClientContext{}.toJson())), QStringLiteral("{}"));
}

void TstClientContext::copies() {
    ClientContext base;
    base.city = QStringLiteral("Lyon");
    base.learnMode = false;
    // The with... methods return a changed copy, so the base can be compared with it afterwards.
    const ClientContext pinned = base.withPinnedHostPath(QStringLiteral("C:\\work"));
    QCOMPARE(pinned.pinnedHostPath, QStringLiteral("C:\\work"));
    QCOMPARE(pinned.city, base.city);
    // Pinning an empty path drops the field altogether, unlike the empty latitude in wireForm(),
    // which is written.
    QVERIFY(!pinned.withPinnedHostPath(QString()).toJson().contains("pinnedHostPath"));

    // The calls can be chained because each works on the copy returned by the one before;
    // learnMode goes from false to true on the way.
    const ClientContext all = pinned.withProject(QStringLiteral("p1"), QStringLiteral("Site"))
                                  .withPlanMode(true)
                                  .withLearnMode(true);
    QCOMPARE(all.projectId, QStringLiteral("p1"));
    QCOMPARE(all.projectName, QStringLiteral("Site"));
    QCOMPARE(all.planMode, true);
    QCOMPARE(all.learnMode, true);
    QCOMPARE(all.pinnedHostPath, pinned.pinnedHostPath);
    QCOMPARE(base.learnMode, false); // the original is untouched
}

void TstClientContext::debugText() {
    ClientContext c;
    c.city = QStringLiteral("Lyon");
    c.countryCode = QStringLiteral("FR");
    c.latitude = QStringLiteral("45.7640");
    c.appVersion = QStringLiteral("1.2.3");
    c.planMode = true;
    // Project, pinned path, country code, latitude and app version are all set here, yet the
    // expected text has none of them: toString() leaves them out, even when they hold values.
    c = c.withProject(QStringLiteral("p1"), QStringLiteral("Secret project"))
            .withPinnedHostPath(QStringLiteral("C:\\x"));
    QCOMPARE(c.toString(),
             QStringLiteral("ClientContext(city: Lyon, country: null, timezone: null, locale: null, "
                            "platform: null, connectedTools: null, planMode: true, learnMode: null, "
                            "desktopRead: null, desktopWrite: null, desktopExec: null, "
                            "desktopAccess: null)"));
}

// ---- geolocation -------------------------------------------------------------------------

void TstClientContext::geolocation_data() {
    QTest::addColumn<QByteArrayList>("answers"); // one per service; empty: the default answer
    QTest::addColumn<QStringList>("expected");   // city, country, code, latitude, longitude; empty: none
    QTest::addColumn<int>("asked");              // services asked

    // The numbers 2.35 and -45 become the texts "2.3500" and "-45.0000". One usable answer is
    // enough, so the other two services are not asked.
    QTest::newRow("first service, coordinates with four decimals")
        << QByteArrayList{R"({"status":"success","country":"France","countryCode":"FR","city":"Lyon","lat":2.35,"lon":-45})",
                          {},
                          {}}
        << QStringList{"Lyon", "France", "FR", "2.3500", "-45.0000"} << 1;
    // The status outweighs the rest of the answer, so Lyon is dropped. The second service sends
    // both coordinates as one text, which is split at the comma and trimmed but not padded to four
    // decimals.
    QTest::newRow("status other than success asks the second")
        << QByteArrayList{R"({"status":"fail","city":"Lyon"})",
                          R"({"city":"Paris","country":"FR","country_code":"FR","loc":"48.85, 2.35"})",
                          {}}
        << QStringList{"Paris", "FR", "FR", "48.85", "2.35"} << 2;
    // "500" stands for an HTTP status, not a body. "59.9" has no comma, so both coordinates are
    // empty, yet the city alone makes the answer usable.
    QTest::newRow("a loc of another shape gives empty coordinates")
        << QByteArrayList{"500", R"({"city":"Oslo","loc":"59.9"})", {}} << QStringList{"Oslo", "", "", "", ""}
        << 2;
    // A success with neither city nor country counts as no answer, and so does a body that is not
    // JSON. In the third answer the country alone suffices, and the missing longitude becomes an
    // empty text.
    QTest::newRow("empty city and country ask the next")
        << QByteArrayList{R"({"status":"success","city":"","country":""})", "not json",
                          R"({"city":"","country_name":"Norway","country_code":"NO","latitude":59.9139})"}
        << QStringList{"", "Norway", "NO", "59.9139", ""} << 3;
    // A latitude sent as text spoils the whole answer, so its valid city is not used either; a
    // numeric city does the same to the second service.
    QTest::newRow("a member of the wrong type fails that service")
        << QByteArrayList{R"({"status":"success","city":"Lyon","lat":"45.7"})", R"({"city":7})",
                          R"({"city":"Bergen","country_name":"Norway"})"}
        << QStringList{"Bergen", "Norway", "", "", ""} << 3;
    // An error status, an empty object and an array in place of an object all count as no data, so
    // the location fields stay absent.
    QTest::newRow("nobody knows") << QByteArrayList{"404", R"({})", R"([1,2])"} << QStringList{} << 3;
}

void TstClientContext::geolocation() {
    QFETCH(QByteArrayList, answers);
    QFETCH(QStringList, expected);
    QFETCH(int, asked);
    TestEnv env;
    auto& standin = env.standin();
    GeoServices geo(standin.baseUrl());
    for (int i = 0; i < 3; ++i) {
        const QByteArray& a = answers[i];
        if (a.isEmpty())
            continue;
        // The conversion succeeds only if the entire text is a number: "404" is sent as a status
        // with an empty object, while "not json" goes out as the body of a 200 reply.
        bool isStatus = false;
        const int status = a.toInt(&isStatus);
        standin.script("GET", geoPath(i + 1),
                       isStatus ? StandinReply::json(status, "{}") : StandinReply::json(200, a));
    }
    const ClientContext c = await(ClientContextService::instance().buildAndCacheContext());
    verifyMachineFields(c);
    if (expected.isEmpty()) {
        verifyNoLocation(c);
    } else {
        // The dash stands for an absent field, so a row that expects "" passes only if the field
        // is present and empty.
        QCOMPARE((QStringList{c.city.value_or("-"), c.country.value_or("-"), c.countryCode.value_or("-"),
                              c.latitude.value_or("-"), c.longitude.value_or("-")}),
                 expected);
    }
    // With asked at 2, the first two services must have received exactly one request each and the
    // third none. This proves that they are tried in order, without retries, and that the search
    // stops at the first usable answer.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(standin.requestsTo("GET", geoPath(i + 1)).size(), i < asked ? 1 : 0);
    QCOMPARE(ClientContextService::instance().cachedContext(), c);
}

void TstClientContext::geolocationRequests() {
    TestEnv env;
    auto& standin = env.standin();
    GeoServices geo(standin.baseUrl());
    // Neither of these two answers is usable, so the build has to go through all three services
    // and each leaves a request to inspect.
    standin.script("GET", geoPath(1), StandinReply::json(200, R"({"status":"fail"})"));
    standin.script("GET", geoPath(2), StandinReply::json(200, R"({})"));
    const ClientContext c = await(ClientContextService::instance().buildAndCacheContext());
    QCOMPARE(c.city, QStringLiteral("Amsterdam")); // the third service's default answer

    const auto first = standin.requestsTo("GET", geoPath(1));
    QCOMPARE(first[0].target, QByteArray("/geo/1/json/?fields=country,countryCode,city,lat,lon"));
    QCOMPARE(first[0].header("User-Agent"), QByteArray("Kestrova-Chat/1.0.0"));
    const auto second = standin.requestsTo("GET", geoPath(2));
    QCOMPARE(second[0].target, QByteArray("/geo/2/json"));
    QCOMPARE(second[0].header("User-Agent"), QByteArray("Kestrova-Chat/1.0.0"));
    const auto third = standin.requestsTo("GET", geoPath(3));
    QCOMPARE(third[0].target, QByteArray("/geo/3/json/"));
    // The first two services are sent the application's own User-Agent; the third must get a
    // different one.
    QVERIFY(third[0].header("User-Agent") != "Kestrova-Chat/1.0.0");
}

void TstClientContext::offline() {
    TestEnv env;
    GeoServices geo(closedLoopbackUrl());
    DebugLog::startCapture();
    const ClientContext c = await(ClientContextService::instance().buildAndCacheContext());
    // The log is copied and capture stopped before the first check, because a failing check would
    // leave the test with capture still on.
    const QStringList log = DebugLog::captured();
    DebugLog::stopCapture();
    verifyMachineFields(c);
    verifyNoLocation(c);
    QVERIFY(log.contains(
        QStringLiteral("[ClientContextService] All IP geolocation APIs failed or returned no data")));
    // Three failed services are an ordinary result, not a timeout: the build must finish by itself
    // within its limit.
    QVERIFY(!log.contains(QStringLiteral("[ClientContextService] Context build timed out, using defaults")));
    // The summary must be the last line, and it is written even when no location was found.
    QCOMPARE(log.last(), QStringLiteral("[ClientContextService] Context built: ") + c.toString());
}

void TstClientContext::slowServiceIsSkipped() {
    TestEnv env;
    auto& standin = env.standin();
    GeoServices geo(standin.baseUrl());
    VirtualTime clock;
    // The request arrives but is never answered, so only the time limit can end it.
    standin.script("GET", geoPath(1), StandinReply::silent());
    DebugLog::startCapture();
    // Not awaited yet: the build has to stay pending while the test moves the clock.
    QCoro::Task<ClientContext> build = ClientContextService::instance().buildAndCacheContext();
    // Waits until the request has really gone out before time is moved, so that the limit is
    // tested on a request under way.
    QTRY_COMPARE(standin.requestsTo("GET", geoPath(1)).size(), 1);
    // A chat request waits for the build under way.
    QCoro::Task<void> ready = ClientContextService::instance().ready();
    QVERIFY(!ready.isReady());
    // Uses up exactly one request's limit. The first service is given up and the second, which has
    // no script here, replies with its default answer.
    clock->advance(ClientContextService::kGeoRequestLimitMs);
    QTRY_VERIFY(build.isReady());
    QTRY_VERIFY(ready.isReady());
    // The task is moved because a QCoro task cannot be copied; build must not be used after this.
    const ClientContext c = await(std::move(build));
    const QStringList log = DebugLog::captured();
    DebugLog::stopCapture();
    QCOMPARE(c.city, QStringLiteral("Amsterdam"));
    QCOMPARE(c.latitude, QStringLiteral("52.3676"));
    // Only the start of the line is compared, which leaves the details of the timeout text open.
    QVERIFY(std::any_of(log.begin(), log.end(), [](const QString& line) {
        return line.startsWith(
            QStringLiteral("[ClientContextService] IP geolocation via 127.0.0.1 failed: TimeoutException"));
    }));
}

void TstClientContext::capKeepsWhatArrived() {
    TestEnv env;
    auto& standin = env.standin();
    GeoServices geo(standin.baseUrl());
    VirtualTime clock;
    // All three stay silent, so no location can arrive whichever service is being asked when time
    // runs out.
    for (int i = 1; i <= 3; ++i)
        standin.script("GET", geoPath(i), StandinReply::silent());
    DebugLog::startCapture();
    QCoro::Task<ClientContext> build = ClientContextService::instance().buildAndCacheContext();
    QTRY_COMPARE(standin.requestsTo("GET", geoPath(1)).size(), 1);
    // Jumps over the whole build limit in one step, which must end the build even though no
    // service has replied.
    clock->advance(ClientContextService::kBuildLimitMs);
    QTRY_VERIFY(build.isReady());
    const ClientContext c = await(std::move(build));
    const QStringList log = DebugLog::captured();
    DebugLog::stopCapture();
    // What had arrived before the limit stays; only the location is missing.
    verifyMachineFields(c);
    verifyNoLocation(c);
    QVERIFY(log.contains(QStringLiteral("[ClientContextService] Context build timed out, using defaults")));
    // A context cut short by the limit is cached just like a complete one.
    QCOMPARE(ClientContextService::instance().cachedContext(), c);
}

KS_TEST_MAIN(TstClientContext)
} // namespace KS_TEST_UNIT

#include "tst_client_context.moc"
