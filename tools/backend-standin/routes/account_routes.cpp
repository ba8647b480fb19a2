// Account-wide settings of the chat: transcription, chat preferences and the git
// credentials the backend keeps for repository hosts.

#include "backend_standin.h"
#include "routes/route_helpers.h"
#include "routes/workspace_store.h"

namespace ks::inline standin {

using namespace standinRoutes;

namespace KS_STANDIN_UNIT {
namespace {
using Params = BackendStandin::Params;

void install(BackendStandin& s) {
    s.route("POST", QStringLiteral("/api/v1/chat/transcribe"),
            authed([&s](const HttpRequest& r, const Params&, HttpResponder* out) {
                const auto parts = parseMultipart(r.header("Content-Type"), r.body);
                if (!parts)
                    return replyError(out, 400, QStringLiteral("Expected a multipart form"));
                const FormPart* audio = nullptr;
                // The loop does not stop at the first hit, so of several "audio" parts the last
                // one counts. `audio` points into `parts`, which must stay alive as long as it is
                // used.
                for (const FormPart& part : *parts)
                    if (part.name == QLatin1String("audio"))
                        audio = &part;
                if (!audio || audio->body.isEmpty())
                    return replyError(out, 400, QStringLiteral("No audio in the form"));
                const auto& transcript = WorkspaceStore::of(s).transcript;
                Json reply = Json::object();
                // Having no transcript is a normal answer, not an error: status 200 with
                // `transcribed` false and a reason. The flag follows whether a value is set, so a
                // transcript set to an empty string still counts as transcribed.
                reply["transcribed"] = transcript.has_value();
                if (transcript)
                    reply["text"] = json::toStd(*transcript);
                else
                    reply["reason"] = "speech recognition is not available here";
                replyJson(out, 200, reply);
            }));

    s.route("PATCH", QStringLiteral("/api/v1/chat/preferences"),
            withBody([&s](const HttpRequest&, const Json& body, const Params&, HttpResponder* out) {
                auto flag = body.find("uiCanvasEnabled");
                // The type is checked before `get<bool>`, which throws on anything else. A body
                // with 1 or "true" gets a 400 and leaves the stored preference as it was.
                if (flag == body.end() || !flag->is_boolean())
                    return replyError(out, 400, QStringLiteral("uiCanvasEnabled must be a boolean"));
                WorkspaceStore::of(s).uiCanvasEnabled = flag->get<bool>();
                Json reply = Json::object();
                reply["uiCanvasEnabled"] = flag->get<bool>();
                replyJson(out, 200, reply);
            }));

    s.route("POST", QStringLiteral("/api/v1/integration/git-credential"),
            withBody([&s](const HttpRequest&, const Json& body, const Params&, HttpResponder* out) {
                // Only reads: despite the POST, nothing is stored. The entry is sent back exactly
                // as the store holds it, keyed by host.
                const auto& credentials = WorkspaceStore::of(s).gitCredentials;
                auto found = credentials.find(textOf(body, "host"));
                if (found == credentials.end())
                    return replyError(out, 404, QStringLiteral("No credential for this host"));
                replyJson(out, 200, found->second);
            }));
}
} // namespace

// Registers `install` before `main`, under the name "account". The routes themselves appear when a
// `BackendStandin` is constructed.
KS_STANDIN_MODULE(account, install)
} // namespace KS_STANDIN_UNIT

} // namespace ks::inline standin
