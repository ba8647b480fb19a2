#pragma once

#include "backend_standin.h"

#include <QEventLoop>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>

// Fresh process-wide state for one test case: a temporary application-support folder,
// in-memory secure store, no token, every singleton reset, and (on request) a stand-in
// backend on an ephemeral loopback port that Env::baseUrl and the sign-in settings point at.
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

// Runs a task to completion inside a test and returns its result or rethrows its failure.
// (QCoro::waitFor of this QCoro version never returns when the task throws.)
namespace test_detail {
template <typename T>
QCoro::Task<void> settle(QCoro::Task<T> task, std::optional<T>* result, std::exception_ptr* error, bool* done,
                         QEventLoop* loop) {
    try {
        result->emplace(co_await std::move(task));
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}

inline QCoro::Task<void> settleVoid(QCoro::Task<void> task, std::exception_ptr* error, bool* done,
                                    QEventLoop* loop) {
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}
} // namespace test_detail

template <typename T> T await(QCoro::Task<T>&& task) {
    QEventLoop loop;
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    test_detail::settle<T>(std::move(task), &result, &error, &done, &loop);
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

inline void await(QCoro::Task<void>&& task) {
    QEventLoop loop;
    std::exception_ptr error;
    bool done = false;
    test_detail::settleVoid(std::move(task), &error, &done, &loop);
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
}
