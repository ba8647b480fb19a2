#pragma once

#include "groups_state/agent_group.h"
#include "groups_state/board_meeting.h"
#include "models/project_context_ref.h"
#include "shared/http/http_call.h"
#include "shared/json.h"
#include "shared/uri.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>
#include <vector>

namespace ks::inline api {
class BackendSession;
}

namespace ks::inline project {

// What a new or changed group is saved with. The synthesizer is the backend's to choose, so
// no request carries it.
struct AgentGroupInput {
    bool autoTrigger = false;
    std::optional<QString> description;
    int discussionRounds = 2;
    QStringList memberAgentNames;
    QString name;
    QStringList savedTopics;
    std::optional<QStringList> tags;
};

// The client of the backend's agent groups and their board meetings. Every call asks the
// session for a fresh token (an expired one is renewed), fails with ApiException("Auth token
// not set", 401) before sending anything when nobody has signed in yet, and fails with
// ApiException("<operation> failed (HTTP <status>)") for a status outside 200–299. Ids go
// into paths and queries encoded, each as one segment or value.
class AgentGroupApi {
public:
    explicit AgentGroupApi(BackendSession& session) : m_session(session) {}
    // The session's client, made on first use: screens holding the session reach the client
    // without the session's own interface.
    static AgentGroupApi& of(BackendSession& session);

    // ---- groups ------------------------------------------------------------------------
    QCoro::Task<std::vector<AgentGroup>> listGroups(std::optional<QString> projectId);
    QCoro::Task<AgentGroup> createGroup(AgentGroupInput input, QString projectId);
    QCoro::Task<AgentGroup> updateGroup(QString groupId, AgentGroupInput input);
    QCoro::Task<void> deleteGroup(QString groupId);

    // The request bodies, keys in the order the backend documents them.
    static Json createBody(const AgentGroupInput& input, const QString& projectId);
    static Json updateBody(const AgentGroupInput& input);
    static Json triggerBody(const QString& groupId, const std::optional<QString>& topic,
                            const std::optional<QList<ProjectContextRef>>& refs);

    // ---- meetings ----------------------------------------------------------------------
    // The decoded answer; callers read its "meetingId".
    QCoro::Task<Json> triggerStrategy(QString projectId, QString groupId, std::optional<QString> topic,
                                      std::optional<QList<ProjectContextRef>> refs);
    QCoro::Task<std::vector<BoardMeeting>> listMeetings(QString projectId);
    QCoro::Task<BoardMeeting> getMeeting(QString projectId, QString meetingId);
    QCoro::Task<void> pauseMeeting(QString projectId, QString meetingId);
    QCoro::Task<void> resumeMeeting(QString projectId, QString meetingId);
    QCoro::Task<void> stopMeeting(QString projectId, QString meetingId);
    QCoro::Task<void> finalizeNow(QString projectId, QString meetingId);

    // base + "/api/v1/groups" + an encoded suffix (+ query).
    QUrl _groupUri(const QString& encodedSuffix, const std::optional<QueryParams>& query = {}) const;
    // base + "/api/v1/project/" + the project id as one segment + an encoded suffix.
    QUrl _projectUri(const QString& projectId, const QString& encodedSuffix) const;

private:
    QCoro::Task<HttpReply> call(QByteArray method, QUrl url, QString operation, std::optional<Json> body);
    QCoro::Task<void> command(QString projectId, QString meetingId, QString verb, QString operation);

    BackendSession& m_session;
};

} // namespace ks::inline project
