#include "shared/shown_error.h"

#include "shared/errors.h"

namespace ks::inline shared {

const QString& unreadableAnswerText() {
    static const QString text =
        QStringLiteral("The server sent an answer that could not be read. Please try again in a moment.");
    return text;
}

QString shownErrorText(const std::exception& e) {
    // The JSON parser's own words ("[json.exception.parse_error.101] …") mean nothing to a user.
    if (auto* format = dynamic_cast<const FormatException*>(&e);
        format && format->message.startsWith(QLatin1String("[json.exception")))
        return unreadableAnswerText();
    return errorText(e);
}

} // namespace ks::inline shared
