#pragma once

#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/http/http_call.h"
#include "shared/json.h"
#include "shared/uri.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>
#include <type_traits>
#include <vector>

namespace ks::inline api {

// The log tag of the clients' own lines.
inline const QString kApi = QStringLiteral("[API]");

// How a backend operation reports a failure. Every client uses one of these families per
// operation, so callers see the same kinds of errors from every concern.
//
// Return the families from a plain function, never `co_await` them on a lambda written in
// place inside a coroutine: GCC 12 destroys such a closure twice (a double free of whatever
// it captured).
namespace ApiCall {

// Throwing: ApiException passes unchanged, every other failure (no connection, no token, a
// body of the wrong shape) becomes ApiException("Network error", 0, <its text form>).
template <typename T, typename Body> QCoro::Task<T> throwing(Body body) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await body();
            co_return;
        } else {
            co_return co_await body();
        }
    } catch (const ApiException&) {
        throw;
    } catch (const std::exception& e) {
        throw ApiException(QStringLiteral("Network error"), 0, errorText(e));
    }
}

// Best effort: any failure is logged as "<logPrefix> error: <text>" and `empty` returned.
template <typename T, typename Body> QCoro::Task<T> bestEffort(QString logPrefix, T empty, Body body) {
    try {
        co_return co_await body();
    } catch (const std::exception& e) {
        DebugLog::line(logPrefix + QStringLiteral(" error: ") + errorText(e));
        co_return empty;
    }
}

// The failure of a status the operation does not expect, in the throwing family.
[[noreturn]] void fail(const QString& message, const HttpReply& reply);

// The decoded JSON object of a 200 reply; any other status fails with a plain exception
// carrying `failureMessage` (no status, no body).
Json parseResponse(const HttpReply& reply, const QString& failureMessage);

// Failure of an operation whose error replies carry {"error": "<why>"}: that text, or the
// fallback when the key is absent or null. A body that is no object fails the read.
[[noreturn]] void failWithErrorReply(const HttpReply& reply, const QString& fallback);

// A reply that must be a JSON list of objects, each read by `reader`.
template <typename T, typename Reader> std::vector<T> listOf(const HttpReply& reply, Reader reader) {
    return json::readObjectList<T>(json::parse(reply.body), reader);
}

// "/" + a name or id as exactly one path segment: a "/" or ".." inside cannot reach another
// route.
QString segment(const QString& id);
// {"projectId": id}, or no query at all for an empty id.
std::optional<QueryParams> projectQuery(const QString& projectId);
// The status as a decimal number, for the log lines written on every reply.
QString status(const HttpReply& reply);

// Body keys: always; only when not empty.
void putText(Json& body, const char* key, const QString& value);
void putTextIfSet(Json& body, const char* key, const QString& value);
void putListIfSet(Json& body, const char* key, const QStringList& list);

} // namespace ApiCall

} // namespace ks::inline api
