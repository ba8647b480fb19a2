#include "shared/shown_error.h"

#include "shared/errors.h"
#include "shared/json.h"

#include <QRegularExpression>

namespace ks::inline shared {

namespace {

// Longer server messages are cut: a notice is a line or two, not a page.
constexpr int kMessageMax = 300;
// A body of plain text counts as a message only while it is one short line.
constexpr int kPlainLineMax = 200;

QString tidy(QString text) {
    text = text.simplified();
    if (text.size() > kMessageMax)
        text = text.left(kMessageMax - 1).trimmed() + QChar(0x2026);
    return text;
}

// "PROJECT_NOT_FOUND" names a case for programs, not for people.
bool isCodeName(const QString& text) {
    static const QRegularExpression code(QStringLiteral("^[A-Z][A-Z0-9]*(_[A-Z0-9]+)+$"));
    return code.match(text).hasMatch();
}

std::optional<QString> usable(const QString& text) {
    const QString shown = tidy(text);
    if (shown.isEmpty() || isCodeName(shown))
        return std::nullopt;
    return shown;
}

// The message a JSON value gives: a text, the "message" of an object, the "msg" of the first
// entry of a list (a validation failure names its first field).
std::optional<QString> messageOf(const Json& value) {
    if (value.is_string())
        return usable(json::toQString(value.get<std::string>()));
    if (value.is_object()) {
        for (const char* key : {"message", "msg"}) {
            const auto it = value.find(key);
            if (it != value.end() && it->is_string())
                return usable(json::toQString(it->get<std::string>()));
        }
        return std::nullopt;
    }
    if (value.is_array() && !value.empty())
        return messageOf(value.front());
    return std::nullopt;
}

bool looksLikeMarkup(const QString& text) {
    return text.startsWith(QLatin1Char('<')) || text.contains(QLatin1String("<html"), Qt::CaseInsensitive);
}

QString forStatus(int status) {
    switch (status) {
    case 400:
    case 422:
        return QStringLiteral("The server did not accept the request.");
    case 401:
        return QStringLiteral("You are signed out. Please sign in again.");
    case 403:
        return QStringLiteral("You are not allowed to do this.");
    case 404:
        return QStringLiteral("The server could not find it. It may have been deleted.");
    case 408:
    case 504:
        return QStringLiteral("The server took too long to answer. Please try again.");
    case 409:
        return QStringLiteral("It was changed in the meantime. Please reload and try again.");
    case 413:
        return QStringLiteral("It is too large for the server.");
    case 429:
        return QStringLiteral("Too many requests. Please wait a moment and try again.");
    default:
        break;
    }
    if (status >= 500)
        return QStringLiteral("The server ran into a problem. Please try again in a moment.");
    if (status >= 400)
        return QStringLiteral("The server refused the request.");
    return QStringLiteral("The server gave an answer that was not expected.");
}

// The system's own words for a connection that failed ("Connection refused", "Host … not found")
// are plain; none given, the sentence says what happened.
QString noConnection(const QString& detail) {
    const QString why = detail.trimmed();
    return why.isEmpty() ? QStringLiteral("The connection failed. Please check it and try again.") : why;
}

QString noAnswerInTime() {
    return QStringLiteral("No answer came in time. Please try again.");
}

QString somethingWentWrong() {
    return QStringLiteral("Something went wrong. Please try again.");
}

// A refusal the backend's clients put into a plain failure when the answer gave no words of its
// own ("reset failed (HTTP 500)"): said by its status instead. A bare "HTTP 401" of another
// server (a provider's endpoint) is left as it stands: what its status means there is not ours to
// say.
QString withoutStatus(const QString& message) {
    static const QRegularExpression refused(QStringLiteral("^\\S.* failed \\(HTTP (\\d{3})\\)$"));
    const QRegularExpressionMatch m = refused.match(message.trimmed());
    return m.hasMatch() ? forStatus(m.captured(1).toInt()) : message;
}

// A failure with no answer from the server carries its cause's text form (ApiCall::throwing):
// said here by the kind that text form names.
QString forTransportFailure(const QString& cause) {
    if (cause.isEmpty())
        return noConnection(QString());
    if (cause.startsWith(QLatin1String("TimeoutException")))
        return noAnswerInTime();
    const QLatin1String socket("SocketException: ");
    if (cause.startsWith(socket))
        return noConnection(cause.mid(socket.size()));
    if (cause.startsWith(QLatin1String("FormatException: ")) || cause.startsWith(QLatin1String("[json.")))
        return unreadableAnswerText();
    const QLatin1String plain("Exception: ");
    if (cause.startsWith(plain))
        return withoutStatus(cause.mid(plain.size()));
    return somethingWentWrong();
}

// A plain failure's message, which some steps make of another failure's text form
// ("SocketException: Connection refused") or of a refusal ("switch failed (HTTP 500)").
QString plainText(const QString& message) {
    static const QRegularExpression textForm(QStringLiteral("^(?:\\w+Exception\\b|\\[json\\.)"));
    if (textForm.match(message).hasMatch())
        return forTransportFailure(message);
    return withoutStatus(message);
}

} // namespace

const QString& unreadableAnswerText() {
    static const QString text =
        QStringLiteral("The server sent an answer that could not be read. Please try again in a moment.");
    return text;
}

std::optional<QString> serverMessage(const QString& body) {
    const QString text = body.trimmed();
    if (text.isEmpty() || looksLikeMarkup(text))
        return std::nullopt;
    const QChar first = text.front();
    if (first == QLatin1Char('{') || first == QLatin1Char('[') || first == QLatin1Char('"')) {
        Json answer;
        try {
            answer = json::parse(text.toUtf8());
        } catch (const std::exception&) {
            return std::nullopt; // cut off or broken: nothing in it can be trusted to read well
        }
        if (!answer.is_object())
            return answer.is_string() ? messageOf(answer) : std::nullopt;
        for (const char* key : {"detail", "message", "error", "error_description"}) {
            const auto it = answer.find(key);
            if (it == answer.end())
                continue;
            if (std::optional<QString> found = messageOf(*it))
                return found;
        }
        return std::nullopt;
    }
    if (text.contains(QLatin1Char('\n')) || text.size() > kPlainLineMax)
        return std::nullopt;
    return usable(text);
}

QString shownErrorText(const std::exception& e) {
    if (const auto* api = dynamic_cast<const ApiException*>(&e)) {
        if (api->statusCode <= 0)
            return forTransportFailure(api->body.trimmed());
        return serverMessage(api->body).value_or(forStatus(api->statusCode));
    }
    if (const auto* refused = dynamic_cast<const RefusedException*>(&e))
        return refused->message;
    if (const auto* plain = dynamic_cast<const PlainException*>(&e))
        return plainText(plain->message);
    if (const auto* socket = dynamic_cast<const SocketException*>(&e))
        return noConnection(socket->message);
    // A step of the app's own that ran out of time says which ("git did not finish"); a request
    // that got no reply says so in plain words, without the server's address.
    if (const auto* timeout = dynamic_cast<const TimeoutException*>(&e)) {
        const QString what = timeout->message.trimmed();
        return what.isEmpty() || what.startsWith(QLatin1String("No reply from")) ? noAnswerInTime() : what;
    }
    // A reply of the wrong shape, or the JSON parser's own words ("[json.exception…]").
    if (dynamic_cast<const FormatException*>(&e))
        return unreadableAnswerText();
    const QString what = QString::fromUtf8(e.what()).trimmed();
    if (what.startsWith(QLatin1String("[json.")))
        return unreadableAnswerText();
    // The library's own names ("std::bad_alloc") mean nothing to a user.
    if (what.isEmpty() || what.contains(QLatin1String("::")))
        return somethingWentWrong();
    return what;
}

} // namespace ks::inline shared
