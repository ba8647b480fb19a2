/*
 * Reads the service's replies into records and writes the body of a save request. The fromJson
 * functions go key by key through the json helpers, and RequirementsSpec reads its nested fields
 * through RequirementsSpecField. toJson() works in the other direction and leaves out optional
 * parts that hold nothing.
 */
#include "integrations_state/integration_models.h"

namespace ks::inline integrations {

namespace {

// A key that must be text or null and that no record keeps.
void checkTextOrNull(const Json& obj, const char* key) {
    (void)json::optText(obj, key);
}

QString textOr(const Json& obj, const char* key, const QString& fallback) {
    return json::optText(obj, key).value_or(fallback);
}

} // namespace

RequirementsSpecField RequirementsSpecField::fromJson(const Json& obj) {
    RequirementsSpecField f;
    f.key = textOr(obj, "key", QString());
    // Must follow the key, which is its fallback: {"key":"token"} without a label gets the label
    // token.
    f.label = textOr(obj, "label", f.key);
    f.required = json::boolean(obj, "required", false);
    f.secret = json::boolean(obj, "secret", false);
    f.example = json::optText(obj, "example");
    f.description = json::optText(obj, "description");
    return f;
}

RequirementsSpec RequirementsSpec::fromJson(const Json& obj) {
    RequirementsSpec s;
    s.provider = textOr(obj, "provider", QString());
    // The provider has to be read first here as well, because it stands in for a missing display
    // name.
    s.displayName = textOr(obj, "displayName", s.provider);
    s.authType = textOr(obj, "authType", QStringLiteral("token"));
    s.fields = json::recordList<RequirementsSpecField>(obj, "fields", &RequirementsSpecField::fromJson);
    s.setupSteps = json::textFormList(obj, "setupSteps");
    s.docsUrl = json::optText(obj, "docsUrl");
    // These are read for their type alone: a number under "iconUrl" fails the record although the
    // value would not be kept.
    checkTextOrNull(obj, "mcpPackage");
    checkTextOrNull(obj, "mcpLaunchCommand");
    checkTextOrNull(obj, "iconUrl");
    return s;
}

IntegrationSummary IntegrationSummary::fromJson(const Json& obj) {
    IntegrationSummary s;
    s.integrationId = textOr(obj, "integrationId", QString());
    s.userId = json::optText(obj, "userId");
    s.provider = textOr(obj, "provider", QString());
    s.displayName = textOr(obj, "displayName", s.provider);
    s.authType = textOr(obj, "authType", QStringLiteral("token"));
    s.scope = textOr(obj, "scope", QStringLiteral("project"));
    s.projectId = json::optText(obj, "projectId");
    s.mcpServerUrl = json::optText(obj, "mcpServerUrl");
    s.status = textOr(obj, "status", QStringLiteral("unknown"));
    s.kind = json::optText(obj, "kind");
    // A missing configuration becomes an empty object, so configText() can search it without a
    // check of its own.
    s.config = json::optObject(obj, "config").value_or(Json::object());
    // A missing flag means switched on, whereas the other flags read here default to false.
    s.enabled = json::boolean(obj, "enabled", true);
    return s;
}

// Returns a changed copy, so IntegrationCubit::setEnabled() can build the list to show without
// altering the one it may roll back to.
IntegrationSummary IntegrationSummary::withEnabled(bool on) const {
    IntegrationSummary copy = *this;
    copy.enabled = on;
    return copy;
}

QString IntegrationSummary::configText(const QString& key) const {
    auto it = config.find(json::toStd(key));
    // A key that holds null is treated like a key that is not there.
    if (it == config.end() || it->is_null())
        return {};
    return json::textForm(*it);
}

Json SaveIntegrationRequest::toJson() const {
    Json body = Json::object();
    body["provider"] = json::toStd(provider);
    body["displayName"] = json::toStd(displayName);
    body["scope"] = "project";
    body["projectId"] = json::toStd(projectId);
    if (kind)
        body["kind"] = json::toStd(*kind);
    // Testing is_object() as well as empty() also leaves out a null or a list that was assigned
    // here, so the body carries either a filled object or no such key.
    if (credentials.is_object() && !credentials.empty())
        body["credentials"] = credentials;
    if (config.is_object() && !config.empty())
        body["config"] = config;
    return body;
}

// An empty object reads as not running with an empty address, which startMcpAndRegister() takes
// for a failed start.
McpStartResponse McpStartResponse::fromJson(const Json& obj) {
    McpStartResponse r;
    r.mcpServerUrl = textOr(obj, "mcpServerUrl", QString());
    r.running = json::boolean(obj, "running", false);
    checkTextOrNull(obj, "reason");
    return r;
}

} // namespace ks::inline integrations
