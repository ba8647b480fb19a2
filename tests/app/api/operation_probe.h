#pragma once

// Runs a backend operation in a test and turns what it gives into one line of text, so
// that a table row can state the expected outcome of any operation: its result, or the
// text form of what it threw.

#include "api/backend_session.h"
#include "models/agent_draft_record.h"
#include "models/agent_info.h"
#include "models/available_tool.h"
#include "models/chat_session.h"
#include "models/mcp_routing_response.h"
#include "models/note_record.h"
#include "models/paginated_response.h"
#include "models/skill_record.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/json.h"
#include "support/test_env.h"

#include <QMap>
#include <QStringList>
#include <QTest>
#include <functional>
#include <optional>
#include <vector>

using namespace ks;

// An operation run on the test's backend session.
using OperationCall = std::function<QCoro::Task<QString>(BackendSession&)>;

// The kinds of reply an operation is checked against.
enum class ReplyKind {
    Scripted, // the stand-in answers with the given status and body
    Dropped,  // the connection closes before any reply
    NoToken,  // the client has no token at all
};
Q_DECLARE_METATYPE(ReplyKind)

namespace probe {

inline QString describe(const QString& v) {
    return v;
}
inline QString describe(bool v) {
    return v ? QStringLiteral("true") : QStringLiteral("false");
}
inline QString describe(const Json& v) {
    return QString::fromUtf8(json::dump(v));
}
inline QString describe(const ChatSession& v) {
    return v.id;
}
inline QString describe(const AgentInfo& v) {
    return v.agentName;
}
inline QString describe(const AvailableTool& v) {
    return v.key;
}
inline QString describe(const SkillRecord& v) {
    return v.name;
}
inline QString describe(const NoteRecord& v) {
    return v.noteId;
}
inline QString describe(const AgentDraftRecord& v) {
    return QStringLiteral("draft ") + v.name;
}
inline QString describe(const QMap<QString, QString>& v) {
    QStringList parts;
    for (auto it = v.begin(); it != v.end(); ++it)
        parts << it.key() + QLatin1Char('=') + it.value();
    return parts.join(QLatin1Char(' '));
}
inline QString describe(const McpRoutingResponse& v) {
    QStringList parts;
    for (const auto& d : v.servers)
        parts << d.serverName + QLatin1Char(':') + d.confidence;
    return QStringLiteral("routing ") + parts.join(QLatin1Char(',')) + QStringLiteral(" specialists ") +
           v.availableSpecialists.join(QLatin1Char(','));
}
template <typename T> QString describe(const std::vector<T>& list) {
    QStringList parts;
    for (const T& item : list)
        parts << describe(item);
    return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
}
template <typename T> QString describe(const std::optional<T>& v) {
    return v ? describe(*v) : QStringLiteral("none");
}
template <typename T> QString describe(const PaginatedResponse<T>& v) {
    QStringList parts;
    for (const auto& [key, item] : v.items)
        parts << key + QLatin1Char('=') + describe(item);
    return QStringLiteral("page %1 of %2%3: ").arg(v.page).arg(v.totalPages).arg(v.last ? " last" : "") +
           parts.join(QLatin1Char(','));
}

// Starts an operation that takes the session, or one that needs nothing.
template <typename F> auto start(const F& operation, BackendSession& session) {
    if constexpr (std::is_invocable_v<const F&, BackendSession&>)
        return operation(session);
    else
        return operation();
}

// Wraps an operation: its result described, or the text form of its failure.
template <typename F> OperationCall call(F operation) {
    return [operation](BackendSession& session) -> QCoro::Task<QString> {
        using Result = typename decltype(start(operation, session))::value_type;
        try {
            if constexpr (std::is_void_v<Result>) {
                co_await start(operation, session);
                co_return QStringLiteral("done");
            } else {
                co_return describe(co_await start(operation, session));
            }
        } catch (const std::exception& e) {
            co_return errorText(e);
        }
    };
}

// An operation of the session's client `Api`: on<SkillApi>([](auto& a) { return a.listSkills(); }).
template <typename Api, typename F> OperationCall on(F operation) {
    return call([operation](BackendSession& session) { return operation(session.client<Api>()); });
}

// An expected text ending in "*" matches any text with that beginning.
inline bool matches(const QString& actual, const QString& expected) {
    if (expected.endsWith(QLatin1Char('*')))
        return actual.startsWith(expected.chopped(1));
    return actual == expected;
}

inline bool matchesAll(const QStringList& actual, const QStringList& expected) {
    if (actual.size() != expected.size())
        return false;
    for (int i = 0; i < actual.size(); ++i)
        if (!matches(actual[i], expected[i]))
            return false;
    return true;
}

} // namespace probe

// ---- table-driven checks shared by the operation tests ----------------------------------------
namespace probe {

inline constexpr char kToken[] = "tok-1";

// What one operation sends.
inline void addRequestColumns() {
    QTest::addColumn<OperationCall>("operation");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QString>("body");
}

inline void requestRow(const char* name, OperationCall op, const char* method, const char* path,
                       const char* query = "", const QString& body = {}) {
    QTest::newRow(name) << op << QByteArray(method) << QByteArray(path) << QByteArray(query) << body;
}

// Runs the row's operation against a fresh stand-in and compares the one request it sent,
// headers included.
inline void checkRequest() {
    QFETCH(OperationCall, operation);
    TestEnv env;
    auto& standin = env.standin();
    env.backend().setToken(kToken);
    await(operation(env.backend()));

    QCOMPARE(standin.requests().size(), 1);
    const HttpRequest& r = *standin.lastRequest();
    QTEST(r.method, "method");
    QTEST(r.rawPath, "path");
    QTEST(r.rawQuery, "query");
    QTEST(QString::fromUtf8(r.body), "body");
    QCOMPARE(r.header("Authorization"), QByteArray("Bearer ") + kToken);
    QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
}

// How one operation reads one kind of reply: its outcome and its log lines.
inline void addReplyColumns() {
    QTest::addColumn<OperationCall>("operation");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<ReplyKind>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QStringList>("log");
}

inline void replyRow(const char* name, OperationCall op, const char* method, const char* pattern,
                     ReplyKind kind, int status, const QByteArray& body, const QString& outcome,
                     const QStringList& log = {}) {
    QTest::newRow(name) << op << QByteArray(method) << QString::fromLatin1(pattern) << kind << status << body
                        << outcome << log;
}

inline void checkReply() {
    QFETCH(OperationCall, operation);
    QFETCH(QByteArray, method);
    QFETCH(QString, pattern);
    QFETCH(ReplyKind, kind);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, outcome);
    QFETCH(QStringList, log);

    TestEnv env;
    auto& standin = env.standin();
    if (kind != ReplyKind::NoToken) {
        env.backend().setToken(kToken);
    }
    if (kind == ReplyKind::Dropped)
        standin.script(method, pattern, StandinReply::dropConnection());
    else
        standin.script(method, pattern, StandinReply::json(status, body));

    DebugLog::startCapture();
    const QString actual = await(operation(env.backend()));
    const QStringList logged = DebugLog::captured();
    DebugLog::stopCapture();

    QVERIFY2(matches(actual, outcome), qPrintable(actual));
    QVERIFY2(matchesAll(logged, log), qPrintable(logged.join(QLatin1Char('\n'))));
    if (kind == ReplyKind::NoToken)
        QVERIFY(standin.requests().isEmpty());
    else
        QVERIFY(!standin.requestsTo(method, pattern).isEmpty());
}

} // namespace probe
