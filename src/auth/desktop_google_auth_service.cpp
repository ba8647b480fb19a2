/*
 * Signs a user in through the system browser and later renews the tokens. signInWithGoogle starts
 * a local listener, opens the provider's page with a state value and a PKCE challenge, waits for
 * the redirect, trades the code for the provider's ID token, trades that for a session of the
 * authentication service and saves it. Cancelling goes through m_attempt; between its steps the
 * flow checks that this object still lives and the attempt still counts, or ends with Cancelled.
 * refreshIdToken stands apart: it needs only a user with a refresh token and leaves storing the
 * result to its caller.
 */
#include "auth/desktop_google_auth_service.h"

#include "auth/auth_log.h"
#include "auth/desktop_session_store.h"
#include "auth/login_redirect_follower.h"
#include "auth/sign_in_attempt.h"
#include "config/env.h"
#include "shared/clock.h"
#include "shared/http/http_call.h"
#include "shared/http/local_http_server.h"
#include "shared/json.h"
#include "shared/uri.h"
#include "shared/user_notice.h"
#include "theme/app_theme.h"
#include "theme/fixed_colours.h"

#include <QCoro/QCoroSignal>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QRandomGenerator>

namespace ks::inline auth {

namespace {
constexpr qint64 kDefaultExpirySeconds = 3600;
// A request for a token past its expiry waits for the refresh: not longer than this.
constexpr int kRefreshLimitMs = 30'000;

// The count must be a multiple of 4, since the generator fills whole 32-bit words: 16 bytes take 4
// words and 32 take 8, but 18 would leave the last 2 bytes uninitialised.
QByteArray randomBytes(int count) {
    QByteArray bytes(count, Qt::Uninitialized);
    // QRandomGenerator::system() draws from the operating system's secure source.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), count / 4);
    return bytes;
}

QString base64Url(const QByteArray& bytes) {
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The answer's JSON object. A parse failure keeps its own description but never echoes the
// answer's text, which may carry tokens.
Json parseAnswer(const QByteArray& body) {
    try {
        return json::parseObject(body);
    } catch (const FormatException& e) {
        // Everything from the marker on is cut, so "bad value; last read: x" becomes "bad value";
        // a message without the marker passes unchanged.
        QString message = e.message;
        const qsizetype echo = message.indexOf(QStringLiteral("; last read:"));
        if (echo >= 0)
            message.truncate(echo);
        throw FormatException(message);
    }
}

// With no value to return, the failure is reported as a wrong type holding null. There is no
// return after throwWrongType, so that function has to throw.
QString requiredText(const Json& obj, const char* key) {
    if (auto value = json::optText(obj, key))
        return *value;
    json::throwWrongType(key, "String", Json());
}

// A member shown in a failure text; an absent one reads "null".
QString memberText(const Json& obj, const char* key) {
    auto it = obj.find(key);
    return it == obj.end() ? QStringLiteral("null") : json::textForm(*it);
}

// AuthRepository searches this text for markers such as "token_expired" to decide whether a stored
// session is dropped, so the service's wording must reach the exception intact. An "error" that is
// missing or no object reads "null".
QString errorMessage(const Json& answer) {
    auto it = answer.find("error");
    if (it == answer.end() || !it->is_object())
        return QStringLiteral("null");
    return memberText(*it, "message");
}

// Seconds as text or number; anything else, or no value, is the default hour.
qint64 expirySeconds(const Json& obj, const char* key) {
    // The number 3600 and the text " 3600 " both give 3600. Text such as "1h" and a fractional
    // number fall back to the default, while zero or a negative integer passes through as it is.
    auto it = obj.find(key);
    if (it == obj.end())
        return kDefaultExpirySeconds;
    if (it->is_number_integer())
        return it->get<qint64>();
    if (it->is_string()) {
        bool ok = false;
        const qint64 value = json::toQString(it->get<std::string>()).trimmed().toLongLong(&ok);
        return ok ? value : kDefaultExpirySeconds;
    }
    return kDefaultExpirySeconds;
}

HeaderList formHeaders() {
    return {{"Content-Type", "application/x-www-form-urlencoded"}};
}
HeaderList jsonHeaders() {
    return {{"Content-Type", "application/json"}};
}

QString htmlEscape(const QString& text) {
    return text.toHtmlEscaped();
}

// The URL is taken by value because the caller does not await this task, so the coroutine needs
// its own copy. The outcome is only logged and never reaches the sign-in flow.
QCoro::Task<void> followForDevelopment(QUrl url) {
    const LoginRedirectFollower::Page page = co_await LoginRedirectFollower::follow(url);
    if (page.status == 0)
        AuthLog::line(QStringLiteral("signIn: development redirect failed: ") + page.error);
    else
        AuthLog::line(QStringLiteral("signIn: development redirect answered ") +
                      QString::number(page.status));
}
} // namespace

DesktopGoogleAuthService::DesktopGoogleAuthService(QString clientId, QString clientSecret, QString apiKey,
                                                   QString appName, QString logoUrl, QObject* parent)
    : QObject(parent), clientId(std::move(clientId)), clientSecret(std::move(clientSecret)),
      apiKey(std::move(apiKey)), appName(std::move(appName)), logoUrl(std::move(logoUrl)) {}

DesktopGoogleAuthService::~DesktopGoogleAuthService() {
    // A flow still waiting ends as cancelled and frees the port; it finds this object gone.
    if (m_attempt)
        m_attempt->cancel();
}

// 16 random bytes become 32 hex digits, made anew for each sign-in so that a redirect can be
// matched to its attempt.
QString DesktopGoogleAuthService::_randomState() {
    return QString::fromLatin1(randomBytes(16).toHex());
}

// 32 bytes give 43 base64url characters, the shortest verifier that PKCE accepts, so the byte
// count must not go down.
QString DesktopGoogleAuthService::_codeVerifier() {
    return base64Url(randomBytes(32));
}

// The hash runs over the verifier's text, not over the random bytes behind it. The token endpoint
// repeats this on the verifier sent by _exchangeCode, so both sides must hash the same characters.
QString DesktopGoogleAuthService::_codeChallenge(const QString& verifier) {
    return base64Url(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256));
}

// Does nothing when no attempt is there. A token request already sent is not aborted; the check
// after it throws Cancelled once its answer is in.
void DesktopGoogleAuthService::cancel() {
    if (m_attempt)
        m_attempt->cancel();
}

QCoro::Task<AuthUser> DesktopGoogleAuthService::signInWithGoogle() {
    // This object may be deleted during a co_await below. The guarded pointer then reads null, so
    // members may be touched only after testing it.
    QPointer<DesktopGoogleAuthService> self(this);
    const QString state = _randomState();
    const QString verifier = _codeVerifier();

    // The page callback holds the guarded pointer too, because a request can come in when the
    // service is already gone; it then gets a bare 404.
    auto* attempt = new SignInAttempt(state, QString::fromLatin1(kCallbackPath), appName,
                                      [self](HttpResponder* r, const QString& message, bool success) {
                                          if (self)
                                              self->_writeHtml(r, message, success);
                                          else
                                              r->respond(404);
                                      });
    // The attempt outlives this frame only until the event loop runs again.
    std::unique_ptr<SignInAttempt, void (*)(SignInAttempt*)> owned(
        attempt, [](SignInAttempt* a) { a->deleteLater(); });

    QString bindError;
    if (!attempt->listen(m_port, &bindError))
        throw SocketException(bindError);
    // Set only once the port is bound: a failed listen has thrown by now, and the owning pointer
    // has disposed of that attempt.
    m_attempt = attempt;

    // Built after listen, because it names the port that the attempt reports. The same string goes
    // to _exchangeCode, since the provider compares the two.
    const QString redirectUri =
        QStringLiteral("http://localhost:%1").arg(attempt->port()) + QString::fromLatin1(kCallbackPath);
    // Only the challenge goes to the browser; the verifier stays in this frame until the code is
    // exchanged.
    const QueryParams params{
        {QStringLiteral("client_id"), clientId},
        {QStringLiteral("redirect_uri"), redirectUri},
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("scope"), QString::fromLatin1(kScopes)},
        {QStringLiteral("state"), state},
        {QStringLiteral("access_type"), QStringLiteral("offline")},
        {QStringLiteral("prompt"), QStringLiteral("select_account")},
        {QStringLiteral("code_challenge"), _codeChallenge(verifier)},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
    };
    const QString base = Env::identityAuthUrl();
    // A base that already has a query is extended with "&", otherwise "?" starts one. fromEncoded
    // keeps percent escapes in the parameters as they stand.
    const QUrl authUrl =
        QUrl::fromEncoded((base + (base.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) +
                           Uri::formQuery(params))
                              .toUtf8());

