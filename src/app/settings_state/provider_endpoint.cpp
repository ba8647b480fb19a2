/*
 * Asks a provider's endpoint for its model list directly, or has the backend try the endpoint out.
 * Both calls are coroutines that send one request and turn the JSON reply into plain Qt values.
 * They treat trouble differently: fetchModels throws on a bad status or an empty list, while test
 * puts the verdict found in the reply's body into its result.
 */
#include "settings_state/provider_endpoint.h"

#include "api/backend_session.h"
#include "shared/errors.h"
#include "shared/http/http_call.h"
#include "shared/json.h"

#include <QNetworkAccessManager>
#include <QPointer>

namespace ks::inline settings {

namespace ProviderEndpoint {

namespace {
constexpr int kFetchTimeoutMs = 10'000;
constexpr int kTestTimeoutMs = 20'000;

QString withoutTrailingSlashes(QString url) {
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}
} // namespace

QString reasonPhrase(int status) {
    switch (status) {
    case 400:
        return QStringLiteral("Bad Request");
    case 401:
        return QStringLiteral("Unauthorized");
    case 402:
        return QStringLiteral("Payment Required");
    case 403:
        return QStringLiteral("Forbidden");
    case 404:
        return QStringLiteral("Not Found");
    case 405:
        return QStringLiteral("Method Not Allowed");
    case 408:
        return QStringLiteral("Request Timeout");
    case 429:
        return QStringLiteral("Too Many Requests");
    case 500:
        return QStringLiteral("Internal Server Error");
    case 502:
        return QStringLiteral("Bad Gateway");
    case 503:
        return QStringLiteral("Service Unavailable");
    case 504:
        return QStringLiteral("Gateway Timeout");
    default:
        return {};
    }
}

QCoro::Task<QStringList> fetchModels(QString url, QString key, bool withReason) {
    HeaderList headers;
    // The key goes to the endpoint it belongs to and nowhere else; it is never logged.
    if (!key.isEmpty())
        headers.emplace_back("Authorization", "Bearer " + key.toUtf8());
    const QUrl target(withoutTrailingSlashes(url) + QStringLiteral("/models"));
    // Lives in the coroutine's frame, so it outlasts the suspended request that uses it.
    QNetworkAccessManager nam;
    const HttpReply reply =
        co_await HttpCall::send(&nam, "GET", target, headers, QByteArray(), kFetchTimeoutMs);
    // Only 200 counts as success; another 2xx status fails too. With the reason asked for, 429
    // gives "HTTP 429: Too Many Requests".
    if (reply.status != 200) {
        QString text = QStringLiteral("HTTP %1").arg(reply.status);
        if (withReason)
            text += QStringLiteral(": ") + reasonPhrase(reply.status);
        throw PlainException(text);
    }
    const Json body = json::parseObject(reply.body);
    QStringList ids;
    const auto data = body.find("data");
    if (data != body.end() && data->is_array()) {
        // An element that is not an object fails the whole fetch, while one with a missing, null
        // or empty id is merely skipped.
        for (const Json& element : *data) {
            if (!element.is_object())
                json::throwWrongType("data", "Map", element);
            const auto id = element.find("id");
            const QString text = id == element.end() || id->is_null() ? QString() : json::textForm(*id);
            if (!text.isEmpty())
                ids << text;
        }
    }
    // Callers can rely on a returned list having at least one model.
    if (ids.isEmpty())
        throw PlainException(QStringLiteral("No models returned"));
    co_return ids;
}

QCoro::Task<TestResult> test(BackendSession& backend, QString url, QString model, QString key) {
    Json body = Json::object();
    body["inferenceUrl"] = json::toStd(url);
    if (!model.isEmpty())
        body["modelName"] = json::toStd(model);
    if (!key.isEmpty())
        body["apiKey"] = json::toStd(key);
    const QUrl target = backend.uri(QStringLiteral("/api/v1/admin/llm-test"));
    const QByteArray payload = json::dump(body);
    // The session may be destroyed while the headers are awaited. The QPointer then turns null,
    // whereas the reference would dangle, so after the wait the session is reached only through
    // the pointer.
    QPointer<BackendSession> session(&backend);
    const HeaderList headers = co_await backend.headers();
    if (!session)
        throw PlainException(BackendSession::endedText());
    const HttpReply reply = co_await session->sendOneOff("POST", target, headers, payload, kTestTimeoutMs);
    const Json answer = json::parseObject(reply.body);
    TestResult result;
    const auto success = answer.find("success");
    // Only a JSON true counts: an absent value, the text "true" or the number 1 reads as failure.
    // The reply's HTTP status is not looked at here.
    result.success = success != answer.end() && success->is_boolean() && success->get<bool>();
    const auto message = answer.find("message");
    if (message != answer.end() && message->is_string())
        result.message = json::toQString(message->get<std::string>());
    else
        result.message = result.success ? QStringLiteral("Connected") : QStringLiteral("Failed");
    const auto models = answer.find("models");
    // The models are optional; a missing or non-array value leaves the list empty without failing
    // the test.
    if (models != answer.end() && models->is_array()) {
        for (const Json& m : *models) {
            const QString id = m.is_null() ? QString() : json::textForm(m);
            if (!id.isEmpty())
                result.models << id;
        }
    }
    co_return result;
}

} // namespace ProviderEndpoint

} // namespace ks::inline settings
