/*
 * Converts one backend profile object into an entry and writes the shorter form kept in the
 * profile cache. Reading tolerates absent and null keys but throws on a wrong type, so a caller
 * gets a complete entry or an exception. The cache form leaves out the URL and the masked key.
 */
#include "settings_state/llm_profile_entry.h"

#include "shared/errors.h"

namespace ks::inline settings {

namespace {
// A text, or none when absent or null; another type fails the read.
std::optional<QString> optionalText(const Json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        json::throwWrongType(key, "String", *it);
    return json::toQString(it->get<std::string>());
}
} // namespace

LlmProfileEntry LlmProfileEntry::fromJson(const Json& json) {
    if (!json.is_object())
        json::throwWrongType("LlmProfileEntry", "Map", json);
    LlmProfileEntry e;
    e.provider = optionalText(json, "provider").value_or(QString());
    // An absent or null name falls back to the provider key; a name that is present but empty
    // stays empty.
    e.displayName = optionalText(json, "displayName").value_or(e.provider);
    e.inferenceUrl = optionalText(json, "inferenceUrl").value_or(QString());
    e.maskedApiKey = optionalText(json, "maskedApiKey");
    const auto models = json.find("modelsList");
    if (models != json.end() && !models->is_null()) {
        if (!models->is_array())
            json::throwWrongType("modelsList", "List", *models);
        for (const Json& m : *models) {
            // One element of another type, null included, fails the whole entry rather than being
            // skipped.
            if (!m.is_string())
                json::throwWrongType("modelsList", "String", m);
            e.modelsList.append(json::toQString(m.get<std::string>()));
        }
    }
    return e;
}

Json LlmProfileEntry::toCacheJson() const {
    Json item = Json::object();
    item["provider"] = json::toStd(provider);
    item["displayName"] = json::toStd(displayName);
    item["modelsList"] = json::stringList(modelsList);
    return item;
}

} // namespace ks::inline settings
