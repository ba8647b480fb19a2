// AI provider profiles: the user's providers, their models and the chosen one.

#include "backend_standin.h"
#include "routes/route_helpers.h"
#include "routes/workspace_store.h"

namespace ks::inline standin {

using namespace standinRoutes;

namespace KS_STANDIN_UNIT {
namespace {
using Params = BackendStandin::Params;

// Only the last characters of a key ever leave the store.
QString mask(const QString& key) {
    // The number of dots is constant, whatever the length of the key: "sk-abcd1234" becomes
    // "••••1234".
    return QStringLiteral("••••") + key.right(4);
}

// Writes the flag on every profile rather than only on the chosen one, so the previously active
// one is switched off in the same pass. An id that matches no profile leaves them all inactive.
void activateOnly(WorkspaceStore& store, const QString& providerId) {
    for (Json& p : store.profiles)
        p["active"] = textOf(p, "provider") == providerId;
}

// The models an AI provider would list at "<inference URL>/models".
const QStringList kFakeModels = {"standin-mini", "standin-pro", "standin-vision"};

// The handlers that need state capture `s` by reference and look the workspace store up on each
// request, so a test that changes the store between two requests sees its change in the next
// answer.
void install(BackendStandin& s) {
    // A fake OpenAI-compatible provider on the stand-in itself: its inference URL is
    // <stand-in>/fake-llm/v1. A key is optional, as with a local server; "Bearer bad" is refused.
    s.route("GET", QStringLiteral("/fake-llm/v1/models"),
            [](const HttpRequest& request, const Params&, HttpResponder* out) {
                if (request.header("Authorization") == "Bearer bad")
                    return replyError(out, 401, QStringLiteral("invalid api key"));
                Json data = Json::array();
                for (const QString& id : kFakeModels) {
                    Json model = Json::object();
                    model["id"] = json::toStd(id);
                    model["object"] = "model";
                    data.push_back(model);
                }
                Json body = Json::object();
                body["object"] = "list";
                body["data"] = data;
                replyJson(out, 200, body);
            });

    // The backend's provider test: it reaches only the fake provider above.
    s.route("POST", QStringLiteral("/api/v1/admin/llm-test"),
            withBody([&s](const HttpRequest&, const Json& body, const Params&, HttpResponder* out) {
                const QString url = textOf(body, "inferenceUrl");
                Json answer = Json::object();
                if (url.startsWith(s.baseUrl() + QStringLiteral("/fake-llm")) &&
                    textOf(body, "apiKey") != "bad") {
                    answer["success"] = true;
                    answer["message"] = "Connected to the stand-in provider";
                    answer["models"] = json::stringList(kFakeModels);
                } else {
                    answer["success"] = false;
                    answer["message"] = json::toStd(QStringLiteral("Could not reach ") + url);
                }
                // Both outcomes answer 200, so a client has to read `success` and not the HTTP
                // status.
                replyJson(out, 200, answer);
            }));

    const QString profiles = QStringLiteral("/api/v1/llm-profiles");

    s.route("GET", profiles, authed([&s](const HttpRequest&, const Params&, HttpResponder* out) {
                Json list = Json::array();
                for (const Json& p : WorkspaceStore::of(s).profiles)
                    list.push_back(p);
                replyJson(out, 200, list);
            }));

    // Creates or updates: an unknown id gets a record holding only its provider name, and the
    // steps below then fill it exactly as they fill an existing one.
    s.route("PUT", profiles + "/{id}",
            withBody([&s](const HttpRequest&, const Json& body, const Params& p, HttpResponder* out) {
                auto& store = WorkspaceStore::of(s);
                const QString id = p.at("id");
                Json* profile = store.findProfile(id);
                if (!profile) {
                    Json fresh = Json::object();
                    fresh["provider"] = json::toStd(id);
                    store.profiles.push_back(fresh);
                    // Taken after the push, since growing the list can move its elements; the
                    // pointer has to refer to the stored record for the later writes to last.
                    profile = &store.profiles.back();
                }
                (*profile)["displayName"] =
                    json::toStd(textOf(body, "displayName").isEmpty() ? id : textOf(body, "displayName"));
                (*profile)["inferenceUrl"] = json::toStd(textOf(body, "inferenceUrl"));
                // The key itself is not stored, only its masked form. An empty key keeps the
                // earlier mask, so a client can rename a provider without sending the key again.
                const QString key = textOf(body, "apiKey");
                if (!key.isEmpty())
                    (*profile)["maskedApiKey"] = json::toStd(mask(key));
                (*profile)["modelsList"] = json::stringList(textsOf(body, "modelsList"));
                // Unlike the name, URL and model list, which each save overwrites, the selected
                // model changes only if the body names it.
                if (body.contains("selectedModel"))
                    (*profile)["selectedModel"] = json::toStd(textOf(body, "selectedModel"));
                // Saving a profile also makes it the active one. The flags are changed in place,
                // so `profile` still points at the record when the reply is built.
                activateOnly(store, id);
                replyJson(out, 200, *profile);
            }));

    // Selecting a model also activates its provider, but does not create one: an unknown id
    // answers 404 and changes nothing.
    s.route("PUT", profiles + "/{id}/selection",
            withBody([&s](const HttpRequest&, const Json& body, const Params& p, HttpResponder* out) {
                auto& store = WorkspaceStore::of(s);
                Json* profile = store.findProfile(p.at("id"));
                if (!profile)
                    return replyError(out, 404, QStringLiteral("No profile for this provider"));
                (*profile)["selectedModel"] = json::toStd(textOf(body, "selectedModel"));
                activateOnly(store, p.at("id"));
                replyJson(out, 200, *store.findProfile(p.at("id")));
            }));

    s.route(
        "DELETE", profiles + "/{id}", authed([&s](const HttpRequest&, const Params& p, HttpResponder* out) {
            const std::string id = json::toStd(p.at("id"));
            // The count of erased records tells a real deletion from an unknown id, so a repeated
            // DELETE answers 404. Deleting the active profile activates no other.
            const auto removed = std::erase_if(WorkspaceStore::of(s).profiles,
                                               [&](const Json& x) { return x.value("provider", "") == id; });
            if (removed == 0)
                return replyError(out, 404, QStringLiteral("No profile for this provider"));
            out->respond(204);
        }));
}
} // namespace

KS_STANDIN_MODULE(llm_profiles, install)
} // namespace KS_STANDIN_UNIT

} // namespace ks::inline standin
