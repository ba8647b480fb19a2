#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace ks::inline services {

// Makes every HTTPS client of the process trust the certificate authorities shipped with
// the application, in addition to the platform's roots. Installed once at start-up while the
// first screen shows; HTTPS requests made meanwhile wait for it (`TrustGate`), so each picks up
// the process-wide default TLS configuration with the roots in.
namespace TlsTrust {
// The shipped PEM file of root certificates, among the application's resources.
inline const QString kBundleResource = QStringLiteral(":/assets/ca/cacert.pem");

// Never fails outward: a failure is logged and leaves the platform's roots alone. Only the
// first call does anything, whether it succeeded or not.
QCoro::Task<void> install();

// Tests trust a bundle of their own (empty: the shipped one) and may install again.
void setBundlePathForTests(const QString& path);
void resetForTests();
} // namespace TlsTrust

} // namespace ks::inline services
