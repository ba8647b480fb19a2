/*
 * Looks up configuration values by name in a fixed order: an override set inside the process, then
 * the environment variable, then the default compiled in. An empty value counts as unset, so the
 * search moves on to the next source. The settings that govern updates skip the environment unless
 * the build defines KS_DEV_OVERRIDES. Nothing is cached, so a change through setOverride shows at
 * the next read. A build can replace the defaults by defining the macros itself.
 */
#include "config/env.h"

#include <QHash>

namespace ks::inline config {

// Build-time defaults. The real values are supplied with the deployment (see README);
// these placeholders are deliberately unusable so that a misconfigured build fails loudly.
#ifndef KS_DEFAULT_BASE_URL
#define KS_DEFAULT_BASE_URL "https://backend.invalid"
#endif
#ifndef KS_DEFAULT_UPDATE_BASE_URL
#define KS_DEFAULT_UPDATE_BASE_URL "https://updates.invalid"
#endif
// No key: until the deployment supplies its own, every manifest is refused.
#ifndef KS_DEFAULT_UPDATE_PUBLIC_KEY
#define KS_DEFAULT_UPDATE_PUBLIC_KEY ""
#endif
#ifndef KS_DEFAULT_UPDATE_PUBLISHER
#define KS_DEFAULT_UPDATE_PUBLISHER ""
#endif
#ifndef KS_DEFAULT_IDP_AUTH_URL
#define KS_DEFAULT_IDP_AUTH_URL "https://identity.invalid/o/oauth2/v2/auth"
#endif
#ifndef KS_DEFAULT_IDP_TOKEN_URL
#define KS_DEFAULT_IDP_TOKEN_URL "https://identity.invalid/token"
#endif
#ifndef KS_DEFAULT_AUTH_SERVICE_URL
#define KS_DEFAULT_AUTH_SERVICE_URL "https://auth-service.invalid"
#endif
#ifndef KS_DEFAULT_AUTH_TOKEN_URL
#define KS_DEFAULT_AUTH_TOKEN_URL "https://auth-token.invalid"
#endif
#ifndef KS_DEFAULT_CLIENT_ID
#define KS_DEFAULT_CLIENT_ID "placeholder-client-id"
#endif
#ifndef KS_DEFAULT_CLIENT_SECRET
#define KS_DEFAULT_CLIENT_SECRET "placeholder-client-secret"
#endif
#ifndef KS_DEFAULT_API_KEY
#define KS_DEFAULT_API_KEY "placeholder-api-key"
#endif
#ifndef KS_DEFAULT_GEO_URL_1
#define KS_DEFAULT_GEO_URL_1 "https://geo1.invalid"
#endif
#ifndef KS_DEFAULT_GEO_URL_2
#define KS_DEFAULT_GEO_URL_2 "https://geo2.invalid"
#endif
#ifndef KS_DEFAULT_GEO_URL_3
#define KS_DEFAULT_GEO_URL_3 "https://geo3.invalid"
#endif
#ifndef KS_DEFAULT_LOGO_URL
#define KS_DEFAULT_LOGO_URL "https://backend.invalid/static/logo.png"
#endif

namespace {
// A local static is created at first use, so overrides can be set or read even while other static
// objects are being initialised.
QHash<QByteArray, QString>& overrides() {
    static QHash<QByteArray, QString> map;
    return map;
}

#ifdef KS_DEV_OVERRIDES
constexpr bool kDevOverrides = true;
#else
constexpr bool kDevOverrides = false;
#endif

// With environment the variable is read in every build; with buildOnly it is read only when
// kDevOverrides is true.
enum class From { environment, buildOnly };

QString setting(const char* envName, const char* fallback, bool stripSlash = false,
                From from = From::environment) {
    QString value = overrides().value(QByteArray(envName));
    // The override was looked up first, whatever the value of from, so setOverride also reaches
    // the buildOnly settings. Only the environment step is restricted.
    if (value.isEmpty() && (from == From::environment || kDevOverrides))
        value = qEnvironmentVariable(envName);
    if (value.isEmpty())
        value = QString::fromUtf8(fallback);
    // Removes all trailing slashes, also from a default, so callers can append a path that starts
    // with one: "host//" becomes "host".
    if (stripSlash)
        while (value.endsWith(QLatin1Char('/')))
            value.chop(1);
    return value;
}
} // namespace

namespace Env {
QString baseUrl() {
    return setting("KS_BASE_URL", KS_DEFAULT_BASE_URL, true);
}
// The settings that decide which program is installed and where: whoever could set the
// environment of a shipped build could otherwise make it trust another server, key or
// publisher, or write an update into another folder.
QString updateBaseUrl() {
    return setting("KS_UPDATE_BASE_URL", KS_DEFAULT_UPDATE_BASE_URL, true, From::buildOnly);
}
QString updatePublicKey() {
    return setting("KS_UPDATE_PUBLIC_KEY", KS_DEFAULT_UPDATE_PUBLIC_KEY, false, From::buildOnly);
}
QString updatePublisher() {
    return setting("KS_UPDATE_PUBLISHER", KS_DEFAULT_UPDATE_PUBLISHER, false, From::buildOnly);
}
QString signerFixtures() {
    return setting("KS_SIGNER_FIXTURES", "", false, From::buildOnly);
}
QString updateInstallRoot() {
    return setting("KS_UPDATE_INSTALL_ROOT", "", false, From::buildOnly);
}
bool developmentOverrides() {
    return kDevOverrides;
}
QString identityAuthUrl() {
    // Taken exactly as configured, as a full endpoint, so a trailing slash would be kept.
    return setting("KS_IDP_AUTH_URL", KS_DEFAULT_IDP_AUTH_URL);
}
QString identityTokenUrl() {
    return setting("KS_IDP_TOKEN_URL", KS_DEFAULT_IDP_TOKEN_URL);
}
QString authServiceUrl() {
    return setting("KS_AUTH_SERVICE_URL", KS_DEFAULT_AUTH_SERVICE_URL, true);
}
QString authTokenUrl() {
    return setting("KS_AUTH_TOKEN_URL", KS_DEFAULT_AUTH_TOKEN_URL, true);
}
QString clientId() {
    return setting("KS_CLIENT_ID", KS_DEFAULT_CLIENT_ID);
}
QString clientSecret() {
    return setting("KS_CLIENT_SECRET", KS_DEFAULT_CLIENT_SECRET);
}
QString apiKey() {
    return setting("KS_API_KEY", KS_DEFAULT_API_KEY);
}
QString geoServiceUrl(int index) {
    switch (index) {
    case 0:
        return setting("KS_GEO_URL_1", KS_DEFAULT_GEO_URL_1, true);
    case 1:
        return setting("KS_GEO_URL_2", KS_DEFAULT_GEO_URL_2, true);
    // Every index other than 0 and 1 ends here, negative ones included, so an out-of-range index
    // yields the third service and not an error.
    default:
        return setting("KS_GEO_URL_3", KS_DEFAULT_GEO_URL_3, true);
    }
}
QString logoUrl() {
    return setting("KS_LOGO_URL", KS_DEFAULT_LOGO_URL);
}
QString bridgeDevRoot() {
    return setting("KS_BRIDGE_DEV_ROOT", "");
}
bool devFollowLoginRedirect() {
    // Only the exact text "1" switches this on; "true" or "yes" leaves it off.
    return setting("KS_DEV_FOLLOW_LOGIN_REDIRECT", "") == QLatin1String("1");
}

void setOverride(const char* envName, const QString& value) {
    // Storing an empty value would have no effect in setting, so it serves as the way to drop an
    // override and return to the environment or default.
    if (value.isEmpty())
        overrides().remove(QByteArray(envName));
    else
        overrides().insert(QByteArray(envName), value);
}
} // namespace Env

} // namespace ks::inline config
