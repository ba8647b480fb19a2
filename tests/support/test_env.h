#pragma once

#include "api/backend_session.h"
#include "backend_standin.h"
#include "shared/app_services.h"

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTemporaryDir>
#include <exception>
#include <memory>
#include <optional>

namespace ks::inline testing {

// Fresh process-wide state for one test case: services of its own (every process-wide face
// forwards to them while it lives), a temporary application-support folder, an in-memory
// secure store, a backend session without a token, and (on request) a stand-in backend on an
// ephemeral loopback port that Env::baseUrl and the sign-in settings point at.
class TestEnv {
public:
    TestEnv();
    ~TestEnv();

    BackendStandin& standin(); // started on first use
    QString supportDir() const { return m_dir.path(); }
    // A backend session of the test's user (no token until the test gives one), ended before
    // the stand-in stops.
    BackendSession& backend();
    // The test's own services, gone before the folder they write into.
    AppServices& services() { return m_services; }

private:
    QTemporaryDir m_dir;
    AppServices m_services;
    std::unique_ptr<BackendStandin> m_standin;
    std::unique_ptr<BackendSession> m_backend;
};

// Runs a task to completion inside a test, rethrowing what it threw. QCoro::waitFor of this
// QCoro version swallows exceptions and then waits forever, so tests use this instead.
namespace test_detail {
template <typename T>
QCoro::Task<void> capture(QCoro::Task<T> task, std::optional<T>* result, std::exception_ptr* error,
                          bool* done) {
    try {
        *result = co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}
QCoro::Task<void> captureVoid(QCoro::Task<void> task, std::exception_ptr* error, bool* done);
void spinUntil(const bool& done);
} // namespace test_detail

template <typename T> T await(QCoro::Task<T>&& task) {
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    auto runner = test_detail::capture<T>(std::move(task), &result, &error, &done);
    test_detail::spinUntil(done);
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

void await(QCoro::Task<void>&& task);

} // namespace ks::inline testing
