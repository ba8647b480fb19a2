#pragma once

#include "shared/json.h"

#include <QString>
#include <optional>

namespace ks::inline morvik {

// The learning agent's records read any JSON value as text: strings as they are, numbers in
// decimal, true/false as words; null gives nothing.
namespace morvikJson {
std::optional<QString> textForm(const Json& value);
// The text form of a member; none when absent or null.
std::optional<QString> optText(const Json& obj, const char* key);
QString text(const Json& obj, const char* key, const QString& fallback);
} // namespace morvikJson

} // namespace ks::inline morvik
