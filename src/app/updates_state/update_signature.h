#pragma once

#include <QByteArray>
#include <QString>

namespace ks::inline updates {

// The update server signs each manifest with Ed25519; the program checks it with the public key
// of the deployment (a build setting). The signature is published beside the manifest, at the
// manifest's address followed by ".sig", as base64 text of its 64 bytes, and covers the
// manifest's bytes exactly as served.
namespace UpdateSignature {

// The address of the signature of the manifest at `manifestUrl`.
QString signatureUrl(const QString& manifestUrl);

// The deployment's public key (32 bytes); empty when the setting holds none or no valid key.
QByteArray configuredPublicKey();

// Whether `signatureText` (base64, surrounding white space allowed) is a valid Ed25519
// signature of `message` under `publicKey`. A malformed signature or key is simply not valid.
bool verify(const QByteArray& message, const QByteArray& signatureText, const QByteArray& publicKey);

} // namespace UpdateSignature

} // namespace ks::inline updates
