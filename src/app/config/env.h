#pragma once

#include <QString>

namespace ks::inline config {

// Settings of the deployment. Each has a build-time default (the production values are
// supplied with the deployment) and can be overridden by an environment variable for
// development and tests. The update settings (server, key, publisher, signer fixtures, install
// root) take the environment only in a build with development overrides (KS_DEV_OVERRIDES);
// a release build has only its built-in values. Tests' in-process overrides work in any build.
namespace Env {
// Backend origin without a trailing slash. KS_BASE_URL.
QString baseUrl();
// Update server origin. KS_UPDATE_BASE_URL.
QString updateBaseUrl();
// The Ed25519 public key that update manifests are signed with, as base64 of its 32 bytes.
// KS_UPDATE_PUBLIC_KEY.
QString updatePublicKey();
// The signer subject an installed update must carry; empty: the running program's own signer.
// KS_UPDATE_PUBLISHER.
QString updatePublisher();
// Identity provider: full URLs of the authorization page and of the token endpoint.
// KS_IDP_AUTH_URL, KS_IDP_TOKEN_URL.
QString identityAuthUrl();
QString identityTokenUrl();
// Authentication service: origin of the sign-in endpoint ("/v1/accounts:signInWithIdp" is
// appended) and origin of the token-refresh endpoint ("/v1/token" is appended).
// KS_AUTH_SERVICE_URL, KS_AUTH_TOKEN_URL.
QString authServiceUrl();
QString authTokenUrl();
// Desktop client of the identity provider and API key of the authentication service.
// KS_CLIENT_ID, KS_CLIENT_SECRET, KS_API_KEY.
QString clientId();
QString clientSecret();
QString apiKey();
// IP-geolocation services of the client context, as origins (the client appends each
// service's path). KS_GEO_URL_1, KS_GEO_URL_2, KS_GEO_URL_3.
QString geoServiceUrl(int index);
// Product logo shown by the sign-in screens and the browser result page. KS_LOGO_URL.
QString logoUrl();

// Development only: instead of handing the authorization page to a browser, the app fetches
// it itself and follows its redirect to the loopback callback. Useful against the local
// stand-in on a machine without a browser. KS_DEV_FOLLOW_LOGIN_REDIRECT=1.
bool devFollowLoginRedirect();
// Development only: the source folder of a desktop bridge to run when none ships beside the
// program (its entry point is run with the development toolchain). Empty: none. KS_BRIDGE_DEV_ROOT.
QString bridgeDevRoot();

// Development only, on systems without Authenticode: a JSON file that maps the SHA-256 of a
// program file to its signer's subject, standing in for the signatures. KS_SIGNER_FIXTURES.
QString signerFixtures();
// Development only: the folder updates are installed into, in place of the one derived from
// the running program's path (a build folder has no install layout). KS_UPDATE_INSTALL_ROOT.
QString updateInstallRoot();

// Whether this build takes the update settings from the environment (KS_DEV_OVERRIDES).
bool developmentOverrides();

// Tests override a setting for the rest of the process (an empty value removes the override).
void setOverride(const char* envName, const QString& value);
} // namespace Env

} // namespace ks::inline config
