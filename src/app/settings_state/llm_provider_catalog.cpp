/*
 * Holds the fixed table of known providers and maps profile keys onto it. One lookup returns a
 * full table row and falls back to the custom row; a second, coarser one sorts a key into four
 * provider kinds and falls back to OpenAI. Labels and a fixed model list hang on those kinds, not
 * on the table.
 */
#include "settings_state/llm_provider_catalog.h"

namespace ks::inline settings {

// The table is built on the first call and lives until the program ends, so references to it and
// its rows stay valid. The values of a row are matched by position. The custom row has to stay
// last, because providerDefFor returns the last row for unknown keys.
const QList<ProviderDef>& providerCatalog() {
    static const QList<ProviderDef> rows = {
        {"openai",
         "OpenAI",
         "GPT-4o, o3-mini",
         "https://api.openai.com/v1",
         {"gpt-4o", "gpt-4o-mini", "o3-mini", "gpt-4-turbo", "gpt-3.5-turbo"},
         true},
        {"anthropic",
         "Anthropic",
         "Claude 4, Sonnet, Haiku",
         "https://api.anthropic.com/v1",
         {"claude-opus-4-8", "claude-sonnet-4-6", "claude-haiku-4-5-20251001"},
         true},
        {"openrouter",
         "OpenRouter",
         "100+ models, one key",
         "https://openrouter.ai/api/v1",
         {"openai/gpt-4o", "anthropic/claude-sonnet-4-6", "google/gemini-2.0-flash",
          "meta-llama/llama-3.3-70b-instruct", "deepseek/deepseek-r1", "mistralai/mistral-large"},
         true},
        {"groq",
         "Groq",
         "Ultra-fast inference",
         "https://api.groq.com/openai/v1",
         {"llama-3.3-70b-versatile", "llama-3.1-8b-instant"},
         true},
        {"gemini",
         "Google Gemini",
         "Gemini 2.0, 2.5 Pro",
         "https://generativelanguage.googleapis.com/v1beta/openai/",
         {"gemini-2.0-flash", "gemini-2.5-pro", "gemini-2.0-flash-thinking-exp-01-21"},
         true},
        {"mistral",
         "Mistral AI",
         "European AI, open models",
         "https://api.mistral.ai/v1",
         {"mistral-large-latest", "mistral-small-latest", "codestral-latest"},
         true},
        {"deepseek",
         "DeepSeek",
         "Strong reasoning, low cost",
         "https://api.deepseek.com/v1",
         {"deepseek-chat", "deepseek-reasoner"},
         true},
        {"together",
         "Together AI",
         "Open-source models",
         "https://api.together.xyz/v1",
         {"meta-llama/Meta-Llama-3.1-70B-Instruct-Turbo", "Qwen/Qwen2.5-72B-Instruct-Turbo"},
         true},
        {"perplexity",
         "Perplexity",
         "Web-connected AI",
         "https://api.perplexity.ai",
         {"llama-3.1-sonar-large-128k-online", "sonar-reasoning-pro"},
         true},
        {"ollama",
         "Ollama",
         "Local models, no key needed",
         "http://localhost:11434/v1",
         {"llama3.2", "gemma3:12b", "qwen2.5", "phi4-mini", "deepseek-r1:8b"},
         false},
        {"custom", "Custom / vLLM", "Self-hosted endpoint", "", {}, true},
    };
    return rows;
}

// Compares exactly, including case. A generated key such as "custom-lab" equals no row id and so
// gets the custom row.
const ProviderDef& providerDefFor(const QString& profileKey) {
    for (const ProviderDef& row : providerCatalog()) {
        if (row.id == profileKey)
            return row;
    }
    return providerCatalog().last();
}

// Ignores case, unlike providerDefFor, and knows three keys by name. Any other key, "groq" for
// instance, gives openAi.
LlmProvider llmProviderFromKey(const QString& key) {
    const QString k = key.toLower();
    if (k == QLatin1String("anthropic"))
        return LlmProvider::anthropic;
    if (k == QLatin1String("ollama"))
        return LlmProvider::ollama;
    if (k == QLatin1String("custom"))
        return LlmProvider::custom;
    return LlmProvider::openAi;
}

QString llmProviderLabel(LlmProvider provider) {
    switch (provider) {
    case LlmProvider::anthropic:
        return QStringLiteral("Anthropic");
    case LlmProvider::ollama:
        return QStringLiteral("Ollama (local)");
    case LlmProvider::custom:
        return QStringLiteral("Custom / vLLM");
    // Leaves the switch for the shared return below, which also gives a value outside the
    // enumeration a label.
    case LlmProvider::openAi:
        break;
    }
    return QStringLiteral("OpenAI");
}

// Only Anthropic has a fixed list here, with the same three models as its catalogue row, so a
// change to one list concerns the other too. An empty list is the answer for the other kinds.
QStringList staticModels(LlmProvider provider) {
    if (provider == LlmProvider::anthropic)
        return {"claude-opus-4-8", "claude-sonnet-4-6", "claude-haiku-4-5-20251001"};
    return {};
}

} // namespace ks::inline settings
