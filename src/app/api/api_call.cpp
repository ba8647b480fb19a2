/*
 * Shared helpers for refusing a reply and for building paths, queries and JSON bodies. The failing
 * functions differ in what their exception carries: fail and failWithErrorReply keep the status
 * and body text, while parseResponse gives only a message for a status other than 200.
 */
#include "api/api_call.h"

namespace ks::inline api {

namespace ApiCall {

void fail(const QString& message, const HttpReply& reply) {
    throw ApiException(message, reply.status, reply.text());
}

Json parseResponse(const HttpReply& reply, const QString& failureMessage) {
    // 201 or 204 is refused too, so this suits operations that answer exactly 200.
    if (reply.status != 200)
        throw PlainException(failureMessage);
    return json::parseObject(reply.body);
}

void failWithErrorReply(const HttpReply& reply, const QString& fallback) {
    // For {"error": "Name taken"} the exception's message is "Name taken", with the raw body
    // beside it.
    const Json answer = json::parseObject(reply.body);
    throw ApiException(json::optText(answer, "error").value_or(fallback), reply.status, reply.text());
}

QString segment(const QString& id) {
    return QLatin1Char('/') + Uri::pathSegment(id);
}

std::optional<QueryParams> projectQuery(const QString& projectId) {
    if (projectId.isEmpty())
        return std::nullopt;
    return QueryParams{{QStringLiteral("projectId"), projectId}};
}

QString status(const HttpReply& reply) {
    return QString::number(reply.status);
}

void putText(Json& body, const char* key, const QString& value) {
    body[key] = json::toStd(value);
}

void putTextIfSet(Json& body, const char* key, const QString& value) {
    if (!value.isEmpty())
        putText(body, key, value);
}

void putListIfSet(Json& body, const char* key, const QStringList& list) {
    if (!list.isEmpty())
        body[key] = json::stringList(list);
}

} // namespace ApiCall

} // namespace ks::inline api