    // Stays true on the development path, whose failures are only logged; the wait then ends by
    // the callback, a cancel or the time limit.
    bool opened = true;
    if (Env::devFollowLoginRedirect())
        followForDevelopment(authUrl); // runs on its own; the callback ends the wait
    else
        opened = QDesktopServices::openUrl(authUrl);
    if (!opened) {
        // Cancelling before the throw frees the port at once instead of leaving that to the
        // deferred deletion.
        attempt->cancel();
        throw PlainException(QStringLiteral("Could not open browser for Google Sign-In."));
    }

    const QString code = co_await _waitForCode(attempt);
    // The attempt belongs to this frame, not to the service, so it can be asked even after the
    // service is gone. The test of self still comes first, because the next step runs on it.
    if (!self || attempt->isCancelled())
        throw Cancelled();

    const QString idpIdToken = co_await self->_exchangeCode(code, verifier, redirectUri);
    if (!self || attempt->isCancelled())
        throw Cancelled();

    AuthUser user = co_await self->_signInToAuthService(idpIdToken);
    if (!self || attempt->isCancelled())
        throw Cancelled();

    // A failed save does not undo the sign-in: the exception ends in a log line and a notice, and
    // the user is still returned. The throw for a missing refresh token joins that same path.
    try {
        if (!user.refreshToken) {
            // Nothing of this session can be kept, and an older one left in the store must not
            // come back at the next start in its place.
            co_await DesktopSessionStore::clear();
            throw PlainException(QStringLiteral("the sign-in answer has no refresh token"));
        }
        co_await DesktopSessionStore::save(user.uid, *user.refreshToken, user.email, user.displayName,
                                           user.photoUrl);
        AuthLog::line(QStringLiteral("signIn: session saved for uid=") + user.uid);
    } catch (const std::exception& e) {
        AuthLog::line(QStringLiteral("signIn: WARNING — session save failed: ") + errorText(e));
        // Signed in for this run only: the user learns it now, not at the next start.
        UserNotice::post(QStringLiteral("Your sign-in could not be saved on this computer: you stay signed "
                                        "in until the app closes, then you will need to sign in again."));
    }
    // Tested once more because the store calls above also suspend, and a cancel or a deletion may
    // have come meanwhile.
    if (!self || attempt->isCancelled())
        throw Cancelled();
    co_return user;
}

