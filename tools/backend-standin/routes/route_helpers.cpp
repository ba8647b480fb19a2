#include "routes/route_helpers.h"

#include <QRegularExpression>

namespace ks::inline standin {

namespace standinRoutes {

void replyJson(HttpResponder* responder, int status, const Json& body) {
    responder->respondJson(status, json::dump(body));
}

void replyError(HttpResponder* responder, int status, const QString& message) {
    Json body = Json::object();
    body["error"] = json::toStd(message);
    replyJson(responder, status, body);
}

bool authorized(const HttpRequest& request, HttpResponder* responder) {
    const QByteArray auth = request.header("Authorization");
    // The scheme with its space is 7 characters, so a size above 7 means that at least one
    // character follows. The token's text is not compared with anything: "Bearer x" passes.
    if (auth.startsWith("Bearer ") && auth.size() > 7)
        return true;
    replyError(responder, 401, QStringLiteral("Unauthorized"));
    return false;
}

std::optional<Json> bodyObject(const HttpRequest& request, HttpResponder* responder) {
    // A parse failure becomes a 400 here, so a caller that gets nullopt returns without replying.
    try {
        return json::parseObject(request.body);
    } catch (const std::exception& e) {
        replyError(responder, 400, QStringLiteral("Bad request body: ") + errorText(e));
        return std::nullopt;
    }
}

BackendStandin::Handler authed(BackendStandin::Handler handler) {
    return [handler = std::move(handler)](const HttpRequest& r, const BackendStandin::Params& p,
                                          HttpResponder* out) {
        if (authorized(r, out))
            handler(r, p, out);
    };
}

BackendStandin::Handler withBody(BodyHandler handler) {
    return [handler = std::move(handler)](const HttpRequest& r, const BackendStandin::Params& p,
                                          HttpResponder* out) {
        // The token is checked before the body is parsed, so a request that fails both checks gets
        // 401, not 400.
        if (!authorized(r, out))
            return;
        if (auto body = bodyObject(r, out))
            handler(r, *body, p, out);
    };
}

QString textOf(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string())
        return {};
    return json::toQString(it->get_ref<const std::string&>());
}

QStringList textsOf(const Json& obj, const char* key) {
    QStringList out;
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_array())
        return out;
    // Elements that are not texts are dropped: ["a", 1, "b"] gives a and b.
    for (const Json& e : *it)
        if (e.is_string())
            out << json::toQString(e.get_ref<const std::string&>());
    return out;
}

namespace {
QByteArray dispositionParam(const QByteArray& disposition, const char* name) {
    // The name must follow the start or a semicolon. Without that, a search for name would also
    // match the end of filename="a.txt".
    const QRegularExpression re(QStringLiteral("(?:^|;)\\s*%1=\"([^\"]*)\"").arg(QLatin1String(name)));
    const auto m = re.match(QString::fromUtf8(disposition));
    return m.hasMatch() ? m.captured(1).toUtf8() : QByteArray();
}
} // namespace

std::optional<std::vector<FormPart>> parseMultipart(const QByteArray& contentType, const QByteArray& body) {
    if (!contentType.startsWith("multipart/form-data"))
        return std::nullopt;
    const int at = contentType.indexOf("boundary=");
    if (at < 0)
        return std::nullopt;
    QByteArray boundary = contentType.mid(at + 9).trimmed();
    if (boundary.startsWith('"') && boundary.endsWith('"') && boundary.size() >= 2)
        boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;

    std::vector<FormPart> parts;
    qsizetype pos = body.indexOf(delimiter);
    if (pos < 0)
        return std::nullopt;
    // On each pass pos stands at the start of a delimiter. What follows it decides: two dashes end
    // the form, a line break opens a part, and anything else makes the whole form unreadable.
    while (true) {
        pos += delimiter.size();
        if (body.mid(pos, 2) == "--")
            return parts; // closing delimiter
        if (body.mid(pos, 2) != "\r\n")
            return std::nullopt;
        pos += 2;
        const qsizetype headEnd = body.indexOf("\r\n\r\n", pos);
        if (headEnd < 0)
            return std::nullopt;
        // The line break before a delimiter belongs to the delimiter, not to the part's body.
        const qsizetype next = body.indexOf("\r\n" + delimiter, headEnd + 4);
        if (next < 0)
            return std::nullopt;
        FormPart part;
        for (const QByteArray& line : body.mid(pos, headEnd - pos).split('\n')) {
            const QByteArray l = line.trimmed();
            const int colon = l.indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray name = l.left(colon).trimmed().toLower();
            const QByteArray value = l.mid(colon + 1).trimmed();
            if (name == "content-disposition") {
                part.name = QString::fromUtf8(dispositionParam(value, "name"));
                part.fileName = QString::fromUtf8(dispositionParam(value, "filename"));
            } else if (name == "content-type") {
                part.contentType = value;
            }
        }
        // With headEnd at 60 and next at 75, the body starts at 64 and has 75 - 60 - 4 = 11 bytes.
        // For an empty body next is headEnd + 4, which gives length 0.
        part.body = body.mid(headEnd + 4, next - headEnd - 4);
        parts.push_back(std::move(part));
        pos = next + 2;
    }
}

} // namespace standinRoutes

} // namespace ks::inline standin
