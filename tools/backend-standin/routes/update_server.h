#pragma once

#include "backend_standin.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <map>
#include <vector>

namespace ks::inline standin {

// The fake update server: the release manifest and archive and the code-intelligence manifest
// and client, signed with the test key under update-keys/. Switches make it misbehave the ways
// the app must survive:
//   wrong-digest      the manifest's digest is not the archive's
//   short-digest      the manifest's digest is 63 characters
//   missing-url       the manifest's "url" is empty
//   tiny-exe          the archive's app/ks_chat.exe is smaller than 1 MiB
//   no-exe            the archive has no app/ks_chat.exe
//   zip-slip          the archive holds an entry "../escaped.txt"
//   unsigned          no signature beside the manifests
//   bad-signature     a signature of other bytes
//   unsigned-exe      the signer fixture does not name the new program
//   other-publisher   the signer fixture names another publisher for it
//   slow              the downloads trickle (about 30 s)
//   server-error      the release manifest answers HTTP 500
//   lsp-wrong-digest  the code-intelligence manifest's digest is not the client's
//   lsp-no-version    the code-intelligence manifest names no version
//   bomb              the archive also holds 64 MiB of zeros, packed to a few kilobytes
struct UpdateServer {
    // One file of an archive the server builds.
    struct ArchiveFile {
        QString name;
        QByteArray bytes;
        int mode = 0644;
    };
    // A zip archive of `files`, stored, or compressed when `deflate`.
    static QByteArray zipOf(const std::vector<ArchiveFile>& files, bool deflate);

    QSet<QString> switches;
    QString version = QStringLiteral("0.7.29");
    QString lspVersion = QStringLiteral("1.4.0");
    // Filler that makes the downloads big enough to watch (none in tests).
    qint64 payloadBytes = 0;
    qint64 lspPaddingBytes = 64 * 1024;
    // Pacing of the downloads: pieces of this size, one per delay (0: all at once).
    qint64 chunkBytes = 256 * 1024;
    int chunkDelayMs = 0;

    static QString publisher() { return QStringLiteral("CN=Kestrova Test Publisher, O=Kestrova"); }
    // The public key the app checks the signatures with (KS_UPDATE_PUBLIC_KEY).
    static QString publicKeyBase64();
    // Ed25519 signature of `bytes` with the test key, as base64 text.
    static QByteArray sign(const QByteArray& bytes);

    bool has(const char* name) const { return switches.contains(QLatin1String(name)); }

    // The release archive as served now, and the digest of its program.
    QByteArray archive();
    QString programDigest();
    QString archiveName() const { return QStringLiteral("Kestrova-%1-win-x64.zip").arg(version); }
    // The signer fixture for the app (KS_SIGNER_FIXTURES): the new program's digest → subject.
    QByteArray signerFixture();
    QByteArray lspClient();

    static UpdateServer& of(BackendStandin& standin) { return standin.store<UpdateServer>(); }

private:
    struct Built {
        QByteArray archive;
        QString programDigest;
    };
    std::map<QString, Built> m_built;
    const Built& build();
};

} // namespace ks::inline standin
