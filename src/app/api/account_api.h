#pragma once

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <optional>

namespace ks::inline api {

class BackendSession;

// The user's account at the backend: the chat preferences and the git credentials it keeps
// for repository hosts. Neither ever fails its caller.
class AccountApi {
public:
    explicit AccountApi(BackendSession& session) : m_session(session) {}
    BackendSession& session() const { return m_session; }

    QCoro::Task<void> updatePreferences(bool uiCanvasEnabled);
    // {"username", "password"} for a repository host, or none.
    // Overloads rather than default arguments: GCC 12 destroys twice a defaulted temporary built inside the
    // caller's co_await.
    QCoro::Task<std::optional<QMap<QString, QString>>> getGitCredential(QString host, QString protocol,
                                                                        QString projectId);
    QCoro::Task<std::optional<QMap<QString, QString>>> getGitCredential(QString host, QString protocol) {
        return getGitCredential(std::move(host), std::move(protocol), QString());
    }

private:
    BackendSession& m_session;
};

} // namespace ks::inline api
