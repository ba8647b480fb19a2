#include "routes/llm_profile_routes.h"

#include "backend_standin.h"
#include "shared/json.h"

// The user's AI provider profiles. Starts with one stand-in profile so a new user can chat;
// tests replace `profiles` through the store.
namespace {
using Params = BackendStandin::Params;

void install(BackendStandin& s) {
    auto& store = s.store<LlmProfilesStore>();
    store.profiles = json::parse(R"([{"provider":"standin","displayName":"Stand-in","inferenceUrl":"",)"
                                 R"("modelsList":["standin-small","standin-large"]}])");
    s.route("GET", QStringLiteral("/api/v1/llm-profiles"),
            [&s](const HttpRequest&, const Params&, HttpResponder* r) {
                r->respondJson(200, json::dump(s.store<LlmProfilesStore>().profiles));
            });
    s.route("PUT", QStringLiteral("/api/v1/llm-profiles/{provider}/selection"),
            [&s](const HttpRequest& req, const Params& p, HttpResponder* r) {
                auto& st = s.store<LlmProfilesStore>();
                Json body = json::parse(req.body);
                for (Json& profile : st.profiles) {
                    if (json::text(profile, "provider") == p.at(QStringLiteral("provider")))
                        profile["selectedModel"] = body.value("selectedModel", std::string());
                }
                r->respondJson(200, R"({"ok":true})");
            });
}
} // namespace

KS_STANDIN_MODULE(llm_profiles, install)
