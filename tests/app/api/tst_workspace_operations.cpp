#include "api/agent_api.h"
#include "api/backend_session.h"
#include "api/note_api.h"
#include "api/profile_api.h"
#include "api/skill_api.h"
#include "app/api/operation_probe.h"
#include "routes/workspace_store.h"

#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
using probe::call;
using probe::on;
using probe::replyRow;
using probe::requestRow;
// Scripted rows supply a status and body to be read. Drop and NoToken rows pass status 0 and an
// empty body, because in those cases no response is there to interpret.
const auto S = ReplyKind::Scripted;
const auto Drop = ReplyKind::Dropped;
const auto NoToken = ReplyKind::NoToken;
// Expected wherever a throwing operation fails for a reason other than a refused status: a dropped
// connection, a missing token or a body of the wrong shape. Status 0 tells these apart from
// failures that carry a real HTTP code.
const QString kNetworkError = QStringLiteral("ApiException: Network error (Status: 0)");

// The first item has no label and both flags off, the second has a label and both flags on, so a
// mixed-up flag or a label sent as null would show. The request row and the end-to-end note test
// both compare against this pair.
std::vector<NoteItem> twoItems() {
    return {NoteItem{std::nullopt, "v", false, false}, NoteItem{"Key", "s", true, true}};
}
} // namespace

