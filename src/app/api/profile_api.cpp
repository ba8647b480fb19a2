/*
 * Reads and writes the provider profiles below /api/v1/llm-profiles through the shared session.
 * The calls run as lambdas under bestEffort, which is given an empty list or false as the
 * fallback, except for the one fetch that runs under throwing. Bodies are built before the lambda
 * and copied into it, because the surrounding method returns its task before the request is
 * finished.
 */
#include "api/profile_api.h"

#include "api/api_call.h"
#include "api/backend_session.h"

namespace ks::inline api {

using namespace ApiCall;

namespace {
const QString kProfiles = QStringLiteral("[KsAiApis]");

// With no argument this is the path of the whole list; otherwise rest must start with its own
// slash, as nothing is put between the two parts.
QString profilesPath(const QString& rest = {}) {
    return QStringLiteral("/api/v1/llm-profiles") + rest;
}
} // namespace

QCoro::Task<std::vector<Json>> ProfileApi::fetchLlmProfiles() {
    return bestEffort<std::vector<Json>>(
        kProfiles + QStringLiteral(" fetchLlmProfiles"), {}, [this]() -> QCoro::Task<std::vector<Json>> {
            const HttpReply reply = co_await m_session.sendJson("GET", m_session.uri(profilesPath()));
            if (reply.status != 200)
                co_return std::vector<Json>{};
            // Profiles stay raw JSON, so the converter hands each element through unchanged.
            co_return listOf<Json>(reply, [](const Json& profile) { return profile; });
        });
}

QCoro::Task<std::vector<Json>> ProfileApi::fetchLlmProfilesOrThrow() {
    return throwing<std::vector<Json>>([this]() -> QCoro::Task<std::vector<Json>> {
        const HttpReply reply = co_await m_session.sendJson("GET", m_session.uri(profilesPath()));
        // The same request as in fetchLlmProfiles, but a bad status becomes an error instead of an
        // empty list.
        if (reply.status != 200)
            fail(QStringLiteral("Failed to load provider profiles (HTTP %1)").arg(reply.status), reply);
        co_return listOf<Json>(reply, [](const Json& profile) { return profile; });
    });
}

QCoro::Task<bool> ProfileApi::saveLlmProfile(QString providerId, QString displayName, QString inferenceUrl,
                                             QString apiKey, QStringList modelsList, QString selectedModel) {
    Json body = Json::object();
    putText(body, "displayName", displayName);
    putText(body, "inferenceUrl", inferenceUrl);
    putTextIfSet(body, "apiKey", apiKey);
    body["modelsList"] = json::stringList(modelsList);
    putTextIfSet(body, "selectedModel", selectedModel);
    // Both kinds of save send active as true, so saving a profile or a selection also marks it
    // active.
    body["active"] = true;
    return bestEffort<bool>(kProfiles + QStringLiteral(" saveLlmProfile"), false,
                            [this, providerId, body]() -> QCoro::Task<bool> {
                                const HttpReply reply = co_await m_session.sendJson(
                                    "PUT", m_session.uri(profilesPath(segment(providerId))), body);
                                co_return reply.status == 200;
                            });
}

QCoro::Task<bool> ProfileApi::saveLlmSelection(QString providerId, QString selectedModel) {
    Json body = Json::object();
    // An empty model is still sent here, whereas saveLlmProfile leaves the key out.
    putText(body, "selectedModel", selectedModel);
    body["active"] = true;
    return bestEffort<bool>(
        kProfiles + QStringLiteral(" saveLlmSelection"), false,
        [this, providerId, body]() -> QCoro::Task<bool> {
            const HttpReply reply = co_await m_session.sendJson(
                "PUT", m_session.uri(profilesPath(segment(providerId) + QStringLiteral("/selection"))), body);
            co_return reply.status == 200;
        });
}

QCoro::Task<bool> ProfileApi::deleteLlmProfile(QString providerId) {
    return bestEffort<bool>(
        kProfiles + QStringLiteral(" deleteLlmProfile"), false, [this, providerId]() -> QCoro::Task<bool> {
            const HttpReply reply =
                co_await m_session.sendJson("DELETE", m_session.uri(profilesPath(segment(providerId))));
            // Only 204 counts as deleted; even a 200 is reported as false.
            co_return reply.status == 204;
        });
}

} // namespace ks::inline api
