#pragma once

#include "backend_standin.h"

#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>

// Fresh process-wide state for one test case: a temporary application-support folder,
// in-memory secure store, no token, every singleton reset, and (on request) a stand-in
// backend on an ephemeral loopback port that Env::baseUrl points at.
class TestEnv {
public:
    TestEnv();
    ~TestEnv();

    BackendStandin& standin(); // started on first use
    QString supportDir() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<BackendStandin> m_standin;
};

namespace test_env_detail {
// QCoro::waitFor never returns when the task fails: the failure is caught here and
// rethrown once the wait is over.
template <typename T>
QCoro::Task<std::optional<T>> capture(QCoro::Task<T> task, std::exception_ptr* failure) {
    try {
        co_return co_await std::move(task);
    } catch (...) {
        *failure = std::current_exception();
        co_return std::nullopt;
    }
}
inline QCoro::Task<void> capture(QCoro::Task<void> task, std::exception_ptr* failure) {
    try {
        co_await std::move(task);
    } catch (...) {
        *failure = std::current_exception();
    }
}
} // namespace test_env_detail

// Runs a task to completion inside a test; what the task throws is thrown here.
template <typename T>
T await(QCoro::Task<T>&& task) {
    std::exception_ptr failure;
    std::optional<T> result = QCoro::waitFor(test_env_detail::capture(std::move(task), &failure));
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*result);
}
inline void await(QCoro::Task<void>&& task) {
    std::exception_ptr failure;
    QCoro::waitFor(test_env_detail::capture(std::move(task), &failure));
    if (failure)
        std::rethrow_exception(failure);
}
