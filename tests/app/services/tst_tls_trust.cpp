#include "config/env.h"
#include "services/tls_trust.h"
#include "shared/debug_log.h"
#include "support/stream_recorder.h"
#include "support/test_env.h"

#include <QSslConfiguration>
#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
// Keeps the order of the log and drops lines with another prefix, so the tests can compare whole
// lists.
QStringList trustLines() {
    QStringList out;
    for (const QString& line : DebugLog::captured())
        if (line.startsWith(QStringLiteral("[TlsTrust]")))
            out.append(line);
    return out;
}

// Sends one chat message to the stand-in's HTTPS listener.
QStringList streamOverTls(BackendStandin& standin) {
    Env::setOverride("KS_BASE_URL", standin.tlsBaseUrl());
    // The reply is scripted before anything is sent. Its first line reaches the recorder as
    // streamId:tls-1 and its second as token:secure.
    standin.script("POST", QStringLiteral("/api/v1/chat/stream"),
                   StandinReply::stream({{0, "data: [STREAM_ID] tls-1\n"}, {10, "data: secure\n"}}));
    StreamRecorder recorder;
    await(recorder.send());
    return recorder.events;
}
} // namespace

class TstTlsTrust : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // An install outlives the test that made it, so one test would otherwise start with the roots
    // of another.
    void init() { TlsTrust::resetForTests(); }
    // QtTest runs this after a failed check too, when the rest of the test body is skipped.
    void cleanup() {
        TlsTrust::resetForTests();
        DebugLog::stopCapture();
    }
    void bundledAuthorityIsTrusted();
    void missingBundleIsLoggedOnce();
    void shippedBundleLoads();
};

void TstTlsTrust::bundledAuthorityIsTrusted() {
    TestEnv env;
    auto& standin = env.standin();
    QVERIFY(standin.startTls());
    TlsTrust::setBundlePathForTests(BackendStandin::testCaPath());
    DebugLog::startCapture();
    await(TlsTrust::install());
    // Counted after the first install, so that the second one can be shown to add no duplicates.
    const qsizetype roots = QSslConfiguration::defaultConfiguration().caCertificates().size();
    await(TlsTrust::install()); // changes nothing
    QCOMPARE(QSslConfiguration::defaultConfiguration().caCertificates().size(), roots);
    QCOMPARE(trustLines(), QStringList{"[TlsTrust] bundled CA roots installed"});
    // The platform's roots are still trusted beside the bundled one.
    QCOMPARE(roots, QSslConfiguration::systemCaCertificates().size() + 1);

    const QStringList events = streamOverTls(standin);
    QCOMPARE(events, (QStringList{"streamId:tls-1", "token:secure", "done:sessionId="}));
    QCOMPARE(standin.requestsTo("POST", QStringLiteral("/api/v1/chat/stream")).size(), 1);
}

void TstTlsTrust::missingBundleIsLoggedOnce() {
    TestEnv env;
    auto& standin = env.standin();
    QVERIFY(standin.startTls());
    TlsTrust::setBundlePathForTests(env.supportDir() + QStringLiteral("/missing.pem"));
    DebugLog::startCapture();
    await(TlsTrust::install());
    await(TlsTrust::install());
    const QStringList lines = trustLines();
    // Two installs and one line: the second failure is not logged again.
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].startsWith(QStringLiteral("[TlsTrust] could not install bundled CA roots: ")),
             qPrintable(lines[0]));

    // Nothing was installed: the test authority is still unknown, so the request fails
    // before any status and reaches the error callback.
    const QStringList events = streamOverTls(standin);
    // The asterisk leaves the text after the prefix open, so only the kind of error is fixed.
    QVERIFY2(StreamRecorder::matches(events, {"error:SocketException: *"}),
             qPrintable(events.join(QStringLiteral(" / "))));
    QVERIFY(standin.requestsTo("POST", QStringLiteral("/api/v1/chat/stream")).isEmpty());
}

void TstTlsTrust::shippedBundleLoads() {
    TestEnv env;
    DebugLog::startCapture();
    // No bundle path is set in this test, so the install uses its own.
    await(TlsTrust::install());
    QCOMPARE(trustLines(), QStringList{"[TlsTrust] bundled CA roots installed"});
    // Only more than the system's count is asked for, so the bundle may gain or lose roots without
    // a change here.
    QVERIFY(QSslConfiguration::defaultConfiguration().caCertificates().size() >
            QSslConfiguration::systemCaCertificates().size());
}

KS_TEST_MAIN(TstTlsTrust)
} // namespace KS_TEST_UNIT

#include "tst_tls_trust.moc"
