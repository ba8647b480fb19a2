#pragma once

#include "shared/json.h"

#include <QString>
#include <QStringList>
#include <optional>

// One AI provider profile as the backend returns it.
struct LlmProfileEntry {
    QString provider;
    QString displayName;
    QString inferenceUrl;
    std::optional<QString> maskedApiKey;
    QStringList modelsList;

    static LlmProfileEntry fromJson(const Json& json);
};
