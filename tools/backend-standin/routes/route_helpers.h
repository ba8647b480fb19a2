#pragma once

#include "backend_standin.h"
#include "shared/json.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace ks::inline standin {

// Small pieces the stand-in's REST route modules share.
namespace standinRoutes {

void replyJson(HttpResponder* responder, int status, const Json& body);
void replyError(HttpResponder* responder, int status, const QString& message);

// Whether the request carries a bearer token; answers 401 when it does not.
bool authorized(const HttpRequest& request, HttpResponder* responder);

// The request body as a JSON object; answers 400 and gives none when it is not one.
std::optional<Json> bodyObject(const HttpRequest& request, HttpResponder* responder);

// A handler that runs only for requests with a bearer token (401 otherwise).
BackendStandin::Handler authed(BackendStandin::Handler handler);
// The same, for requests whose body must be a JSON object (400 otherwise).
using BodyHandler =
    std::function<void(const HttpRequest&, const Json& body, const BackendStandin::Params&, HttpResponder*)>;
BackendStandin::Handler withBody(BodyHandler handler);

// A text member of a JSON object, empty when absent or not a text.
QString textOf(const Json& obj, const char* key);
QStringList textsOf(const Json& obj, const char* key);

// One part of a multipart form.
struct FormPart {
    QString name;
    QString fileName;
    QByteArray contentType;
    QByteArray body;
};
// The parts of a multipart/form-data body, or none when it is not one.
std::optional<std::vector<FormPart>> parseMultipart(const QByteArray& contentType, const QByteArray& body);

} // namespace standinRoutes

} // namespace ks::inline standin
