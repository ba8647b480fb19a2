#pragma once

#include <QString>

#include <optional>

// What the backend agent learns about the client with every chat request.
struct ClientContext {
    std::optional<QString> city;
    std::optional<QString> country;
    std::optional<QString> countryCode;
    std::optional<QString> timezone;
    std::optional<QString> locale;
    std::optional<double> latitude;
    std::optional<double> longitude;
    std::optional<QString> platform;
    std::optional<QString> appVersion;
};
