#pragma once

#include "models/tag_records.h"
#include "shared/http/http_call.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <vector>

namespace ks::inline api {

class BackendSession;

// The client of the backend's tag service. The tag cloud is the user's: no project is sent.
class TagsApi {
public:
    explicit TagsApi(BackendSession& session) : m_session(session) {}
    BackendSession& session() const { return m_session; }

    // "Authorization" and "Content-Type" as every backend client sends them (the token asked
    // fresh from the provider, so a long-open window does not send an expired one). Without
    // any token yet: ApiException "Auth token not set", status 401, and nothing is sent.
    QCoro::Task<HeaderList> _headers();

    QCoro::Task<std::vector<TagSummary>> getTagCloud();
    QCoro::Task<TagEntriesByType> getByTag(QString tag);

    // The tag as one path segment, written as a URI component: ASCII letters, digits and
    // - _ . ! ~ * ' ( ) stay, every other UTF-8 byte becomes %XX. A tag of only dots is
    // written all encoded, so it cannot climb the path.
    static QString encodeTag(const QString& tag);

private:
    // A GET of one tag route through a network client of its own, checked as the project
    // client checks its replies.
    QCoro::Task<HttpReply> getChecked(QString encodedPath, QString operation);

    BackendSession& m_session;
};

} // namespace ks::inline api
