#pragma once

#include "models/agent_draft_record.h"
#include "models/agent_info.h"
#include "models/available_tool.h"
#include "shared/json.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace ks::inline api {

class BackendSession;

// The backend's agent catalogue and the user's custom agents. Every operation throws; agent
// names placed in a path are encoded as exactly one path segment.
class AgentApi {
public:
    explicit AgentApi(BackendSession& session) : m_session(session) {}
    BackendSession& session() const { return m_session; }

    // Overloads rather than default arguments: GCC 12 destroys twice a defaulted temporary built inside the
    // caller's co_await.
    QCoro::Task<std::vector<AgentInfo>> getAvailableAgents(QString projectId);
    QCoro::Task<std::vector<AgentInfo>> getAvailableAgents() { return getAvailableAgents(QString()); }
    QCoro::Task<std::vector<AvailableTool>> getAvailableTools();
    // The description and instruction are sent whenever given, even empty; the lists and the
    // project only when not empty.
    QCoro::Task<Json> createUserAgent(QString displayName, std::optional<QString> description,
                                      std::optional<QString> instruction, QStringList contextScopes,
                                      QStringList toolNames, QString projectId);
    QCoro::Task<Json> createUserAgent(QString displayName) {
        return createUserAgent(std::move(displayName), std::optional<QString>(), std::optional<QString>(),
                               QStringList(), QStringList(), QString());
    }
    QCoro::Task<Json> createUserAgent(QString displayName, std::optional<QString> description,
                                      std::optional<QString> instruction, QStringList contextScopes,
                                      QStringList toolNames) {
        return createUserAgent(std::move(displayName), std::move(description), std::move(instruction),
                               std::move(contextScopes), std::move(toolNames), QString());
    }
    QCoro::Task<Json> createUserAgentFromPrompt(QString prompt, QString projectId, QStringList contextScopes,
                                                QStringList toolNames);
    QCoro::Task<Json> createUserAgentFromPrompt(QString prompt) {
        return createUserAgentFromPrompt(std::move(prompt), QString(), QStringList(), QStringList());
    }
    // `existingDraft` (a text or an object) is sent unless null or empty.
    QCoro::Task<AgentDraftRecord> generateAgentDraft(QString description, Json existingDraft);
    QCoro::Task<AgentDraftRecord> generateAgentDraft(QString description) {
        return generateAgentDraft(std::move(description), Json());
    }
    QCoro::Task<AgentDraftRecord> getUserAgentDetail(QString agentName);
    // The lists are always sent, empty ones included.
    QCoro::Task<Json> updateUserAgent(QString agentName, std::optional<QString> description,
                                      std::optional<QString> instruction, QStringList contextScopes,
                                      QStringList toolNames);
    QCoro::Task<void> deleteUserAgent(QString agentName);
    QCoro::Task<Json> cloneUserAgent(QString agentName, QString targetProjectId);

private:
    BackendSession& m_session;
};

} // namespace ks::inline api
