// The identity provider and the authentication service as the desktop sign-in uses them:
//   GET  /idp/auth                          authorization page; redirects at once (302) to the
//                                           loopback redirect URI with code and state
//   POST /idp/token                         code exchange, PKCE (S256) checked
//   POST /auth/v1/accounts:signInWithIdp    identity provider ID token → session
//   POST /securetoken/v1/token              refresh token → new ID token
//   GET  /static/logo.png                   the product logo of the sign-in screens
#include "backend_standin.h"
#include "routes/identity_standin.h"
#include "shared/json.h"
#include "shared/uri.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QUrl>
#include <QUrlQuery>

namespace ks::inline standin {

namespace KS_STANDIN_UNIT {
namespace {
using Params = BackendStandin::Params;

QString randomHex(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    for (char& c : raw)
        c = char(QRandomGenerator::global()->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

// Form fields of a url-encoded body ("+" is a space).
QString formValue(const QByteArray& body, const QString& key) {
    for (const QByteArray& pair : body.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        QByteArray k = eq < 0 ? pair : pair.left(eq);
        QByteArray v = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        k.replace('+', ' ');
        v.replace('+', ' ');
        if (QString::fromUtf8(QByteArray::fromPercentEncoding(k)) == key)
            return QString::fromUtf8(QByteArray::fromPercentEncoding(v));
    }
    return {};
}

QByteArray oauthError(const char* error, const QString& description) {
    Json body = Json::object();
    body["error"] = error;
    body["error_description"] = json::toStd(description);
    return json::dump(body);
}

// The authentication service's error shape: {"error": {"code", "message", "status"}}.
QByteArray serviceError(int code, const QString& message) {
    Json error = Json::object();
    error["code"] = code;
    error["message"] = json::toStd(message);
    error["status"] = "INVALID_ARGUMENT";
    Json body = Json::object();
    body["error"] = error;
    return json::dump(body);
}

bool isLoopbackRedirect(const QUrl& url) {
    return url.isValid() && url.scheme() == QLatin1String("http") &&
           (url.host() == QLatin1String("localhost") || url.host() == QLatin1String("127.0.0.1") ||
            url.host() == QLatin1String("::1"));
}

// Refresh tokens name their account, so a restarted stand-in still accepts the sessions that
// an earlier one issued (development runs restore the session after a restart).
QString refreshTokenFor(const QString& uid) {
    return QStringLiteral("ksrt.") + uid + QLatin1Char('.') + randomHex(16);
}

std::optional<QString> accountOfRefreshToken(const IdentityStandin& s, const QString& token) {
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() != 3 || parts[0] != QLatin1String("ksrt") || s.revokedRefreshTokens.contains(token))
        return std::nullopt;
    if (parts[1] != s.account.uid)
        return std::nullopt;
    return parts[1];
}

QString issueIdToken(IdentityStandin& s, const QString& uid) {
    const QString token = QStringLiteral("ksid.%1.%2").arg(++s.issued).arg(randomHex(12));
    s.idTokens[token] = uid;
    return token;
}

void authorize(BackendStandin& standin, const HttpRequest& request, HttpResponder* responder) {
    auto& s = standin.store<IdentityStandin>();
    const QUrl redirect(request.queryValue(QStringLiteral("redirect_uri")));
    const QString clientId = request.queryValue(QStringLiteral("client_id"));
    const QString challenge = request.queryValue(QStringLiteral("code_challenge"));
    const bool challengeOk =
        challenge.isEmpty() ||
        request.queryValue(QStringLiteral("code_challenge_method")) == QLatin1String("S256");
    // A bad request is shown, never redirected: only a valid loopback URI gets a code.
    if (!isLoopbackRedirect(redirect) || clientId.isEmpty() || !challengeOk ||
        request.queryValue(QStringLiteral("response_type")) != QLatin1String("code")) {
        responder->respondText(400, QStringLiteral("invalid_request"));
        return;
    }

    QueryParams params;
    if (!s.authorizationError.isEmpty()) {
        params.push_back({QStringLiteral("error"), s.authorizationError});
    } else if (!s.omitCode) {
        const QString code = QStringLiteral("4/") + randomHex(16);
        s.codes[code] = {clientId, redirect.toString(), challenge};
        params.push_back({QStringLiteral("code"), code});
    }
    const QString state = s.forgedState.value_or(request.queryValue(QStringLiteral("state")));
    if (!state.isEmpty())
        params.push_back({QStringLiteral("state"), state});
    params.push_back({QStringLiteral("scope"), QStringLiteral("openid email profile")});
    const QByteArray location =
        (redirect.toString(QUrl::FullyEncoded) + QLatin1Char('?') + Uri::formQuery(params)).toUtf8();
    responder->respond(302, {}, {{"Location", location}});
}

void exchange(BackendStandin& standin, const HttpRequest& request, HttpResponder* responder) {
    auto& s = standin.store<IdentityStandin>();
    const QByteArray& body = request.body;
    if (formValue(body, QStringLiteral("grant_type")) != QLatin1String("authorization_code")) {
        responder->respondJson(400,
                               oauthError("unsupported_grant_type", QStringLiteral("Invalid grant_type")));
        return;
    }
    auto it = s.codes.find(formValue(body, QStringLiteral("code")));
    if (it == s.codes.end()) {
        responder->respondJson(400, oauthError("invalid_grant", QStringLiteral("Malformed auth code.")));
        return;
    }
    const IdentityStandin::PendingCode pending = it->second;
    s.codes.erase(it); // a code is good once
    if (formValue(body, QStringLiteral("client_id")) != pending.clientId ||
        formValue(body, QStringLiteral("client_secret")).isEmpty()) {
        responder->respondJson(401, oauthError("invalid_client", QStringLiteral("Unauthorized")));
        return;
    }
    if (formValue(body, QStringLiteral("redirect_uri")) != pending.redirectUri) {
        responder->respondJson(400, oauthError("redirect_uri_mismatch", QStringLiteral("Bad Request")));
        return;
    }
    if (!pending.challenge.isEmpty()) {
        const QByteArray verifier = formValue(body, QStringLiteral("code_verifier")).toLatin1();
        const QString expected = QString::fromLatin1(
            QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        if (verifier.isEmpty() || expected != pending.challenge) {
            responder->respondJson(400,
                                   oauthError("invalid_grant", QStringLiteral("Invalid code verifier.")));
            return;
        }
    }
    const QString idpToken = QStringLiteral("idp.") + randomHex(16);
    s.idpIdTokens[idpToken] = s.account.uid;
    Json answer = Json::object();
    answer["access_token"] = json::toStd(QStringLiteral("ya29.") + randomHex(16));
    answer["expires_in"] = 3599;
    answer["scope"] = "openid email profile";
    answer["token_type"] = "Bearer";
    answer["id_token"] = json::toStd(idpToken);
    responder->respondJson(200, json::dump(answer));
}

void signInWithIdp(BackendStandin& standin, const HttpRequest& request, HttpResponder* responder) {
    auto& s = standin.store<IdentityStandin>();
    if (request.queryValue(QStringLiteral("key")).isEmpty()) {
        responder->respondJson(
            400, serviceError(400, QStringLiteral("API key not valid. Please pass a valid API key.")));
        return;
    }
    Json body;
    try {
        body = json::parseObject(request.body);
    } catch (const std::exception&) {
        responder->respondJson(400, serviceError(400, QStringLiteral("INVALID_JSON")));
        return;
    }
    const QString postBody = json::text(body, "postBody");
    const QUrlQuery fields(postBody);
    const QString idpToken = fields.queryItemValue(QStringLiteral("id_token"));
    auto it = s.idpIdTokens.find(idpToken);
    if (it == s.idpIdTokens.end() ||
        fields.queryItemValue(QStringLiteral("providerId")) != QLatin1String("google.com") ||
        !json::boolean(body, "returnSecureToken")) {
        responder->respondJson(
            400, serviceError(400, QStringLiteral("INVALID_IDP_RESPONSE : the ID token is not valid")));
        return;
    }
    const QString uid = it->second;
    Json answer = Json::object();
    answer["kind"] = "identitytoolkit#VerifyAssertionResponse";
    answer["providerId"] = "google.com";
    answer["localId"] = json::toStd(uid);
    answer["email"] = json::toStd(s.account.email);
    answer["emailVerified"] = true;
    answer["displayName"] = json::toStd(s.account.displayName);
    if (!s.account.photoUrl.isEmpty())
        answer["photoUrl"] = json::toStd(s.account.photoUrl);
    answer["idToken"] = json::toStd(issueIdToken(s, uid));
    if (!s.omitRefreshToken)
        answer["refreshToken"] = json::toStd(refreshTokenFor(uid));
    answer["expiresIn"] = json::toStd(s.expiresIn);
    responder->respondJson(200, json::dump(answer));
}

void refresh(BackendStandin& standin, const HttpRequest& request, HttpResponder* responder) {
    auto& s = standin.store<IdentityStandin>();
    if (request.queryValue(QStringLiteral("key")).isEmpty()) {
        responder->respondJson(
            400, serviceError(400, QStringLiteral("API key not valid. Please pass a valid API key.")));
        return;
    }
    if (formValue(request.body, QStringLiteral("grant_type")) != QLatin1String("refresh_token")) {
        responder->respondJson(400, serviceError(400, QStringLiteral("INVALID_GRANT_TYPE")));
        return;
    }
    const QString refreshToken = formValue(request.body, QStringLiteral("refresh_token"));
    const std::optional<QString> uid = accountOfRefreshToken(s, refreshToken);
    if (!uid) {
        responder->respondJson(400, serviceError(400, QStringLiteral("INVALID_REFRESH_TOKEN")));
        return;
    }
    Json answer = Json::object();
    answer["expires_in"] = json::toStd(s.expiresIn);
    answer["token_type"] = "Bearer";
    answer["refresh_token"] = json::toStd(refreshToken);
    answer["id_token"] = json::toStd(issueIdToken(s, *uid));
    answer["user_id"] = json::toStd(*uid);
    answer["project_id"] = "kestrova-standin";
    responder->respondJson(200, json::dump(answer));
}

QByteArray logoPng() {
    QImage image(128, 128, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1A, 0x70, 0xAA));
    p.drawRoundedRect(QRectF(4, 4, 120, 120), 28, 28);
    QPainterPath bolt;
    bolt.moveTo(72, 18);
    bolt.lineTo(36, 72);
    bolt.lineTo(62, 72);
    bolt.lineTo(54, 110);
    bolt.lineTo(92, 52);
    bolt.lineTo(66, 52);
    bolt.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(bolt);
    p.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

void install(BackendStandin& s) {
    BackendStandin* standin = &s;
    s.route(
        "GET", QStringLiteral("/idp/auth"),
        [standin](const HttpRequest& r, const Params&, HttpResponder* out) { authorize(*standin, r, out); });
    s.route(
        "POST", QStringLiteral("/idp/token"),
        [standin](const HttpRequest& r, const Params&, HttpResponder* out) { exchange(*standin, r, out); });
    s.route("POST", QStringLiteral("/auth/v1/accounts:signInWithIdp"),
            [standin](const HttpRequest& r, const Params&, HttpResponder* out) {
                signInWithIdp(*standin, r, out);
            });
    s.route(
        "POST", QStringLiteral("/securetoken/v1/token"),
        [standin](const HttpRequest& r, const Params&, HttpResponder* out) { refresh(*standin, r, out); });
    s.route(
        "GET", QStringLiteral("/static/logo.png"), [](const HttpRequest&, const Params&, HttpResponder* out) {
            out->respond(200, logoPng(), {{"Content-Type", "image/png"}, {"Cache-Control", "max-age=3600"}});
        });
}
} // namespace

KS_STANDIN_MODULE(identity, install)
} // namespace KS_STANDIN_UNIT

} // namespace ks::inline standin
