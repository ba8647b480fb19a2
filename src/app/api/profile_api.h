#pragma once

#include "shared/json.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <vector>

namespace ks::inline api {

class BackendSession;

// The user's AI provider profiles at the backend and the model chosen for each. Best effort,
// but for the fetch that must tell "no profiles" from "could not ask". Provider ids placed in
// a path are encoded as exactly one path segment.
class ProfileApi {
public:
    explicit ProfileApi(BackendSession& session) : m_session(session) {}
    BackendSession& session() const { return m_session; }

    QCoro::Task<std::vector<Json>> fetchLlmProfiles();
    // The same list, but a failed fetch throws.
    QCoro::Task<std::vector<Json>> fetchLlmProfilesOrThrow();
    // The key and the selected model are sent only when not empty.
    QCoro::Task<bool> saveLlmProfile(QString providerId, QString displayName, QString inferenceUrl,
                                     QString apiKey, QStringList modelsList, QString selectedModel);
    QCoro::Task<bool> saveLlmSelection(QString providerId, QString selectedModel);
    QCoro::Task<bool> deleteLlmProfile(QString providerId);

private:
    BackendSession& m_session;
};

} // namespace ks::inline api
