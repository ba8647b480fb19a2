#pragma once

#include <QCoro/QCoroTask>

// Makes every HTTPS client of the process trust the certificate authorities shipped with
// the application, in addition to the platform's roots. Installed once at start-up.
namespace TlsTrust {
QCoro::Task<void> install();
} // namespace TlsTrust
