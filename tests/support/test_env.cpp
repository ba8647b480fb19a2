#include "support/test_env.h"

#include "api/backend_session.h"
#include "config/env.h"
#include "shared/app_paths.h"
#include "shared/preferences.h"
#include "shared/secure_store.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

namespace ks::inline testing {

TestEnv::TestEnv() {
    AppPaths::setSupportDirForTests(m_dir.path());
    Preferences::useFileForTests(m_dir.path() + QStringLiteral("/preferences.ini"));
    SecureStore::setInstance(std::make_unique<MemorySecureStore>());
}

TestEnv::~TestEnv() {
    m_backend.reset();
    m_standin.reset();
    for (const char* name : {"KS_BASE_URL", "KS_IDP_AUTH_URL", "KS_IDP_TOKEN_URL", "KS_AUTH_SERVICE_URL",
                             "KS_AUTH_TOKEN_URL", "KS_LOGO_URL"})
        Env::setOverride(name, {});
    AppPaths::setSupportDirForTests({});
}

BackendStandin& TestEnv::standin() {
    if (!m_standin) {
        m_standin = std::make_unique<BackendStandin>();
        // Listening comes first because the port is ephemeral, so the base URL is taken only
        // afterwards.
        if (!m_standin->start())
            qFatal("stand-in could not listen");
        const QString url = m_standin->baseUrl();
        Env::setOverride("KS_BASE_URL", url);
        // The sign-in services live on the stand-in too (see routes/identity_routes.cpp).
        Env::setOverride("KS_IDP_AUTH_URL", url + QStringLiteral("/idp/auth"));
        Env::setOverride("KS_IDP_TOKEN_URL", url + QStringLiteral("/idp/token"));
        Env::setOverride("KS_AUTH_SERVICE_URL", url + QStringLiteral("/auth"));
        Env::setOverride("KS_AUTH_TOKEN_URL", url + QStringLiteral("/securetoken"));
        Env::setOverride("KS_LOGO_URL", url + QStringLiteral("/static/logo.png"));
    }
    return *m_standin;
}

BackendSession& TestEnv::backend() {
    if (!m_backend)
        m_backend = std::make_unique<BackendSession>();
    return *m_backend;
}

namespace test_detail {
// `done` is set last on both paths, so whoever sees it true can already read `error`.
QCoro::Task<void> captureVoid(QCoro::Task<void> task, std::exception_ptr* error, bool* done) {
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}

// `done` is a reference because the task changes it from inside the event processing below; if it
// is already true, no event is processed.
void spinUntil(const bool& done) {
    // Bounded so that a task that never completes fails the test instead of hanging CI.
    QDeadlineTimer deadline(120000);
    while (!done) {
        if (deadline.hasExpired())
            qFatal("await: task did not complete within 120 s");
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
}
} // namespace test_detail

void await(QCoro::Task<void>&& task) {
    // The runner writes to these two locals through pointers, so this function must not return
    // before `done` is set.
    std::exception_ptr error;
    bool done = false;
    auto runner = test_detail::captureVoid(std::move(task), &error, &done);
    test_detail::spinUntil(done);
    if (error)
        std::rethrow_exception(error);
}

} // namespace ks::inline testing
