// The integration service: the provider catalogue, each project's integrations with their
// credentials, tool servers started per integration, and the small tool server each answers
// with.

#include "backend_standin.h"
#include "routes/integration_store.h"
#include "routes/route_helpers.h"

#include <QDateTime>
#include <algorithm>
#include <map>

namespace ks::inline standin {

using namespace standinRoutes;

namespace {

using Params = BackendStandin::Params;

Json field(const char* key, const char* label, bool required, bool secret, const char* example,
           const char* description) {
    Json f = Json::object();
    f["key"] = key;
    f["label"] = label;
    f["required"] = required;
    f["secret"] = secret;
    if (example)
        f["example"] = example;
    if (description)
        f["description"] = description;
    return f;
}

Json provider(const char* key, const char* name, const char* authType, Json fields, Json steps,
              const char* docs, const char* package) {
    Json p = Json::object();
    p["provider"] = key;
    p["displayName"] = name;
    p["authType"] = authType;
    p["fields"] = std::move(fields);
    p["setupSteps"] = std::move(steps);
    p["docsUrl"] = docs ? Json(docs) : Json(nullptr);
    p["mcpPackage"] = package;
    p["mcpLaunchCommand"] = nullptr;
    p["iconUrl"] = nullptr;
    return p;
}

// The tools each provider's server offers; pasted tool sets offer a generic pair.
QStringList toolsOf(const QString& providerKey) {
    static const std::map<QString, QStringList> tools = {
        {QStringLiteral("github"),
         {"list_issues", "create_issue", "list_pull_requests", "get_file_contents"}},
        {QStringLiteral("gitlab"), {"list_merge_requests", "create_issue", "get_pipeline_status"}},
        {QStringLiteral("jira"), {"search_issues", "create_issue", "transition_issue"}},
        {QStringLiteral("confluence"), {"search_pages", "get_page", "create_page"}},
        {QStringLiteral("slack"), {"post_message", "list_channels", "search_messages"}},
        {QStringLiteral("notion"), {"search", "get_page", "append_block"}},
        {QStringLiteral("linear"), {"list_issues", "create_issue", "update_issue"}},
        {QStringLiteral("discord"), {"send_message", "list_channels"}},
        {QStringLiteral("telegram"), {"send_message", "get_updates"}},
        {QStringLiteral("postgres"), {"query", "list_tables", "describe_table"}},
        {QStringLiteral("sentry"), {"list_issues", "get_event"}},
        {QStringLiteral("k8s"), {"list_pods", "get_logs", "describe_deployment"}},
    };
    auto it = tools.find(providerKey);
    return it == tools.end() ? QStringList{QStringLiteral("list_tools"), QStringLiteral("call_tool")}
                             : it->second;
}

const Json* catalogueEntry(const IntegrationStore& store, const QString& key) {
    for (const Json& p : store.providers)
        if (textOf(p, "provider") == key)
            return &p;
    return nullptr;
}

QString now() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

void install(BackendStandin& s) {
    const QString base = QStringLiteral("/api/v1/integration");

    s.route("GET", base + "/providers", authed([&s](const HttpRequest&, const Params&, HttpResponder* out) {
                replyJson(out, 200, IntegrationStore::of(s).providers);
            }));

    s.route("GET", base + "/integrations",
            authed([&s](const HttpRequest& r, const Params&, HttpResponder* out) {
                const QString projectId = r.queryValue(QStringLiteral("projectId"));
                if (projectId.isEmpty())
                    return replyError(out, 400, QStringLiteral("projectId is required"));
                Json list = Json::array();
                for (const StandinIntegration& i : IntegrationStore::of(s).integrations)
                    if (textOf(i.record, "projectId") == projectId)
                        list.push_back(i.record);
                replyJson(out, 200, list);
            }));

    // A new integration, or the update of the project's integration of the same provider:
    // credentials left out keep their stored values.
    s.route("POST", base + "/integrations",
            withBody([&s](const HttpRequest&, const Json& body, const Params&, HttpResponder* out) {
                IntegrationStore& store = IntegrationStore::of(s);
                const QString providerKey = textOf(body, "provider");
                const QString projectId = textOf(body, "projectId");
                if (providerKey.isEmpty() || projectId.isEmpty())
                    return replyError(out, 400, QStringLiteral("provider and projectId are required"));
                const QString kind = textOf(body, "kind");
                Json credentials = body.value("credentials", Json::object());
                Json config = body.value("config", Json::object());
                if (!credentials.is_object() || !config.is_object())
                    return replyError(out, 400, QStringLiteral("credentials and config must be objects"));
                if (kind == QLatin1String("mcp")) {
                    const QString pasted = textOf(credentials, "mcpServers");
                    try {
                        if (!json::parseObject(pasted.toUtf8()).is_object())
                            throw FormatException(QString());
                    } catch (const std::exception&) {
                        return replyError(out, 400,
                                          QStringLiteral("credentials.mcpServers must hold a JSON object"));
                    }
                }
                auto existing = std::find_if(store.integrations.begin(), store.integrations.end(),
                                             [&](const StandinIntegration& i) {
                                                 return textOf(i.record, "provider") == providerKey &&
                                                        textOf(i.record, "projectId") == projectId;
                                             });
                const Json* entry = catalogueEntry(store, providerKey);
                if (existing == store.integrations.end() && entry && kind != QLatin1String("mcp")) {
                    for (const Json& f : entry->value("fields", Json::array())) {
                        const bool secret = f.value("secret", false);
                        const bool required = f.value("required", false);
                        const std::string key = f.value("key", std::string());
                        const Json& from = secret ? credentials : config;
                        if (required && secret && (!from.contains(key) || from[key] == ""))
                            return replyError(
                                out, 400, QStringLiteral("Missing required field: ") + json::toQString(key));
                    }
                }
                if (existing == store.integrations.end()) {
                    StandinIntegration created;
                    Json r = Json::object();
                    r["integrationId"] = json::toStd(QStringLiteral("int-%1").arg(store.nextId++));
                    r["userId"] = "standin-user";
                    r["provider"] = json::toStd(providerKey);
                    r["displayName"] = body.value("displayName", body["provider"]);
                    r["authType"] = kind == QLatin1String("mcp")
                                        ? std::string("mcp_config")
                                        : (entry ? entry->value("authType", std::string("token")) : "token");
                    r["scope"] = "project";
                    r["projectId"] = json::toStd(projectId);
                    r["mcpServerUrl"] = nullptr;
                    r["status"] = "connected";
                    if (!kind.isEmpty())
                        r["kind"] = json::toStd(kind);
                    r["config"] = config;
                    r["enabled"] = true;
                    r["createdAt"] = json::toStd(now());
                    created.record = std::move(r);
                    created.credentials = credentials;
                    store.integrations.push_back(std::move(created));
                    return replyJson(out, 200, store.integrations.back().record);
                }
                Json& r = existing->record;
                if (body.contains("displayName"))
                    r["displayName"] = body["displayName"];
                r["config"] = config;
                for (auto& [key, value] : credentials.items())
                    existing->credentials[key] = value;
                r["updatedAt"] = json::toStd(now());
                replyJson(out, 200, r);
            }));

    s.route("POST", base + "/integrations/{id}/mcp/start",
            authed([&s](const HttpRequest&, const Params& p, HttpResponder* out) {
                StandinIntegration* i = IntegrationStore::of(s).find(p.at("id"));
                if (!i)
                    return replyError(out, 404, QStringLiteral("Integration not found"));
                Json reply = Json::object();
                if (!i->record.value("enabled", true)) {
                    reply["mcpServerUrl"] = nullptr;
                    reply["running"] = false;
                    reply["reason"] = "The integration is switched off";
                    return replyJson(out, 200, reply);
                }
                const QString url =
                    s.baseUrl() + QStringLiteral("/mcp-standin/") + i->id() + QStringLiteral("/mcp");
                i->record["mcpServerUrl"] = json::toStd(url);
                i->record["status"] = "running";
                reply["mcpServerUrl"] = json::toStd(url);
                reply["running"] = true;
                reply["reason"] = nullptr;
                replyJson(out, 200, reply);
            }));

    s.route("PATCH", base + "/integrations/{id}/enabled",
            withBody([&s](const HttpRequest&, const Json& body, const Params& p, HttpResponder* out) {
                StandinIntegration* i = IntegrationStore::of(s).find(p.at("id"));
                if (!i)
                    return replyError(out, 404, QStringLiteral("Integration not found"));
                auto enabled = body.find("enabled");
                if (enabled == body.end() || !enabled->is_boolean())
                    return replyError(out, 400, QStringLiteral("enabled must be true or false"));
                i->record["enabled"] = *enabled;
                if (!enabled->get<bool>()) {
                    // Switching off stops the tool server; switching on leaves it to the next start.
                    i->record["status"] = "stopped";
                    i->record["mcpServerUrl"] = nullptr;
                } else if (textOf(i->record, "status") == QLatin1String("stopped")) {
                    i->record["status"] = "connected";
                }
                replyJson(out, 200, i->record);
            }));

    s.route("DELETE", base + "/integrations/{id}",
            authed([&s](const HttpRequest&, const Params& p, HttpResponder* out) {
                auto& list = IntegrationStore::of(s).integrations;
                const auto before = list.size();
                std::erase_if(list, [&](const StandinIntegration& i) { return i.id() == p.at("id"); });
                if (list.size() == before)
                    return replyError(out, 404, QStringLiteral("Integration not found"));
                out->respond(204);
            }));

    // The tool server of a started integration: JSON-RPC over HTTP, answered as plain JSON.
    s.route("POST", QStringLiteral("/mcp-standin/{id}/mcp"),
            [&s](const HttpRequest& r, const Params& p, HttpResponder* out) {
                StandinIntegration* i = IntegrationStore::of(s).find(p.at("id"));
                if (!i || textOf(i->record, "status") != QLatin1String("running"))
                    return replyError(out, 404, QStringLiteral("No tool server runs for this integration"));
                Json request;
                try {
                    request = json::parseObject(r.body);
                } catch (const std::exception&) {
                    return replyError(out, 400, QStringLiteral("Expected a JSON-RPC request"));
                }
                const QString method = textOf(request, "method");
                Json reply = Json::object();
                reply["jsonrpc"] = "2.0";
                reply["id"] = request.value("id", Json());
                if (method == QLatin1String("initialize")) {
                    reply["result"] =
                        Json{{"protocolVersion", "2025-03-26"},
                             {"capabilities", Json{{"tools", Json::object()}}},
                             {"serverInfo", Json{{"name", json::toStd(textOf(i->record, "provider"))},
                                                 {"version", "1.0.0"}}}};
                } else if (method == QLatin1String("tools/list")) {
                    Json tools = Json::array();
                    for (const QString& name : toolsOf(textOf(i->record, "provider")))
                        tools.push_back(Json{{"name", json::toStd(name)},
                                             {"description", json::toStd(name + QStringLiteral(" on ") +
                                                                         textOf(i->record, "displayName"))},
                                             {"inputSchema", Json{{"type", "object"}}}});
                    reply["result"] = Json{{"tools", tools}};
                } else if (method.startsWith(QLatin1String("notifications/"))) {
                    return out->respond(202);
                } else {
                    reply["error"] = Json{{"code", -32601}, {"message", "Method not found"}};
                }
                replyJson(out, 200, reply);
            });
}

} // namespace

QString StandinIntegration::id() const {
    return textOf(record, "integrationId");
}

IntegrationStore::IntegrationStore() : providers(defaultCatalogue()) {}

IntegrationStore& IntegrationStore::of(BackendStandin& standin) {
    return standin.store<IntegrationStore>();
}

StandinIntegration* IntegrationStore::find(const QString& integrationId) {
    for (StandinIntegration& i : integrations)
        if (i.id() == integrationId)
            return &i;
    return nullptr;
}

Json IntegrationStore::defaultCatalogue() {
    Json list = Json::array();
    list.push_back(provider(
        "github", "GitHub", "token",
        Json::array({field("token", "Personal access token", true, true, "ghp_…",
                           "Fine-grained token with read access to issues, pull requests and contents."),
                     field("owner", "Owner or organisation", false, false, "acme", nullptr),
                     field("repo", "Default repository", false, false, "acme/web", nullptr)}),
        Json::array({"Open GitHub → Settings → Developer settings → Personal access tokens.",
                     "Generate a fine-grained token for the repositories this project uses.",
                     "Paste the token here."}),
        "https://docs.github.com/en/authentication", "@modelcontextprotocol/server-github"));
    list.push_back(provider(
        "gitlab", "GitLab", "token",
        Json::array({field("token", "Access token", true, true, "glpat-…", "A token with the api scope."),
                     field("baseUrl", "Instance URL", false, false, "https://gitlab.com",
                           "Leave empty for gitlab.com.")}),
        Json::array(
            {"Open your avatar → Preferences → Access tokens.", "Create a token with the api scope."}),
        "https://docs.gitlab.com/ee/user/profile/personal_access_tokens.html",
        "@modelcontextprotocol/server-gitlab"));
    list.push_back(provider(
        "jira", "Jira", "basic",
        Json::array({field("siteUrl", "Site URL", true, false, "https://acme.atlassian.net", nullptr),
                     field("email", "Account e-mail", true, false, "me@acme.com", nullptr),
                     field("apiToken", "API token", true, true, nullptr,
                           "Created at id.atlassian.com under Security → API tokens.")}),
        Json::array({"Open id.atlassian.com → Security → API tokens.", "Create a token and copy it.",
                     "Enter your site URL and the e-mail of the account."}),
        "https://support.atlassian.com/atlassian-account/docs/manage-api-tokens-for-your-atlassian-account/",
        "mcp-atlassian"));
    list.push_back(provider(
        "confluence", "Confluence", "basic",
        Json::array({field("siteUrl", "Site URL", true, false, "https://acme.atlassian.net/wiki", nullptr),
                     field("email", "Account e-mail", true, false, "me@acme.com", nullptr),
                     field("apiToken", "API token", true, true, nullptr, nullptr)}),
        Json::array({"Create an API token at id.atlassian.com.", "Enter the wiki's address."}), nullptr,
        "mcp-atlassian"));
    list.push_back(provider(
        "slack", "Slack", "oauth_token",
        Json::array(
            {field("botToken", "Bot token", true, true, "xoxb-…", "The bot user OAuth token of your app."),
             field("teamId", "Workspace ID", false, false, "T0123456", nullptr)}),
        Json::array({"Create a Slack app at api.slack.com/apps.",
                     "Add the chat:write and channels:read scopes and install it to your workspace.",
                     "Copy the Bot User OAuth Token."}),
        "https://api.slack.com/authentication/token-types", "@modelcontextprotocol/server-slack"));
    list.push_back(
        provider("notion", "Notion", "token",
                 Json::array({field("token", "Integration secret", true, true, "secret_…", nullptr)}),
                 Json::array({"Create an internal integration at notion.so/my-integrations.",
                              "Share the pages the agents may read with it."}),
                 "https://developers.notion.com/docs/authorization", "@notionhq/notion-mcp-server"));
    list.push_back(provider("linear", "Linear", "token",
                            Json::array({field("apiKey", "API key", true, true, "lin_api_…", nullptr),
                                         field("teamKey", "Team key", false, false, "ENG", nullptr)}),
                            Json::array({"Open Linear → Settings → API.", "Create a personal API key."}),
                            nullptr, "linear-mcp-server"));
    list.push_back(
        provider("discord", "Discord", "token",
                 Json::array({field("botToken", "Bot token", true, true, nullptr, nullptr),
                              field("guildId", "Server ID", false, false, "123456789012345678", nullptr)}),
                 Json::array({"Create an application in the Discord developer portal.",
                              "Add a bot and copy its token."}),
                 "https://discord.com/developers/docs/intro", "mcp-discord"));
    list.push_back(provider("telegram", "Telegram", "token",
                            Json::array({field("botToken", "Bot token", true, true, "123456:ABC-…",
                                               "Given by @BotFather when you create the bot.")}),
                            Json::array({"Talk to @BotFather and create a bot.", "Copy the token it gives."}),
                            "https://core.telegram.org/bots", "mcp-telegram"));
    list.push_back(provider(
        "postgres", "PostgreSQL", "connection_string",
        Json::array({field("connectionString", "Connection string", true, true,
                           "postgresql://user:password@host:5432/db", "A read-only role is recommended."),
                     field("schema", "Schema", false, false, "public", nullptr)}),
        Json::array({"Create a read-only role for the agents.", "Paste its connection string."}),
        "https://www.postgresql.org/docs/current/libpq-connect.html",
        "@modelcontextprotocol/server-postgres"));
    list.push_back(
        provider("sentry", "Sentry", "token",
                 Json::array({field("authToken", "Auth token", true, true, "sntrys_…", nullptr),
                              field("organization", "Organization slug", true, false, "acme", nullptr)}),
                 Json::array({"Open Sentry → Settings → Auth Tokens.", "Create a token with project:read."}),
                 nullptr, "@sentry/mcp-server"));
    list.push_back(
        provider("k8s", "Kubernetes", "kubeconfig",
                 Json::array({field("kubeconfig", "Kubeconfig", true, true, nullptr,
                                    "The whole kubeconfig file of a read-only service account."),
                              field("namespace", "Namespace", false, false, "default", nullptr)}),
                 Json::array({"Create a service account with view rights.",
                              "Export a kubeconfig for it and paste it here."}),
                 "https://kubernetes.io/docs/concepts/configuration/organize-cluster-access-kubeconfig/",
                 "mcp-server-kubernetes"));
    return list;
}

} // namespace ks::inline standin

namespace ks::inline standin {
KS_STANDIN_MODULE(integrations, install)
}
