/*
 * Turns the exception that ended a send into the reply text shown for it. The exception's dynamic
 * type picks the branch, and a backend answer is tried in order: text authored by the backend, a
 * missing provider, then a sentence for its status code. What no branch answers falls through to a
 * general sentence with the error's details.
 */
#include "chat_state/chat_error_text.h"

#include "shared/errors.h"
#include "shared/shown_error.h"

namespace ks::inline chat {

namespace {

// Put before every text here except the missing-provider headline; the trailing space is part of
// it.
const QString& chatErrorTextWarning() {
    static const QString sign = QStringLiteral("\u26A0\uFE0F ");
    return sign;
}

// The sentence for a backend answer with this status code, if it has one of its own.
QString forStatus(int status) {
    switch (status) {
    case 400:
        return chatErrorTextWarning() +
               QStringLiteral("The server couldn't process this request (400). Please check your "
                              "input and try again.");
    case 401:
    case 403:
        return chatErrorTextWarning() + QStringLiteral("Authentication error. Please sign in again.");
    case 404:
        return chatErrorTextWarning() +
               QStringLiteral("Agent or session not found (404). Please start a new chat.");
    case 500:
    case 502:
    case 503:
        return chatErrorTextWarning() + QStringLiteral("Server error. Please try again in a moment.");
    // The empty text tells friendly() that this status, 429 for instance, has no sentence of its
    // own.
    default:
        return QString();
    }
}

} // namespace

const QString& ChatErrorText::noProviderHeadline() {
    static const QString headline = QStringLiteral("🔑 No AI provider is set up yet.");
    return headline;
}

QString ChatErrorText::friendly(const std::exception& error) {
    // Chosen by what failed and the status the backend answered, never by digits that happen
    // to stand in a message: a refused connection to port 50032 is no server error.
    if (const auto* api = dynamic_cast<const ApiException*>(&error)) {
        // The body is shown as the backend wrote it, trimmed. A blank body falls through to the
        // checks below.
        if (api->message == QLatin1String("PROVIDER_ERROR_AUTHORED") && !api->body.trimmed().isEmpty())
            return chatErrorTextWarning() + api->body.trimmed();
        // Looked for before the status code, so a 400 or 503 carrying this marker still leads to
        // the setup text. It has to open the message but may stand anywhere in the body.
        const QLatin1String noProvider("LLM_PROVIDER_NOT_CONFIGURED");
        if (api->message.startsWith(noProvider) || api->body.contains(noProvider))
            return noProviderHeadline() +
                   QStringLiteral("\n\nThis app runs on your own LLM provider — nothing is sent through "
                                  "anyone else's account. Add one (OpenAI, OpenRouter, Groq, Ollama, or any "
                                  "OpenAI-compatible endpoint) with your API key, then send your message "
                                  "again.");
        const QString byStatus = forStatus(api->statusCode);
        if (!byStatus.isEmpty())
            return byStatus;
    } else if (dynamic_cast<const SocketException*>(&error)) {
        return chatErrorTextWarning() +
               QStringLiteral("Connection failed. Please check that the service is running.");
    } else if (dynamic_cast<const TimeoutException*>(&error)) {
        return chatErrorTextWarning() + QStringLiteral("The request timed out. Please try again.");
    }
    // Also reached by an ApiException whose status has no sentence, since its branch then ends
    // without returning.
    return chatErrorTextWarning() + QStringLiteral("Something went wrong. Please try again.\n\nDetails: ") +
           shownErrorText(error);
}

} // namespace ks::inline chat