QCoro::Task<QString> DesktopGoogleAuthService::_waitForCode(SignInAttempt* attempt) {
    attempt->startTimeLimit(kBrowserWaitMs);
    // Waiting for a signal that was already emitted would never end, so an attempt that finished
    // early, for example by a quick redirect or a cancel, skips the wait.
    if (!attempt->isFinished())
        co_await qCoro(attempt, &SignInAttempt::finished);
    switch (attempt->outcome()) {
    case SignInAttempt::Outcome::Code:
        co_return attempt->value();
    case SignInAttempt::Outcome::OAuthError:
        throw PlainException(QStringLiteral("OAuth error: ") + attempt->value());
    case SignInAttempt::Outcome::InvalidResponse:
        throw PlainException(QStringLiteral("State mismatch or missing code."));
    case SignInAttempt::Outcome::TimedOut:
        // The text states the 5 minutes on its own, so a change of kBrowserWaitMs needs a change
        // here too.
        throw TimeoutException(QStringLiteral("Sign-in timed out after 5 minutes."), kBrowserWaitMs);
    // An attempt still pending after the wait has no code to go on with, so it ends like a
    // cancelled one.
    case SignInAttempt::Outcome::Cancelled:
    case SignInAttempt::Outcome::Pending:
        break;
    }
    throw Cancelled();
}

// Created at the first request and shared by the later ones; as a child of this object it is
// deleted with it.
QNetworkAccessManager* DesktopGoogleAuthService::network() {
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    return m_network;
}

