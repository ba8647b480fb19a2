#pragma once

#include "backend_standin.h"

#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <memory>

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

// Runs a task to completion inside a test.
template <typename T>
T await(QCoro::Task<T>&& task) {
    return QCoro::waitFor(std::move(task));
}
inline void await(QCoro::Task<void>&& task) { QCoro::waitFor(std::move(task)); }
