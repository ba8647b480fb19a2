#include "services/tls_trust.h"

#include "shared/debug_log.h"
#include "shared/errors.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <optional>

// The roots live in a static library: the resource must be pulled in by name.
static void ensureCaRootsResource() {
    Q_INIT_RESOURCE(ca_roots);
}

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
} // namespace

namespace TlsTrust {

QCoro::Task<void> install() {
    auto& s = state();
    if (s.installed)
        co_return;
    s.installed = true; // a failed install is not retried
    try {
        ensureCaRootsResource();
        const QString path = s.bundlePath.isEmpty() ? kBundleResource : s.bundlePath;
        const QList<QSslCertificate> bundled = loadBundle(path);
        if (!QSslSocket::supportsSsl())
            throw PlainException(QStringLiteral("TLS is not available"));
        const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
        QSslConfiguration config = before;
        // Listing the roots explicitly turns off Qt's on-demand loading of the system store,
        // so the system roots are listed too.
        config.setCaCertificates(QSslConfiguration::systemCaCertificates() + bundled);
        QSslConfiguration::setDefaultConfiguration(config);
        s.before = before;
        DebugLog::line("[TlsTrust]", QStringLiteral("bundled CA roots installed"));
    } catch (const std::exception& e) {
        DebugLog::line("[TlsTrust]", QStringLiteral("could not install bundled CA roots: ") + errorText(e));
    }
}

void setBundlePathForTests(const QString& path) {
    state().bundlePath = path;
}

void resetForTests() {
    auto& s = state();
    if (s.before)
        QSslConfiguration::setDefaultConfiguration(*s.before);
    s = TrustState{};
}

} // namespace TlsTrust
