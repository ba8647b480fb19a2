/*
 * Reads a provider profile leniently: a value that is not an object gives an empty entry, and
 * missing texts become empty.
 */
#include "settings/llm_profile_entry.h"

LlmProfileEntry LlmProfileEntry::fromJson(const Json& json) {
    LlmProfileEntry e;
    if (!json.is_object())
        return e;
    e.provider = json::optTextForm(json, "provider").value_or(QString());
    // Without a display name the provider key is shown, so this must follow the line that reads
    // it.
    e.displayName = json::optTextForm(json, "displayName").value_or(e.provider);
    e.inferenceUrl = json::optTextForm(json, "inferenceUrl").value_or(QString());
    e.maskedApiKey = json::optTextForm(json, "maskedApiKey");
    if (json.contains("modelsList") && json["modelsList"].is_array()) {
        for (const Json& m : json["modelsList"]) {
            if (!m.is_null())
                e.modelsList.append(json::textForm(m));
        }
    }
    return e;
}