// Parameters are taken by value because a coroutine keeps them in its frame, where they outlive
// the suspension whatever the caller does with its own.
QCoro::Task<QString> DesktopGoogleAuthService::_exchangeCode(QString code, QString verifier,
                                                             QString redirectUri) {
    const QueryParams form{
        {QStringLiteral("code"), code},
        {QStringLiteral("client_id"), clientId},
        {QStringLiteral("client_secret"), clientSecret},
        {QStringLiteral("redirect_uri"), redirectUri},
        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
        {QStringLiteral("code_verifier"), verifier},
    };
    const HttpReply reply = co_await HttpCall::send(network(), "POST", QUrl(Env::identityTokenUrl()),
                                                    formHeaders(), Uri::formQuery(form).toUtf8());
    // Parsed before the status is looked at, because the failure text is built from the JSON of an
    // error answer. A body that is not JSON therefore fails in parseAnswer, whatever the status.
    const Json answer = parseAnswer(reply.body);
    if (reply.status != 200)
        throw PlainException(QStringLiteral("Token exchange failed [") + QString::number(reply.status) +
                             QStringLiteral("]: ") + memberText(answer, "error") + QString::fromUtf8(" — ") +
                             memberText(answer, "error_description") +
                             QStringLiteral("\nredirect_uri used: ") + redirectUri);
    co_return requiredText(answer, "id_token");
}

QCoro::Task<AuthUser> DesktopGoogleAuthService::_signInToAuthService(QString idpIdToken) {
    Json body = Json::object();
    // postBody is a form-encoded string inside a JSON body. The ID token goes in without escaping,
    // as a JWT has only base64url characters and dots, which form encoding leaves alone.
    body["postBody"] = json::toStd(QStringLiteral("id_token=") + idpIdToken + QStringLiteral("&providerId=") +
                                   QString::fromLatin1(kProviderId));
    body["requestUri"] = "http://localhost";
    body["returnIdpCredential"] = true;
    body["returnSecureToken"] = true;
    const QUrl url = Uri::build(Env::authServiceUrl(), QString::fromLatin1(kSignInPath),
                                QueryParams{{QStringLiteral("key"), apiKey}});
    const HttpReply reply = co_await HttpCall::send(network(), "POST", url, jsonHeaders(), json::dump(body));
    const Json answer = parseAnswer(reply.body);
    if (reply.status != 200)
        throw PlainException(QStringLiteral("Firebase sign-in failed: ") + errorMessage(answer));
    // Only the uid is required. A missing refresh token is let through here and handled by
    // signInWithGoogle when it saves the session.
    AuthUser user;
    user.uid = requiredText(answer, "localId");
    user.email = json::optText(answer, "email");
    user.displayName = json::optText(answer, "displayName");
    user.photoUrl = json::optText(answer, "photoUrl");
    user.idToken = json::optText(answer, "idToken");
    user.refreshToken = json::optText(answer, "refreshToken");
    // Counted from the arrival of the answer. With 3600 seconds at 12:00:00 the expiry is
    // 13:00:00, and AuthRepository, with its margin of 300 seconds, hands the token out without a
    // refresh until 12:55:00.
    user.expiresAt = Clock::instance().now().addSecs(expirySeconds(answer, "expiresIn"));
    co_return user;
}

