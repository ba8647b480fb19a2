/*
 * Turns an exception from a chat request into the message the user reads. Text written by the
 * provider is passed on; for the rest, the error text is searched for known markers and the first
 * match picks the message.
 */
#include "chat/chat_error_text.h"

#include "shared/errors.h"

const QString& ChatErrorText::noProviderHeadline() {
    static const QString headline = QStringLiteral("🔑 No AI provider is set up yet.");
    return headline;
}

// The order of the checks decides the result, since an error text can hold several markers. A
// missing provider is tested before the status codes, so a text with both that marker and 400
// yields the set-up advice.
QString ChatErrorText::friendly(const std::exception& error) {
    if (const auto* api = dynamic_cast<const ApiException*>(&error)) {
        // A blank body falls through to the marker search, so the user does not get a lone warning
        // sign.
        if (api->message == QLatin1String("PROVIDER_ERROR_AUTHORED") && !api->body.trimmed().isEmpty())
            return QStringLiteral("\u26A0\uFE0F ") + api->body.trimmed();
    }
    const QString t = errorText(error);
    auto has = [&t](const char* word) { return t.contains(QLatin1String(word)); };
    if (has("LLM_PROVIDER_NOT_CONFIGURED"))
        return noProviderHeadline() +
               QStringLiteral("\n\nThis app runs on your own LLM provider — "
                              "nothing is sent through "
                              "anyone else's account. Add one (OpenAI, OpenRouter, Groq, Ollama, or any "
                              "OpenAI-compatible endpoint) "
                              "with your API key, then send your message again.");
    if (has("400"))
        return QStringLiteral("\u26A0\uFE0F The server couldn't process this request (400). Please check "
                              "your input and try again.");
    if (has("401") || has("403"))
        return QStringLiteral("\u26A0\uFE0F Authentication error. Please sign in again.");
    if (has("404"))
        return QStringLiteral("\u26A0\uFE0F Agent or session not found (404). Please start a new chat.");
    if (has("500") || has("502") || has("503"))
        return QStringLiteral("\u26A0\uFE0F Server error. Please try again in a moment.");
    if (has("SocketException") || has("Connection refused") || has("Failed host lookup"))
        return QStringLiteral("\u26A0\uFE0F Connection failed. Please check that the service is running.");
    if (has("TimeoutException"))
        return QStringLiteral("\u26A0\uFE0F The request timed out. Please try again.");
    // An unmatched error keeps its own text under the general message, so its detail is not lost.
    return QStringLiteral("\u26A0\uFE0F Something went wrong. Please try again.\n\nDetails: ") + t;
}