// Qt Test runs the private slots as tests and calls a slot with the _data suffix first to fill the
// table for its namesake. A renamed test therefore needs its data slot renamed with it.
class TstWorkspaceOperations : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // ---- what each operation sends -----------------------------------------------------
    void requests_data() {
        // Columns have to exist before the first row is added, so this call stays at the top.
        probe::addRequestColumns();
        // Agents.
        requestRow("agents", on<AgentApi>([](auto& a) { return a.getAvailableAgents(); }), "GET",
                   "/api/v1/agents");
        // The agent client percent-encodes query values: the space becomes %20 and the slash %2F.
        // The skill and note rows expect a plus for a space instead, so the two styles must not be
        // merged.
        requestRow("agents of a project", on<AgentApi>([](auto& a) { return a.getAvailableAgents("p 1/x"); }),
                   "GET", "/api/v1/agents", "projectId=p%201%2Fx");
        requestRow("tools", on<AgentApi>([](auto& a) { return a.getAvailableTools(); }), "GET",
                   "/api/v1/agents/user/available-tools");
        // Arguments left at their defaults must not appear in the body at all, not even as null or
        // empty lists.
        requestRow("create agent, name only",
                   on<AgentApi>([](auto& a) { return a.createUserAgent("Tax helper"); }), "POST",
                   "/api/v1/agents/user", "", R"({"displayName":"Tax helper"})");
        // Empty is not the same as absent here: an empty description or instruction is still sent,
        // while empty lists and an empty project id are dropped.
        requestRow("create agent, empty texts",
                   on<AgentApi>([](auto& a) { return a.createUserAgent("T", "", "", {}, {}, ""); }), "POST",
                   "/api/v1/agents/user", "", R"({"displayName":"T","description":"","instruction":""})");
        requestRow("create agent, all", on<AgentApi>([](auto& a) {
                       return a.createUserAgent("T", "d", "i", {"notes"}, {"web", "git"}, "p1");
                   }),
                   "POST", "/api/v1/agents/user", "",
                   R"({"displayName":"T","description":"d","instruction":"i","contextScopes":["notes"],)"
                   R"("toolNames":["web","git"],"projectId":"p1"})");
        requestRow("agent from prompt",
                   on<AgentApi>([](auto& a) { return a.createUserAgentFromPrompt("Helps with tax"); }),
                   "POST", "/api/v1/agents/user/from-prompt", "", R"({"prompt":"Helps with tax"})");
        requestRow("agent from prompt, all", on<AgentApi>([](auto& a) {
                       return a.createUserAgentFromPrompt("P", "p1", {"notes"}, {"web"});
                   }),
                   "POST", "/api/v1/agents/user/from-prompt", "",
                   R"({"prompt":"P","projectId":"p1","contextScopes":["notes"],"toolNames":["web"]})");
        requestRow("draft", on<AgentApi>([](auto& a) { return a.generateAgentDraft("d"); }), "POST",
                   "/api/v1/agents/user/generate", "", R"({"description":"d"})");
        // An empty object counts as no existing draft, so the body is the same as when the
        // argument is left out.
        requestRow("draft, empty existing",
                   on<AgentApi>([](auto& a) { return a.generateAgentDraft("d", Json::object()); }), "POST",
                   "/api/v1/agents/user/generate", "", R"({"description":"d"})");
        // An empty JSON string is dropped in the same way as an empty object.
        requestRow("draft, empty text",
                   on<AgentApi>([](auto& a) { return a.generateAgentDraft("d", Json("")); }), "POST",
                   "/api/v1/agents/user/generate", "", R"({"description":"d"})");
        // A draft with content is passed on unchanged, including its empty toolNames list. The
        // dropping of empty values applies to the draft as a whole and not to its fields.
        requestRow("draft, existing", on<AgentApi>([](auto& a) {
                       return a.generateAgentDraft("d", Json::parse(R"({"name":"x","toolNames":[]})"));
                   }),
                   "POST", "/api/v1/agents/user/generate", "",
                   R"({"description":"d","existingDraft":{"name":"x","toolNames":[]}})");
        // The name must stay one path segment. Unescaped, the slash would split it in two and the
        // question mark would start a query.
        requestRow("agent detail", on<AgentApi>([](auto& a) { return a.getUserAgentDetail("my/agent?x"); }),
                   "GET", "/api/v1/agents/user/my%2Fagent%3Fx");
        // Unlike create, update sends empty lists, so a caller passing {} for scopes or tools
        // sends an explicit empty list. The two unset texts are left out.
        requestRow("update agent, lists only",
                   on<AgentApi>([](auto& a) { return a.updateUserAgent("a b", {}, {}, {}, {}); }), "PUT",
                   "/api/v1/agents/user/a%20b", "", R"({"contextScopes":[],"toolNames":[]})");
        requestRow("update agent, all",
                   on<AgentApi>([](auto& a) { return a.updateUserAgent("a", "d", "i", {"s"}, {"t"}); }),
                   "PUT", "/api/v1/agents/user/a", "",
                   R"({"description":"d","instruction":"i","contextScopes":["s"],"toolNames":["t"]})");
        requestRow("delete agent", on<AgentApi>([](auto& a) { return a.deleteUserAgent("a/b"); }), "DELETE",
                   "/api/v1/agents/user/a%2Fb");
        // The target project travels in the query, not in a body. Its ampersand must become %26 or
        // it would begin a second parameter, and the # in the name must become %23 or it would
        // start a fragment.
        requestRow("clone agent", on<AgentApi>([](auto& a) { return a.cloneUserAgent("a#1", "p 2/&"); }),
                   "POST", "/api/v1/agents/user/a%231/clone", "targetProjectId=p%202%2F%26");
        // Skills.
        requestRow("skills", on<SkillApi>([](auto& a) { return a.listSkills(); }), "GET", "/api/v1/skills");
        // Form-style encoding: "p 1" is expected as p+1, not p%201.
        requestRow("skills of a project", on<SkillApi>([](auto& a) { return a.listSkills("p 1"); }), "GET",
                   "/api/v1/skills", "projectId=p+1");
        requestRow("skill", on<SkillApi>([](auto& a) { return a.getSkillDetail("x/y"); }), "GET",
                   "/api/v1/skills/x%2Fy");
        requestRow("skill of a project", on<SkillApi>([](auto& a) { return a.getSkillDetail("x", "p1"); }),
                   "GET", "/api/v1/skills/x", "projectId=p1");
        // The file path is a query value, so its slash is escaped too: docs/a b.md turns into
        // docs%2Fa+b.md.
        requestRow("skill file",
                   on<SkillApi>([](auto& a) { return a.getSkillFileContent("s", "docs/a b.md"); }), "GET",
                   "/api/v1/skills/s/file-content", "path=docs%2Fa+b.md");
        requestRow("skill file of a project",
                   on<SkillApi>([](auto& a) { return a.getSkillFileContent("s", "a", "p"); }), "GET",
                   "/api/v1/skills/s/file-content", "path=a&projectId=p");
        // dryRun is sent even when false, whereas the project id appears only when one is given.
        // The newlines of the markdown must survive as JSON escapes.
        requestRow("upload skill", on<SkillApi>([](auto& a) { return a.uploadSkill("---\nname: s\n---\n"); }),
                   "POST", "/api/v1/skills", "", R"({"markdown":"---\nname: s\n---\n","dryRun":false})");
        requestRow("upload skill, dry run",
                   on<SkillApi>([](auto& a) { return a.uploadSkill("md", "p1", true); }), "POST",
                   "/api/v1/skills", "", R"({"markdown":"md","dryRun":true,"projectId":"p1"})");
        // Update puts the project id in the body; the delete row below expects it in the query.
        requestRow("update skill", on<SkillApi>([](auto& a) { return a.updateSkill("s?1", "md", "p"); }),
                   "PUT", "/api/v1/skills/s%3F1", "", R"({"markdown":"md","projectId":"p"})");
        requestRow("delete skill", on<SkillApi>([](auto& a) { return a.deleteSkill("s", "p"); }), "DELETE",
                   "/api/v1/skills/s", "projectId=p");
        // Notes.
        requestRow("notes", on<NoteApi>([](auto& a) { return a.getNotes(); }), "GET", "/api/v1/note");
        requestRow("notes of a project", on<NoteApi>([](auto& a) { return a.getNotes("p"); }), "GET",
                   "/api/v1/note", "projectId=p");
        // The project comes first in the argument list and the search text second. An empty
        // project id is still sent as "projectId=", while getNotes leaves the parameter out.
        requestRow("search notes", on<NoteApi>([](auto& a) { return a.searchNotes("", "a b"); }), "GET",
                   "/api/v1/note", "q=a+b&projectId=");
        requestRow("pin", on<NoteApi>([](auto& a) { return a.pinNote("text"); }), "POST", "/api/v1/note", "",
                   R"({"content":"text"})");
        // The second argument is the mcpUrl and the third the project. Both are strings, so
        // swapping them would compile, and this row would catch it.
        requestRow("pin, all", on<NoteApi>([](auto& a) { return a.pinNote("t", "ws-reverse:u1", "p"); }),
                   "POST", "/api/v1/note", "", R"({"content":"t","mcpUrl":"ws-reverse:u1","projectId":"p"})");
        // The item without a label must have no label key at all. With no project argument,
        // projectId is missing from the body as well.
        requestRow("save note",
                   on<NoteApi>([](auto& a) { return a.saveNoteDirect("n/1", "T", twoItems(), {"a"}); }),
                   "PATCH", "/api/v1/note/n%2F1", "",
                   R"({"title":"T","items":[{"value":"v","obscured":false,"copyable":false},)"
                   R"({"label":"Key","value":"s","obscured":true,"copyable":true}],"tags":["a"]})");
        // An empty title, item list and tag list are still sent as empty values. Of the fields in
        // this body, the project id is the one that may be left out.
        requestRow("save note, project",
                   on<NoteApi>([](auto& a) { return a.saveNoteDirect("n", "", {}, {}, "p"); }), "PATCH",
                   "/api/v1/note/n", "", R"({"title":"","items":[],"tags":[],"projectId":"p"})");
        requestRow("update note", on<NoteApi>([](auto& a) { return a.updateNote("n 1", "shorter", "p"); }),
                   "PUT", "/api/v1/note/n%201", "", R"({"instruction":"shorter","projectId":"p"})");
        requestRow("delete note", on<NoteApi>([](auto& a) { return a.deleteNote("n#1"); }), "DELETE",
                   "/api/v1/note/n%231");
        // Provider profiles.
        requestRow("profiles", on<ProfileApi>([](auto& a) { return a.fetchLlmProfiles(); }), "GET",
                   "/api/v1/llm-profiles");
        // The empty key and the empty selected model are both left out, so a save without a key
        // does not send an empty apiKey. The active flag is sent as true although the caller never
        // passes it.
        requestRow(
            "save profile", on<ProfileApi>([](auto& a) {
                return a.saveLlmProfile("open/ai", "OpenAI", "api.example/v1", "", {"m1"}, "");
            }),
            "PUT", "/api/v1/llm-profiles/open%2Fai", "",
            R"({"displayName":"OpenAI","inferenceUrl":"api.example/v1","modelsList":["m1"],"active":true})");
        requestRow("save profile, all", on<ProfileApi>([](auto& a) {
                       return a.saveLlmProfile("p", "P", "u", "sk-1", {"m1", "m2"}, "m2");
                   }),
                   "PUT", "/api/v1/llm-profiles/p", "",
                   R"({"displayName":"P","inferenceUrl":"u","apiKey":"sk-1","modelsList":["m1","m2"],)"
                   R"("selectedModel":"m2","active":true})");
        // Choosing a model has its own path below the profile, so the body needs neither the URL,
        // the key nor the model list. Like a full save, it also sends active as true.
        requestRow("select model", on<ProfileApi>([](auto& a) { return a.saveLlmSelection("p x", "m"); }),
                   "PUT", "/api/v1/llm-profiles/p%20x/selection", "",
                   R"({"selectedModel":"m","active":true})");
        requestRow("delete profile", on<ProfileApi>([](auto& a) { return a.deleteLlmProfile("p?"); }),
                   "DELETE", "/api/v1/llm-profiles/p%3F");
    }
    // Runs once for each row of requests_data, with the current row fetched inside the helper.
    void requests() { probe::checkRequest(); }

    // ---- how each operation reads what comes back ----------------------------------------
    void agentReplies_data() {
        probe::addReplyColumns();
        const char* agents = "/api/v1/agents";
        // One stored call serves several rows, so they differ only in the reply, and any change in
        // the outcome comes from how that reply is read.
        const auto list = on<AgentApi>([](auto& a) { return a.getAvailableAgents(); });
        replyRow("agents: 200", list, "GET", agents, S, 200,
                 R"([{"agentName":"a"},{"agentName":"b","builtin":true}])", "[a,b]");
        // The code shows up twice: once in the operation's own message and once in the suffix for
        // the exception's status.
        replyRow("agents: 500", list, "GET", agents, S, 500, "{}",
                 "ApiException: Failed to load agents (HTTP 500) (Status: 500)");
        // A 200 does not suffice, since the body must be an array. An object is reported with the
        // same text as a lost connection, and the real status is not kept.
        replyRow("agents: object", list, "GET", agents, S, 200, "{}", kNetworkError);
        replyRow("agents: element not object", list, "GET", agents, S, 200, "[1]", kNetworkError);
        // One element without agentName fails the whole list; it is not skipped.
        replyRow("agents: no name", list, "GET", agents, S, 200, "[{}]", kNetworkError);
        replyRow("agents: dropped", list, "GET", agents, Drop, 0, {}, kNetworkError);
        replyRow("agents: no token", list, "GET", agents, NoToken, 0, {}, kNetworkError);

        const char* tools = "/api/v1/agents/user/available-tools";
        const auto toolList = on<AgentApi>([](auto& a) { return a.getAvailableTools(); });
        replyRow("tools: 200", toolList, "GET", tools, S, 200, R"([{"key":"web","available":true}])",
                 "[web]");
        replyRow("tools: 403", toolList, "GET", tools, S, 403, "{}",
                 "ApiException: Failed to load available tools (HTTP 403) (Status: 403)");

        const auto create = on<AgentApi>([](auto& a) { return a.createUserAgent("T"); });
        replyRow("create: 200", create, "POST", "/api/v1/agents/user", S, 200, R"({"agentName":"t"})",
                 R"({"agentName":"t"})");
        // Create ignores the error text in the reply and reports its fixed message. The draft and
        // skill upload rows expect the server's text to be used.
        replyRow("create: 400", create, "POST", "/api/v1/agents/user", S, 400, R"({"error":"x"})",
                 "ApiException: Failed to create agent (HTTP 400) (Status: 400)");
        replyRow("create: list", create, "POST", "/api/v1/agents/user", S, 200, "[]", kNetworkError);
        // Both ways of creating an agent share the same failure wording.
        replyRow("from prompt: 500", on<AgentApi>([](auto& a) { return a.createUserAgentFromPrompt("p"); }),
                 "POST", "/api/v1/agents/user/from-prompt", S, 500, "",
                 "ApiException: Failed to create agent (HTTP 500) (Status: 500)");

        const char* generate = "/api/v1/agents/user/generate";
        const auto draft = on<AgentApi>([](auto& a) { return a.generateAgentDraft("d"); });
        replyRow("draft: 200", draft, "POST", generate, S, 200, R"({"name":"n","projectId":"p"})", "draft n");
        // A string under "error" replaces the generic message, and the HTTP status is kept: 422
        // with "Too vague" gives "Too vague (Status: 422)".
        replyRow("draft: error text", draft, "POST", generate, S, 422, R"({"error":"Too vague"})",
                 "ApiException: Too vague (Status: 422)");
        replyRow("draft: no error", draft, "POST", generate, S, 500, "{}",
                 "ApiException: Generate failed (HTTP 500) (Status: 500)");
        // A null error is treated like a missing one and falls back to the generic message.
        replyRow("draft: null error", draft, "POST", generate, S, 500, R"({"error":null})",
                 "ApiException: Generate failed (HTTP 500) (Status: 500)");
        // An error of the wrong type makes reading the failure reply itself fail, so the result is
        // the network error with status 0 and the 500 is lost.
        replyRow("draft: error number", draft, "POST", generate, S, 500, R"({"error":5})", kNetworkError);
        // An HTML page cannot be parsed as JSON, so the 502 also ends up as the network error.
        replyRow("draft: error page", draft, "POST", generate, S, 502, "<html>", kNetworkError);
        // On success the draft's fields are type-checked: toolNames must be a list, and a bare
        // string is refused.
        replyRow("draft: bad draft", draft, "POST", generate, S, 200, R"({"toolNames":"web"})",
                 kNetworkError);

        // This is a route pattern: the calls below put n where {name} stands. The update and
        // delete rows reuse it with other methods.
        const char* detailPath = "/api/v1/agents/user/{name}";
        replyRow("detail: 200", on<AgentApi>([](auto& a) { return a.getUserAgentDetail("n"); }), "GET",
                 detailPath, S, 200, R"({"name":"n","toolNames":["web"]})", "draft n");
        replyRow("detail: 404", on<AgentApi>([](auto& a) { return a.getUserAgentDetail("n"); }), "GET",
                 detailPath, S, 404, "{}", "ApiException: Failed to load agent (HTTP 404) (Status: 404)");
        const auto update = on<AgentApi>([](auto& a) { return a.updateUserAgent("n", "d", {}, {}, {}); });
        replyRow("update: 200", update, "PUT", detailPath, S, 200, R"({"agentName":"n"})",
                 R"({"agentName":"n"})");
        replyRow("update: 404", update, "PUT", detailPath, S, 404, "{}",
                 "ApiException: Failed to update agent (HTTP 404) (Status: 404)");
        const auto remove = on<AgentApi>([](auto& a) { return a.deleteUserAgent("n"); });
        replyRow("delete: 200", remove, "DELETE", detailPath, S, 200, "", "done");
        // Agent deletion takes 200 as success but reports 204 as a failure. Notes accept both
        // codes and profiles expect 204, so a shared success check would break some of these rows.
        replyRow("delete: 204", remove, "DELETE", detailPath, S, 204, "",
                 "ApiException: Failed to delete agent (HTTP 204) (Status: 204)");
        replyRow("delete: no token", remove, "DELETE", detailPath, NoToken, 0, {}, kNetworkError);
        const auto clone = on<AgentApi>([](auto& a) { return a.cloneUserAgent("n", "p"); });
        replyRow("clone: 200", clone, "POST", "/api/v1/agents/user/{name}/clone", S, 200,
                 R"({"agentName":"n-2"})", R"({"agentName":"n-2"})");
        replyRow("clone: 409", clone, "POST", "/api/v1/agents/user/{name}/clone", S, 409, "{}",
                 "ApiException: Failed to clone agent (HTTP 409) (Status: 409)");
    }
    void agentReplies() { probe::checkReply(); }

    void skillReplies_data() {
        probe::addReplyColumns();
        const char* skills = "/api/v1/skills";
        const char* skill = "/api/v1/skills/{name}";
        const auto list = on<SkillApi>([](auto& a) { return a.listSkills(); });
        // The second entry has a number in its files list and the listing still succeeds, so that
        // field does not spoil the result.
        replyRow("list: 200", list, "GET", skills, S, 200, R"([{"name":"a"},{"name":"b","files":[1]}])",
                 "[a,b]");
        // Listing skills never throws in these rows. A refused status gives an empty list with no
        // log message expected, while the failures below also give an empty list but must be
        // logged.
        replyRow("list: 500", list, "GET", skills, S, 500, "{}", "[]");
        replyRow("list: object", list, "GET", skills, S, 200, "{}", "[]",
                 {"[API] listSkills error: FormatException: *"});
        replyRow("list: dropped", list, "GET", skills, Drop, 0, {}, "[]",
                 {"[API] listSkills error: SocketException: *"});
        // A missing token is caught like a transport failure but logged with its own text, which
        // makes it distinguishable from a dropped connection.
        replyRow("list: no token", list, "GET", skills, NoToken, 0, {}, "[]",
                 {"[API] listSkills error: Exception: Token not set"});

        // A missing skill and an unreadable one both come back as "none". Only the log separates
        // them: the 404 row expects no message, the wrong type for builtin expects a format error.
        const auto detail = on<SkillApi>([](auto& a) { return a.getSkillDetail("a"); });
        replyRow("detail: 200", detail, "GET", skill, S, 200, R"({"name":"a"})", "a");
        replyRow("detail: 404", detail, "GET", skill, S, 404, "{}", "none");
        replyRow("detail: bad", detail, "GET", skill, S, 200, R"({"builtin":"no"})", "none",
                 {"[API] getSkillDetail error: FormatException: *"});

        const char* file = "/api/v1/skills/{name}/file-content";
        const auto content = on<SkillApi>([](auto& a) { return a.getSkillFileContent("a", "f.md"); });
        replyRow("file: 200", content, "GET", file, S, 200, R"({"content":"text"})", "text");
        // Absent content is an ordinary "none" without a log entry; content of the wrong type, as
        // in the next row, gives "none" and a logged format error.
        replyRow("file: no content", content, "GET", file, S, 200, "{}", "none");
        replyRow("file: number", content, "GET", file, S, 200, R"({"content":1})", "none",
                 {"[API] getSkillFileContent error: FormatException: *"});
        replyRow("file: 404", content, "GET", file, S, 404, "{}", "none");

        // Uploads accept 200 and 201 and hand back the reply's JSON as it is. Unlike the reading
        // calls above, upload throws on failure, so a caller can show why a skill was refused.
        const auto upload = on<SkillApi>([](auto& a) { return a.uploadSkill("md"); });
        replyRow("upload: 200", upload, "POST", skills, S, 200, R"({"skillMd":"x"})", R"({"skillMd":"x"})");
        replyRow("upload: 201", upload, "POST", skills, S, 201, R"({"name":"s"})", R"({"name":"s"})");
        replyRow("upload: error text", upload, "POST", skills, S, 400, R"({"error":"Missing name"})",
                 "ApiException: Missing name (Status: 400)");
        replyRow("upload: no error", upload, "POST", skills, S, 400, "{}",
                 "ApiException: Upload failed (400) (Status: 400)");
        replyRow("upload: dropped", upload, "POST", skills, Drop, 0, {}, kNetworkError);

        const auto update = on<SkillApi>([](auto& a) { return a.updateSkill("s", "md"); });
        replyRow("update: 200", update, "PUT", skill, S, 200, R"({"name":"s"})", R"({"name":"s"})");
        // Update is stricter than upload: 201 counts as a failure here, even with a valid JSON
        // body.
        replyRow("update: 201", update, "PUT", skill, S, 201, "{}",
                 "ApiException: Update failed (201) (Status: 201)");
        replyRow("update: error text", update, "PUT", skill, S, 404, R"({"error":"Skill not found"})",
                 "ApiException: Skill not found (Status: 404)");

        const auto remove = on<SkillApi>([](auto& a) { return a.deleteSkill("s"); });
        replyRow("delete: 200", remove, "DELETE", skill, S, 200, "{}", "true");
        // For skills only the 200 row gives true. A 204 gives false without a log entry, and a
        // dropped connection gives false with one.
        replyRow("delete: 204", remove, "DELETE", skill, S, 204, "", "false");
        replyRow("delete: dropped", remove, "DELETE", skill, Drop, 0, {}, "false",
                 {"[API] deleteSkill error: SocketException: *"});
    }
    void skillReplies() { probe::checkReply(); }

    void noteReplies_data() {
        probe::addReplyColumns();
        const char* notes = "/api/v1/note";
        const char* note = "/api/v1/note/{id}";
        // Loading notes throws on failure, while the search below turns the same 500 into an empty
        // list. Callers of search cannot tell a failure from no matches by the result.
        const auto list = on<NoteApi>([](auto& a) { return a.getNotes(); });
        replyRow("list: 200", list, "GET", notes, S, 200, R"([{"noteId":"n1"},{"noteId":"n2"}])", "[n1,n2]");
        replyRow("list: 500", list, "GET", notes, S, 500, "{}",
                 "ApiException: Failed to load notes (HTTP 500) (Status: 500)");
        // A tag that is not a string fails the whole list, not just that note.
        replyRow("list: bad tag", list, "GET", notes, S, 200, R"([{"tags":[1]}])", kNetworkError);
        replyRow("list: no token", list, "GET", notes, NoToken, 0, {}, kNetworkError);

        const auto search = on<NoteApi>([](auto& a) { return a.searchNotes("", "q"); });
        replyRow("search: 200", search, "GET", notes, S, 200, R"([{"noteId":"n1"}])", "[n1]");
        replyRow("search: 500", search, "GET", notes, S, 500, "{}", "[]");
        replyRow("search: object", search, "GET", notes, S, 200, "{}", "[]",
                 {"[API] searchNotes error: FormatException: *"});

        // The note is read from under the "note" key. Whenever a response arrives its status is
        // logged, on success too, so these rows list a message even for 200.
        const auto pin = on<NoteApi>([](auto& a) { return a.pinNote("text"); });
        replyRow("pin: 200", pin, "POST", notes, S, 200, R"({"note":{"noteId":"n1"}})", "n1",
                 {"[API] pinNote → 200"});
        replyRow("pin: no note", pin, "POST", notes, S, 200, "{}", "none", {"[API] pinNote → 200"});
        // The body holds a usable note, yet the result is "none": the status decides before the
        // note is looked at.
        replyRow("pin: 500", pin, "POST", notes, S, 500, R"({"note":{"noteId":"n1"}})", "none",
                 {"[API] pinNote → 500"});
        // Two messages are expected, as the status is logged before the body is read and the
        // format error follows.
        replyRow("pin: note not object", pin, "POST", notes, S, 200, R"({"note":"n1"})", "none",
                 {"[API] pinNote → 200", "[API] pinNote error: FormatException: *"});
        // Without a response there is no status line, only the error.
        replyRow("pin: dropped", pin, "POST", notes, Drop, 0, {}, "none",
                 {"[API] pinNote error: SocketException: *"});

        // The status line includes the note id, but the error line in the token row does not.
        const auto save = on<NoteApi>([](auto& a) { return a.saveNoteDirect("n1", "T", {}, {}); });
        replyRow("save: 200", save, "PATCH", note, S, 200, R"({"note":{"noteId":"n1"}})", "n1",
                 {"[API] saveNoteDirect(n1) → 200"});
        replyRow("save: 404", save, "PATCH", note, S, 404, "{}", "none", {"[API] saveNoteDirect(n1) → 404"});
        replyRow("save: no token", save, "PATCH", note, NoToken, 0, {}, "none",
                 {"[API] saveNoteDirect error: Exception: Token not set"});

        const auto update = on<NoteApi>([](auto& a) { return a.updateNote("n1", "shorter"); });
        replyRow("update: 200", update, "PUT", note, S, 200, R"({"note":{"noteId":"n1"}})", "n1",
                 {"[API] updateNote(n1) → 200"});
        replyRow("update: 500", update, "PUT", note, S, 500, "{}", "none", {"[API] updateNote(n1) → 500"});

        const auto remove = on<NoteApi>([](auto& a) { return a.deleteNote("n1"); });
        // Both 204 and 200 mean the note is gone, and each is logged with its own code.
        replyRow("delete: 204", remove, "DELETE", note, S, 204, "", "true", {"[API] deleteNote(n1) → 204"});
        replyRow("delete: 200", remove, "DELETE", note, S, 200, "{}", "true", {"[API] deleteNote(n1) → 200"});
        replyRow("delete: 404", remove, "DELETE", note, S, 404, "{}", "false",
                 {"[API] deleteNote(n1) → 404"});
        replyRow("delete: dropped", remove, "DELETE", note, Drop, 0, {}, "false",
                 {"[API] deleteNote error: SocketException: *"});
    }
    void noteReplies() { probe::checkReply(); }

    void profileReplies_data() {
        probe::addReplyColumns();
        const char* profiles = "/api/v1/llm-profiles";
        const char* profile = "/api/v1/llm-profiles/{id}";
        const auto fetch = on<ProfileApi>([](auto& a) { return a.fetchLlmProfiles(); });
        // Profiles are returned as plain JSON: the entry {"x":1} has no known field and still
        // comes back unchanged.
        replyRow("fetch: 200", fetch, "GET", profiles, S, 200,
                 R"([{"provider":"p","modelsList":["m"]},{"x":1}])",
                 R"([{"provider":"p","modelsList":["m"]},{"x":1}])");
        replyRow("fetch: 500", fetch, "GET", profiles, S, 500, "[]", "[]");
        replyRow("fetch: object", fetch, "GET", profiles, S, 200, "{}", "[]",
                 {"[KsAiApis] fetchLlmProfiles error: FormatException: *"});
        // The entries themselves must be objects, though. One string among them empties the whole
        // result and logs a format error.
        replyRow("fetch: element not object", fetch, "GET", profiles, S, 200, R"(["p"])", "[]",
                 {"[KsAiApis] fetchLlmProfiles error: FormatException: *"});

        // Saving reports its outcome as a bool. A 201 is false with no message expected, and only
        // the dropped connection is logged.
        const auto save =
            on<ProfileApi>([](auto& a) { return a.saveLlmProfile("p", "P", "u", "key", {}, ""); });
        replyRow("save: 200", save, "PUT", profile, S, 200, "{}", "true");
        replyRow("save: 201", save, "PUT", profile, S, 201, "{}", "false");
        replyRow("save: dropped", save, "PUT", profile, Drop, 0, {}, "false",
                 {"[KsAiApis] saveLlmProfile error: SocketException: *"});

        const auto select = on<ProfileApi>([](auto& a) { return a.saveLlmSelection("p", "m"); });
        replyRow("select: 200", select, "PUT", "/api/v1/llm-profiles/{id}/selection", S, 200, "{}", "true");
        replyRow("select: 404", select, "PUT", "/api/v1/llm-profiles/{id}/selection", S, 404, "{}", "false");
        replyRow("select: no token", select, "PUT", "/api/v1/llm-profiles/{id}/selection", NoToken, 0, {},
                 "false", {"[KsAiApis] saveLlmSelection error: Exception: Token not set"});

        const auto remove = on<ProfileApi>([](auto& a) { return a.deleteLlmProfile("p"); });
        // The reverse of skill deletion: 204 is success here and 200 is not.
        replyRow("delete: 204", remove, "DELETE", profile, S, 204, "", "true");
        replyRow("delete: 200", remove, "DELETE", profile, S, 200, "{}", "false");
        replyRow("delete: dropped", remove, "DELETE", profile, Drop, 0, {}, "false",
                 {"[KsAiApis] deleteLlmProfile error: SocketException: *"});
    }
    void profileReplies() { probe::checkReply(); }

    // ---- the stand-in's workspace, end to end ---------------------------------------------
    void agentsEndToEnd() {
        TestEnv env;
        env.standin();
        env.backend().setToken(probe::kToken);
        const Json created = await(env.backend().client<AgentApi>().createUserAgent(
            "Tax Helper", "Files taxes", "Be precise", {"notes"}, {"web"}));
        // Later steps address the agent by the name from the reply, which is derived from the
        // display name: "Tax Helper" becomes tax-helper.
        const QString name = json::toQString(created["agentName"].get<std::string>());
        QCOMPARE(name, "tax-helper");
        // This agent belongs to p1, so it must be missing from the personal list below and appear
        // at the end of the project's list, after the personal agent.
        await(env.backend().client<AgentApi>().createUserAgent("Planner", std::nullopt, std::nullopt, {}, {},
                                                               "p1"));

        const QString personal =
            probe::describe(await(env.backend().client<AgentApi>().getAvailableAgents()));
        QCOMPARE(personal, "[chat-agent,code-agent,project-planner,morvik,tax-helper]");
        QVERIFY(probe::describe(await(env.backend().client<AgentApi>().getAvailableAgents("p1")))
                    .endsWith("tax-helper,planner]"));

        const AgentDraftRecord draft = await(env.backend().client<AgentApi>().getUserAgentDetail(name));
        // Reading the agent back compares the whole record, so a field lost or swapped on the way
        // in or out would fail here.
        QCOMPARE(draft, (AgentDraftRecord{name, "Files taxes", "Be precise", {"notes"}, {"web"}}));
        // The unset description is left out of the request, while the empty scope list is sent.
        await(env.backend().client<AgentApi>().updateUserAgent(name, std::nullopt, "Be brief", {},
                                                               {"web", "notes"}));
        QCOMPARE(await(env.backend().client<AgentApi>().getUserAgentDetail(name)).instruction, "Be brief");
        QCOMPARE(await(env.backend().client<AgentApi>().generateAgentDraft("Writes release notes")).name,
                 "writes-release-notes");
        QCOMPARE(probe::describe(await(env.backend().client<AgentApi>().getAvailableTools())),
                 "[web_search,notes,sandbox]");

        // The copy must report the target project, not the personal workspace its original came
        // from.
        const Json copy = await(env.backend().client<AgentApi>().cloneUserAgent(name, "p2"));
        QCOMPARE(copy["projectId"], Json("p2"));
        await(env.backend().client<AgentApi>().deleteUserAgent(name));
        // After the deletion the detail call throws, even though a copy was made in p2.
        QVERIFY_THROWS_EXCEPTION(ApiException,
                                 await(env.backend().client<AgentApi>().getUserAgentDetail(name)));
    }

    void skillsEndToEnd() {
        TestEnv env;
        env.standin();
        env.backend().setToken(probe::kToken);
        SkillApi& skills = env.backend().client<SkillApi>();
        // In the document itself the description reads "Say \"why\"" with escaped quotes, so it
        // tests that quoting is undone when read and restored when written.
        const QString doc = QStringLiteral(
            "---\nname: review\ncategory: code\ndescription: \"Say \\\"why\\\"\"\n---\nReview.\n");
        const Json dry = await(skills.uploadSkill(doc, "", true));
        QCOMPARE(json::toQString(dry["skillMd"].get<std::string>()), doc);
        // The dry run returned the markdown but stored nothing, so only the skill that was there
        // from the start is listed.
        QCOMPARE(probe::describe(await(skills.listSkills())), "[summarize]");

        await(skills.uploadSkill(doc, "p1"));
        QCOMPARE(probe::describe(await(skills.listSkills("p1"))), "[summarize,review]");
        const auto review = await(skills.getSkillDetail("review", "p1"));
        QVERIFY(review);
        // The parsed value has lost its outer quotes and backslashes. The next check needs
        // toSkillMd to rebuild the exact text, including field order, quoting and the final
        // newline.
        QCOMPARE(review->description, "Say \"why\"");
        QCOMPARE(review->toSkillMd(), doc);
        QCOMPARE(await(skills.getSkillFileContent("summarize", "examples/short.md")),
                 std::optional<QString>("A short example.\n"));

        await(skills.updateSkill("review", "---\nname: review\ncategory: docs\n---\nNew.\n", "p1"));
        QCOMPARE(await(skills.getSkillDetail("review", "p1"))->category, "docs");
        // The summarize skill was there before any upload and cannot be overwritten, so the update
        // must throw.
        QVERIFY_THROWS_EXCEPTION(ApiException, await(skills.updateSkill("summarize", doc)));
        QVERIFY(await(skills.deleteSkill("review", "p1")));
        // The second deletion finds nothing and returns false, which also proves that the first
        // one took effect.
        QVERIFY(!await(skills.deleteSkill("review", "p1")));
    }

    void notesEndToEnd() {
        TestEnv env;
        env.standin();
        env.backend().setToken(probe::kToken);
        const auto pinned = await(env.backend().client<NoteApi>().pinNote("Flight AB123\nGate 4", "", "p1"));
        QVERIFY(pinned);
        // The title comes from the first line of the pinned text; "Gate 4" stays out of it.
        QCOMPARE(pinned->title, "Flight AB123");
        QCOMPARE(pinned->projectId, std::optional<QString>("p1"));
        // A note pinned to p1 must not show up in the personal list.
        QCOMPARE(probe::describe(await(env.backend().client<NoteApi>().getNotes())), "[]");
        QCOMPARE(probe::describe(await(env.backend().client<NoteApi>().getNotes("p1"))),
                 "[" + pinned->noteId + "]");

        const auto saved = await(env.backend().client<NoteApi>().saveNoteDirect(
            pinned->noteId, "Trip", twoItems(), {"travel"}, "p1"));
        QVERIFY(saved);
        QCOMPARE(saved->items, twoItems());
        // The word occurs only as the tag "travel", so a hit on "TRAVEL" shows that search covers
        // tags and ignores case.
        QCOMPARE(probe::describe(await(env.backend().client<NoteApi>().searchNotes("p1", "TRAVEL"))),
                 "[" + pinned->noteId + "]");
        QCOMPARE(probe::describe(await(env.backend().client<NoteApi>().searchNotes("p1", "nothing"))), "[]");
        // The personal workspace searches as the default project and finds the user's own notes.
        const auto own = await(env.backend().client<NoteApi>().pinNote("Gym locker 42", "", ""));
        QVERIFY(own);
        QCOMPARE(probe::describe(await(env.backend().client<NoteApi>().searchNotes("__default__", "locker"))),
                 "[" + own->noteId + "]");
        QCOMPARE(probe::describe(await(env.backend().client<NoteApi>().searchNotes("p1", "locker"))), "[]");
        // The stand-in's rewrite keeps the note and adds the instruction as an item.
        auto rewritten = *saved;
        // Starting from a copy of the saved note and adding one item lets the comparison cover the
        // whole note: title, tags, project and the two earlier items must come back unchanged,
        // with the instruction as the last item's value.
        rewritten.items.push_back(
            NoteItem{QStringLiteral("AI edit"), QStringLiteral("shorter"), false, false});
        QCOMPARE(await(env.backend().client<NoteApi>().updateNote(pinned->noteId, "shorter")),
                 std::optional(rewritten));

        QVERIFY(await(env.backend().client<NoteApi>().deleteNote(pinned->noteId)));
        // Deleting the same note again must give false.
        QVERIFY(!await(env.backend().client<NoteApi>().deleteNote(pinned->noteId)));
    }

    void profilesEndToEnd() {
        TestEnv env;
        // The reference is kept because the recorded requests are inspected further down.
        auto& standin = env.standin();
        env.backend().setToken(probe::kToken);
        QVERIFY(await(env.backend().client<ProfileApi>().saveLlmProfile(
            "openai", "OpenAI", "api.example/v1", "sk-secret-1234", {"m1", "m2"}, "m1")));
        // Saved second, with neither a key nor a selected model. This save also sends active as
        // true, which sets up the check on the active flags below.
        QVERIFY(await(env.backend().client<ProfileApi>().saveLlmProfile("local", "Local", "localhost:8080",
                                                                        "", {"llama"}, "")));
        // Must follow both saves: it replaces the model m1 with m2 and makes openai the active
        // profile again.
        QVERIFY(await(env.backend().client<ProfileApi>().saveLlmSelection("openai", "m2")));
        // Selecting a model for an unknown profile returns false and does not create one, as the
        // count of two below confirms.
        QVERIFY(!await(env.backend().client<ProfileApi>().saveLlmSelection("missing", "m")));

        const auto profiles = await(env.backend().client<ProfileApi>().fetchLlmProfiles());
        QCOMPARE(profiles.size(), size_t(2));
        QCOMPARE(profiles[0]["selectedModel"], Json("m2"));
        QCOMPARE(profiles[0]["active"], Json(true));
        // The local profile was saved last and as active, so false here shows that the selection
        // moved the flag and left one active profile.
        QCOMPARE(profiles[1]["active"], Json(false));
        // The key went to the backend once and never comes back whole.
        QVERIFY(!json::dump(Json(profiles)).contains("sk-secret"));
        // Checks that the key really was sent, since otherwise the check above would pass for the
        // wrong reason. The selection goes to a longer path, so the request found here is the
        // save.
        QVERIFY(
            standin.requestsTo("PUT", "/api/v1/llm-profiles/openai").first().body.contains("sk-secret-1234"));

        QVERIFY(await(env.backend().client<ProfileApi>().deleteLlmProfile("local")));
        QVERIFY(!await(env.backend().client<ProfileApi>().deleteLlmProfile("local")));
        // The openai profile must survive the deletion of the other one.
        QCOMPARE(await(env.backend().client<ProfileApi>().fetchLlmProfiles()).size(), size_t(1));
    }
};

// The class is declared in a source file with Q_OBJECT, so the generated moc file has to be
// included after it, as the last line does.
KS_TEST_GUILESS_MAIN(TstWorkspaceOperations)
} // namespace KS_TEST_UNIT

#include "tst_workspace_operations.moc"
