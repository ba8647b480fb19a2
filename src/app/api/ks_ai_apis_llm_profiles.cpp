/*
 * Fetches the list of LLM provider profiles and stores the selected model of one provider. Both
 * operations take their headers from _headers(), send through _send and run inside _bestEffort, so
 * a thrown failure becomes one log line plus an empty list or false. They share only the path
 * helper and keep no state.
 */
#include "api/ks_ai_apis.h"

// _sendJson is not used here: its optional body arrives uninitialised in the coroutine
// frame with GCC 12 when the body is left out (a GET), and its destruction corrupts the heap.
namespace {
QString profilesPath() {
    return QStringLiteral("/api/v1/llm-profiles");
}
} // namespace

QCoro::Task<std::vector<Json>> KsAiApis::fetchLlmProfiles() {
    return _bestEffort<std::vector<Json>>(
        QStringLiteral("[KsAiApis] fetchLlmProfiles"), {}, []() -> QCoro::Task<std::vector<Json>> {
            HttpReply reply = co_await _send("GET", _baseUri(profilesPath()), co_await _headers());
            // Throwing instead of returning makes _bestEffort log the bad status before it gives
            // back the empty list.
            if (reply.status != 200)
                _fail(QStringLiteral("Failed to fetch LLM profiles"), reply);
            Json body = json::parse(reply.body);
            if (!body.is_array())
                throw FormatException(QStringLiteral("LLM profiles are not a list"));
            std::vector<Json> out;
            for (const Json& item : body) {
                // Entries that are not objects are dropped: [{...}, 3, null] yields one profile.
                if (item.is_object())
                    out.push_back(item);
            }
            co_return out;
        });
}

QCoro::Task<bool> KsAiApis::saveLlmSelection(QString providerId, QString selectedModel) {
    return _bestEffort<bool>(QStringLiteral("[KsAiApis] saveLlmSelection"), false,
                             [providerId, selectedModel]() -> QCoro::Task<bool> {
                                 Json body = Json::object();
                                 body["selectedModel"] = json::toStd(selectedModel);
                                 body["active"] = true;
                                 HttpReply reply = co_await _send("PUT",
                                                                  _baseUri(profilesPath() + QLatin1Char('/') +
                                                                           Uri::pathSegment(providerId) +
                                                                           QStringLiteral("/selection")),
                                                                  co_await _headers(), json::dump(body));
                                 // Any other status gives false without a log line, since nothing
                                 // is thrown.
                                 co_return reply.status == 200;
                             });
}
