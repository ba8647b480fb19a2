#pragma once

#include <QByteArray>
#include <QString>

namespace ks::inline file_share {

// The page a phone gets from the share's link: browse, search, sort, download and upload in
// the phone's own browser. The share's token is written into it so that its requests carry it.
namespace SharePage {
// The page with its style and script marked by `nonce`, the only ones its policy lets run.
QByteArray html(const QString& token, const QByteArray& nonce);
// The Content-Security-Policy that goes with the page: its own script and style, requests to
// its own server only, and nothing that could carry the link (with its token) elsewhere.
QByteArray contentSecurityPolicy(const QByteArray& nonce);
// A fresh value for each answer of the page, from the system's secure random source.
QByteArray newNonce();
} // namespace SharePage

} // namespace ks::inline file_share
