#pragma once

#include "shared/json.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace ks::inline integrations {

// The wire records of the integration service. Every key is read with its one JSON type: a
// present, non-null value of another type fails the whole reply; absent or null keys take
// the defaults below.

// One credential or configuration field a provider asks for.
struct RequirementsSpecField {
    QString key;
    QString label; // the key when absent
    bool required = false;
    bool secret = false;
    std::optional<QString> example;
    std::optional<QString> description;

    static RequirementsSpecField fromJson(const Json& obj);
};

// One provider of the catalogue.
struct RequirementsSpec {
    QString provider;
    QString displayName; // the provider key when absent
    QString authType = QStringLiteral("token");
    std::vector<RequirementsSpecField> fields;
    QStringList setupSteps;
    std::optional<QString> docsUrl;

    static RequirementsSpec fromJson(const Json& obj);
};

// One integration connected to a project.
struct IntegrationSummary {
    QString integrationId;
    std::optional<QString> userId;
    // The provider key; for a pasted tool set the slug of its name.
    QString provider;
    QString displayName;
    QString authType = QStringLiteral("token");
    QString scope = QStringLiteral("project");
    std::optional<QString> projectId;
    std::optional<QString> mcpServerUrl;
    QString status = QStringLiteral("unknown");
    std::optional<QString> kind;
    // The non-secret values last saved.
    Json config = Json::object();
    bool enabled = true;

    static IntegrationSummary fromJson(const Json& obj);
    bool isMcp() const { return kind && *kind == QLatin1String("mcp"); }
    IntegrationSummary withEnabled(bool on) const;
    // The value last saved for a configuration key in text form, empty when there is none.
    QString configText(const QString& key) const;
};

// The body of a create or an update (the service tells them apart by provider and project).
struct SaveIntegrationRequest {
    QString provider;
    QString displayName;
    QString projectId;
    std::optional<QString> kind;
    // Insertion order is kept: the body lists the fields as the provider asks for them.
    Json credentials = Json::object();
    Json config = Json::object();

    Json toJson() const;
};

// The answer to starting an integration's tool server.
struct McpStartResponse {
    QString mcpServerUrl;
    bool running = false;

    static McpStartResponse fromJson(const Json& obj);
};

} // namespace ks::inline integrations
