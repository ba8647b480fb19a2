#pragma once

#include "shared/errors.h"
#include "shared/json.h"

#include <vector>

namespace json {
// Reads a JSON list of objects strictly: anything but a list, or an element that is not an
// object, fails the whole read as malformed.
template <typename T, typename Reader> std::vector<T> readObjectList(const Json& value, Reader reader) {
    if (!value.is_array())
        throw FormatException(QStringLiteral("expected a JSON list, got ") +
                              QLatin1String(json::typeName(value)));
    std::vector<T> out;
    out.reserve(value.size());
    for (const Json& element : value) {
        if (!element.is_object())
            throw FormatException(QStringLiteral("expected a JSON object in the list, got ") +
                                  QLatin1String(json::typeName(element)));
        out.push_back(reader(element));
    }
    return out;
}
} // namespace json
