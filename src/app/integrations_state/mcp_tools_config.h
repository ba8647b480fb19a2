#pragma once

#include "integrations_state/integration_models.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <optional>
#include <vector>

namespace ks::inline integrations {

// One input a pasted tool-server configuration declares ("inputs": [{"id", "description",
// "password"}]) and refers to as "${input:<id>}" or "${input.<id>}".
struct McpInput {
    QString id;
    QString description;
    bool password = false;

    bool operator==(const McpInput&) const = default;
};

// A pasted tool-server configuration, checked and filled before it is stored.
namespace McpToolsConfig {

// Lower case; every run of characters other than a-z and 0-9 becomes one "-"; no "-" at
// either end. "My Server!" gives "my-server".
QString slugify(const QString& name);

// The inputs the text declares; none for a text that does not parse or has no "inputs" list.
std::vector<McpInput> parseInputs(const QString& text);

// Fills the declared inputs into the configuration's string values and drops "inputs". The
// values go into parsed strings, never into the text, so a value holding a quote or a
// backslash stays inside its string. `config` must be a JSON object.
Json fill(const Json& config, const std::vector<McpInput>& inputs, const QMap<QString, QString>& values);

struct Prepared {
    std::optional<QString> error;
    SaveIntegrationRequest request;
};

// Runs the checks in the order the user should meet them and builds the request that stores
// the configuration as an integration of kind "mcp". `values` holds each input's text as
// typed.
Prepared prepare(const QString& name, const QString& configText, const std::vector<McpInput>& inputs,
                 const QMap<QString, QString>& values, const QSet<QString>& existingProviderKeys,
                 const QString& projectId);

} // namespace McpToolsConfig

} // namespace ks::inline integrations
