#pragma once

#include "shared/json.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace ks::inline services {

// The sandbox tool tester's client: a reachability check and one tool call per request over
// its own event stream.
class SandboxTestClient {
public:
    explicit SandboxTestClient(QString url) : m_url(std::move(url)) {}

    static constexpr int kConnectLimitMs = 5'000;
    static constexpr int kReplyLimitMs = 130'000;

    const QString& url() const { return m_url; }
    // Any HTTP answer of the health address (every "/sse" of the URL turned into "/health")
    // counts as reachable; fails with the network error otherwise.
    QCoro::Task<void> connect() const;
    // The "result" of a "tools/call" request.
    QCoro::Task<Json> callTool(QString tool, Json arguments) const;

private:
    QString m_url;
};

} // namespace ks::inline services
