#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace ks::inline settings {

// One provider a user can add: its id (also the profile key of its profile, except for the
// custom row), name, tagline, default inference URL, suggested models, and whether it takes
// an API key.
struct ProviderDef {
    QString id;
    QString name;
    QString tagline;
    QString baseUrl;
    QStringList models;
    bool needsKey = true;
};

// The fixed catalogue in picker order; the last row, "custom", is every look-up's fallback.
const QList<ProviderDef>& providerCatalog();
// The row whose id equals the profile key, else the custom row.
const ProviderDef& providerDefFor(const QString& profileKey);

// The provider kinds the models section tells apart.
enum class LlmProvider { openAi, anthropic, ollama, custom };

// By the key's lower-cased form: "openai", "anthropic", "ollama", "custom"; anything else
// (custom keys with a slug included) is openAi.
LlmProvider llmProviderFromKey(const QString& key);
QString llmProviderLabel(LlmProvider provider);
// The models that are known without asking the provider (Anthropic's); empty otherwise.
QStringList staticModels(LlmProvider provider);

} // namespace ks::inline settings
