/*
 * Reduces any JSON value to display text and treats null, an absent member and a non-object alike
 * as nothing, so that the caller's fallback covers all three.
 */
#include "morvik_state/morvik_json.h"

namespace ks::inline morvik {

namespace morvikJson {

std::optional<QString> textForm(const Json& value) {
    if (value.is_null())
        return std::nullopt;
    if (value.is_string())
        return json::toQString(value.get<std::string>());
    if (value.is_boolean())
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    // Numbers, arrays and objects all end here as serialized JSON, so a nested value still gives
    // text.
    return QString::fromUtf8(json::dump(value));
}

std::optional<QString> optText(const Json& obj, const char* key) {
    if (!obj.is_object())
        return std::nullopt;
    const auto it = obj.find(key);
    if (it == obj.end())
        return std::nullopt;
    return textForm(*it);
}

QString text(const Json& obj, const char* key, const QString& fallback) {
    return optText(obj, key).value_or(fallback);
}

} // namespace morvikJson

} // namespace ks::inline morvik
