#pragma once

#include "shared/json.h"

#include <QString>
#include <optional>

namespace ks::inline models {

// Reading the backend's embedding configuration: the model in use and the options on offer.
// Shared by the application-wide setting and a project's own choice.
namespace EmbeddingOptions {

// A field of a record as text: a string as it is, another value as JSON, nothing when absent.
QString text(const Json& obj, const char* key);
// The configuration's "options", empty when absent or not a list.
Json options(const Json& config);
// The first option with this "id", or none.
std::optional<Json> byId(const Json& config, const QString& id);
// The first option whose "model" and "api" are those in use; else the first of that "api" whose
// model name is typed; else none.
std::optional<Json> inUse(const Json& config);
// What the user must type for an option.
bool needsUrl(const Json& option);
bool needsModel(const Json& option);
// The model an option applies: the typed name (trimmed) when it needs one, else its own.
QString effectiveModel(const Json& option, const QString& modelField);
// Whether everything the option needs has been typed.
bool isComplete(const Json& option, const QString& urlField, const QString& modelField);
// Whether applying the option would change the model in use (by api, model, or the typed
// address of an option that needs one).
bool changesModel(const Json& config, const Json& option, const QString& urlField, const QString& modelField);
// "error" of the configuration, "offline" without one; none when it can be used.
std::optional<QString> unavailableReason(const std::optional<Json>& config);

} // namespace EmbeddingOptions

} // namespace ks::inline models
