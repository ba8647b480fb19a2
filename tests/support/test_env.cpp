#include "support/test_env.h"

#include "api/ks_ai_apis.h"
#include "config/env.h"
#include "shared/app_paths.h"
#include "shared/preferences.h"
#include "shared/secure_store.h"
#include "shared/singleton.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

TestEnv::TestEnv() {
    singletons::resetAllForTests();
    KsAiApis::resetForTests();
    AppPaths::setSupportDirForTests(m_dir.path());
    Preferences::useFileForTests(m_dir.path() + QStringLiteral("/preferences.ini"));
    SecureStore::setInstance(std::make_unique<MemorySecureStore>());
}

TestEnv::~TestEnv() {
    m_standin.reset();
    KsAiApis::resetForTests();
    Env::setOverride("KS_BASE_URL", {});
    singletons::resetAllForTests();
    AppPaths::setSupportDirForTests({});
}

BackendStandin& TestEnv::standin() {
    if (!m_standin) {
        m_standin = std::make_unique<BackendStandin>();
        if (!m_standin->start())
            qFatal("stand-in could not listen");
        Env::setOverride("KS_BASE_URL", m_standin->baseUrl());
    }
    return *m_standin;
}

namespace test_detail {
QCoro::Task<void> captureVoid(QCoro::Task<void> task, std::exception_ptr* error, bool* done) {
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}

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
    std::exception_ptr error;
    bool done = false;
    auto runner = test_detail::captureVoid(std::move(task), &error, &done);
    test_detail::spinUntil(done);
    if (error)
        std::rethrow_exception(error);
}
