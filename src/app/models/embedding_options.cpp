/*
 * Answers questions about a JSON configuration of embedding choices: which options it lists, which
 * is in use, and whether a choice with the user's typed fields is complete or changes anything.
 * Values are read through text() and flag(), which turn missing ones into an empty text or false
 * instead of failing. A typed model name counts only for options that ask for one, and
 * effectiveModel() settles which name applies.
 */
#include "models/embedding_options.h"

namespace ks::inline models::EmbeddingOptions {

QString text(const Json& obj, const char* key) {
    if (!obj.is_object())
        return {};
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return {};
    if (it->is_string())
        return json::toQString(it->get<std::string>());
    // Other kinds come back as their JSON text, so the number 12 compares equal to "12".
    return QString::fromStdString(it->dump());
}

namespace {
bool flag(const Json& obj, const char* key) {
    const auto it = obj.find(key);
    // Only a JSON true counts; the text "true" or the number 1 gives false.
    return it != obj.end() && it->is_boolean() && it->get<bool>();
}
} // namespace

Json options(const Json& config) {
    if (!config.is_object())
        return Json::array();
    const auto it = config.find("options");
    return it != config.end() && it->is_array() ? *it : Json::array();
}

std::optional<Json> byId(const Json& config, const QString& id) {
    for (const Json& option : options(config))
        if (option.is_object() && text(option, "id") == id)
            return option;
    return std::nullopt;
}

std::optional<Json> inUse(const Json& config) {
    const QString model = text(config, "model");
    const QString api = text(config, "api");
    // The exact match on both fields goes first, so an option with a fixed model wins over one of
    // the same api that takes a typed name.
    for (const Json& option : options(config))
        if (option.is_object() && text(option, "model") == model && text(option, "api") == api)
            return option;
    // A model the user typed never equals an option's own model: the option of that api that
    // asks for a model name is the one in use, else every such switch would read back as unknown.
    for (const Json& option : options(config))
        if (option.is_object() && needsModel(option) && text(option, "api") == api)
            return option;
    return std::nullopt;
}

bool needsUrl(const Json& option) {
    return flag(option, "needsUrl");
}

bool needsModel(const Json& option) {
    return flag(option, "needsModel");
}

QString effectiveModel(const Json& option, const QString& modelField) {
    return needsModel(option) ? modelField.trimmed() : text(option, "model");
}

bool isComplete(const Json& option, const QString& urlField, const QString& modelField) {
    if (needsUrl(option) && urlField.trimmed().isEmpty())
        return false;
    return !(needsModel(option) && modelField.trimmed().isEmpty());
}

bool changesModel(const Json& config, const Json& option, const QString& urlField,
                  const QString& modelField) {
    if (text(option, "api") != text(config, "api"))
        return true;
    if (effectiveModel(option, modelField) != text(config, "model"))
        return true;
    // The address matters only for options that need one; for the rest, a difference from the
    // stored address is ignored.
    return needsUrl(option) && urlField.trimmed() != text(config, "url");
}

std::optional<QString> unavailableReason(const std::optional<Json>& config) {
    if (!config || !config->is_object())
        return QStringLiteral("offline");
    // An `error` of null counts as none. The key must be known to exist before it is indexed,
    // because indexing a constant object cannot add it.
    if (config->contains("error") && !(*config)["error"].is_null())
        return text(*config, "error");
    return std::nullopt;
}

} // namespace ks::inline models::EmbeddingOptions
