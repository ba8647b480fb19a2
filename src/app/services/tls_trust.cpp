#include "services/tls_trust.h"

#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/http/trust_gate.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QtConcurrent/QtConcurrentRun>
#include <optional>

// The roots live in a static library: the resource must be pulled in by name.
static void ensureCaRootsResource() {
    Q_INIT_RESOURCE(ca_roots);
}

namespace ks::inline services {

namespace {
struct TrustState {
    bool installed = false;
    QString bundlePath;
    std::optional<QSslConfiguration> before; // the default before our install, for tests
};

TrustState& state() {
    static TrustState s;
    return s;
}

QList<QSslCertificate> loadBundle(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PlainException(QStringLiteral("cannot read ") + path + QStringLiteral(": ") +
                             file.errorString());
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    if (certificates.isEmpty())
        throw PlainException(QStringLiteral("no certificates in ") + path);
    return certificates;
}

struct Roots {
    QList<QSslCertificate> certificates;
    QString error;
};

// Runs on a worker thread: failures come back as text, not as exceptions across threads.
Roots readRoots(const QString& path) {
    Roots roots;
    try {
        roots.certificates = QSslConfiguration::systemCaCertificates() + loadBundle(path);
    } catch (const PlainException& e) {
        roots.error = e.message;
    } catch (const std::exception& e) {
        roots.error = errorText(e);
    }
    return roots;
}
} // namespace

namespace TlsTrust {

QCoro::Task<void> install() {
    auto& s = state();
    if (s.installed)
        co_return;
    s.installed = true; // a failed install is not retried
    // HTTPS requests made meanwhile wait for the roots; the gate opens whatever the outcome.
    TrustGate::hold();
    try {
        ensureCaRootsResource();
        const QString path = s.bundlePath.isEmpty() ? kBundleResource : s.bundlePath;
        if (!QSslSocket::supportsSsl())
            throw PlainException(QStringLiteral("TLS is not available"));
        // Reading and parsing some 400 certificates takes a noticeable time: it runs on a
        // worker while the window stays responsive. Listing the roots explicitly turns off
        // Qt's on-demand loading of the system store, so the system roots are listed too.
        QFuture<Roots> loading = QtConcurrent::run(readRoots, path);
        const Roots roots = co_await loading;
        if (!roots.error.isEmpty())
            throw PlainException(roots.error);
        const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
        QSslConfiguration config = before;
        config.setCaCertificates(roots.certificates);
        QSslConfiguration::setDefaultConfiguration(config);
        s.before = before;
        DebugLog::line("[TlsTrust]", QStringLiteral("bundled CA roots installed"));
    } catch (const std::exception& e) {
        DebugLog::line("[TlsTrust]", QStringLiteral("could not install bundled CA roots: ") + errorText(e));
    }
    TrustGate::open();
}

void setBundlePathForTests(const QString& path) {
    state().bundlePath = path;
}

void resetForTests() {
    TrustGate::open();
    auto& s = state();
    if (s.before)
        QSslConfiguration::setDefaultConfiguration(*s.before);
    s = TrustState{};
}

} // namespace TlsTrust

} // namespace ks::inline services