// Works on its own copy and returns a changed one, so the caller can still discard the result if
// the session changed while the request ran.
QCoro::Task<AuthUser> DesktopGoogleAuthService::refreshIdToken(AuthUser user) {
    if (!user.refreshToken)
        throw PlainException(QStringLiteral("Token refresh failed: no refresh token"));
    const QUrl url = Uri::build(Env::authTokenUrl(), QString::fromLatin1(kRefreshPath),
                                QueryParams{{QStringLiteral("key"), apiKey}});
    const QueryParams form{{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                           {QStringLiteral("refresh_token"), *user.refreshToken}};
    const HttpReply reply = co_await HttpCall::send(network(), "POST", url, formHeaders(),
                                                    Uri::formQuery(form).toUtf8(), kRefreshLimitMs);
    const Json answer = parseAnswer(reply.body);
    if (reply.status != 200)
        throw PlainException(QStringLiteral("Token refresh failed: ") + errorMessage(answer));
    // This endpoint's names have underscores, unlike "expiresIn" and "idToken" in the sign-in
    // answer, so the two parsers cannot share keys.
    const qint64 expiresIn = expirySeconds(answer, "expires_in");
    const QString idToken = requiredText(answer, "id_token");
    // The answer's refresh token replaces the old one, so it is required: an answer without it
    // fails as a whole rather than yielding a half-updated user.
    const QString refreshToken = requiredText(answer, "refresh_token");
    co_return user.copyWithToken(idToken, refreshToken, Clock::instance().now().addSecs(expiresIn));
}

void DesktopGoogleAuthService::_writeHtml(HttpResponder* response, const QString& message,
                                          bool success) const {
    const QString colour = signInPageMark(success).name();
    // The page looks alike for everyone, whatever theme the app wears: the first theme's light
    // palette.
    const KsPalette& look = AppTheme::superThemes().front().light;
    const QColor shadow = shade(26);
    // CSS takes the colour channels as 0 to 255 but the alpha as a fraction, so an alpha of 26 out
    // of 255 is written as 0.10.
    const QString shadowCss = QStringLiteral("rgba(%1,%2,%3,%4)")
                                  .arg(shadow.red())
                                  .arg(shadow.green())
                                  .arg(shadow.blue())
                                  .arg(QString::number(shadow.alphaF(), 'f', 2));
    // Circle with a check mark, or with a cross; both strokes draw themselves in about 0.5 s.
    const QString mark = success ? QStringLiteral("<path class=\"mark\" d=\"M16 27 l7 7 l14 -15\"/>")
                                 : QStringLiteral("<path class=\"mark\" d=\"M18 18 L34 34 M34 18 L18 34\"/>");
    // The name, the logo address and the message land in markup or in quoted attributes, so each
    // is escaped, double quotes included.
    const QString name = htmlEscape(appName);
    // The dash of 151 just covers the circle's outline, 2 × π × 24 ≈ 150.8: an offset of 151 hides
    // the stroke and moving it to 0 draws it. The percent sign in "height: 100%;" is no place
    // marker, because only one followed by a digit counts.
    QString page = QStringLiteral(R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>%1 — Sign-in</title>
<style>
  html, body { height: 100%; margin: 0; }
  body { display: flex; align-items: center; justify-content: center; background: %6;
         font-family: -apple-system, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif; color: %7; }
  .card { background: %8; border-radius: 16px; box-shadow: 0 8px 32px %9;
          padding: 40px 48px; text-align: center; max-width: 420px; }
  .logo { width: 64px; height: 64px; border-radius: 14px; object-fit: contain; }
  .name { font-size: 22px; font-weight: 600; margin: 12px 0 20px; }
  .icon { width: 52px; height: 52px; }
  .icon circle, .icon path { fill: none; stroke: %2; stroke-width: 3; stroke-linecap: round; stroke-linejoin: round; }
  .icon circle { stroke-dasharray: 151; stroke-dashoffset: 151; animation: draw .35s ease-out forwards; }
  .icon .mark { stroke-dasharray: 50; stroke-dashoffset: 50; animation: draw .2s .3s ease-out forwards; }
  @keyframes draw { to { stroke-dashoffset: 0; } }
  p { font-size: 16px; line-height: 1.5; margin: 16px 0 0; }
</style>
</head>
<body>
<div class="card">
  <img class="logo" src="%3" alt="%1" width="64" height="64">
  <div class="name">%1</div>
  <svg class="icon" viewBox="0 0 52 52"><circle cx="26" cy="26" r="24"/>%4</svg>
  <p>%5</p>
</div>
</body>
</html>
)");
    // A single call fills all nine markers in one pass, so a "%20" in the logo address or a "%1"
    // in the message stays text; chained calls could replace it.
    page = page.arg(name, colour, htmlEscape(logoUrl), mark, htmlEscape(message),
                    KsPalette::color(look.bg).name(), KsPalette::color(look.onBg).name(),
                    KsPalette::color(look.surface).name(), shadowCss);
    // A failed sign-in is answered with 200 as well; the mark and the message tell the outcome.
    response->respond(200, page.toUtf8(), {{"Content-Type", "text/html; charset=utf-8"}});
}

} // namespace ks::inline auth

#include "moc_desktop_google_auth_service.cpp"
