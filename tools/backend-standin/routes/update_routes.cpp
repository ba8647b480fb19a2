/*
 * Serves a signed app release and a signed code-intelligence client over HTTP, building both in
 * memory from the state in UpdateServer. A manifest route builds the manifest with the digest and
 * URL of its download; the matching .sig route builds the same manifest again and signs those
 * bytes. That works because equal state gives equal bytes: the filler is seeded, the zip
 * timestamps are fixed and archives are cached per state. Switches are read at request time, so
 * changing one between a manifest, its signature and its download can make them disagree.
 */
#include "backend_standin.h"
#include "routes/update_server.h"
#include "shared/json.h"

#include <QCryptographicHash>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <archive.h>
#include <archive_entry.h>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace ks::inline standin {

namespace {
using Params = BackendStandin::Params;

// Deterministic filler that does not compress, so a download has real size to show.
QByteArray filler(qint64 size, quint64 seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    // Xorshift: a state of zero would stay zero, so the `+ 1` gives seed 0 the state 1. From 1 the
    // first two shifts below give 8193 and 8257, and the third leaves the low byte, 0x41, as the
    // first byte of output.
    quint64 state = seed * 0x9E3779B97F4A7C15ull + 1;
    for (qint64 i = 0; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        bytes[i] = char(state & 0xff);
    }
    return bytes;
}

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// Reads the key afresh on each call. A missing or unusable key ends the process through qFatal, so
// callers need not check the result.
KeyPtr signingKey() {
    QFile file(QStringLiteral(KS_STANDIN_UPDATE_KEY));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("update stand-in: cannot read the test signing key");
    const QByteArray pem = file.readAll();
    // BIO_new_mem_buf reads from `pem` without copying it, so `pem` must outlive the BIO; declared
    // first, it is destroyed last.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())),
                                                  &BIO_free);
    KeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
    if (!key)
        qFatal("update stand-in: the test signing key is not a private key");
    return key;
}

QString sha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Sends `bytes` with their length declared, in paced pieces.
void sendPaced(HttpResponder* responder, const QByteArray& bytes, qint64 chunkBytes, int delayMs) {
    // The whole length is declared up front, so the pieces written below must add up to it
    // exactly.
    responder->beginBody(200, {{"Content-Type", "application/octet-stream"}}, bytes.size());
    // A zero chunk size would never move the offset on, so it sends all at once, as a zero delay
    // does.
    if (delayMs <= 0 || chunkBytes <= 0) {
        responder->writeRaw(bytes);
        responder->finishBody();
        return;
    }
    // The responder can be destroyed between two pieces; this pointer then turns null, and a timer
    // that has it as context does not fire.
    QPointer<HttpResponder> target(responder);
    // The function holds a pointer to itself so that each timer can call the next step; clearing
    // it at the end breaks that cycle.
    auto step = std::make_shared<std::function<void(qint64)>>();
    *step = [target, bytes, chunkBytes, delayMs, step](qint64 offset) {
        if (!target)
            return;
        // The body ends one delay after the last piece. 600 KiB in pieces of 256 KiB go out at
        // offsets 0, 256 and 512 KiB, the last with 88 KiB, and the call at 768 KiB finishes.
        // Empty bytes finish on the first call.
        if (offset >= bytes.size()) {
            target->finishBody();
            *step = nullptr;
            // The assignment above destroyed the captures, so nothing after it may use them.
            return;
        }
        target->writeRaw(bytes.mid(offset, chunkBytes));
        QTimer::singleShot(delayMs, target, [step, offset, chunkBytes] {
            if (*step)
                (*step)(offset + chunkBytes);
        });
    };
    (*step)(0);
}

void install(BackendStandin& s) {
    BackendStandin* standin = &s;
    auto pacing = [standin](HttpResponder* r, const QByteArray& bytes) {
        UpdateServer& server = UpdateServer::of(*standin);
        // `slow` overrides the configured pacing: 32 KiB every 200 ms is 160 KiB a second, so 1
        // MiB takes about 6.4 s.
        const int delay = server.has("slow") ? 200 : server.chunkDelayMs;
        const qint64 chunk = server.has("slow") ? 32 * 1024 : server.chunkBytes;
        sendPaced(r, bytes, chunk, delay);
    };

    auto releaseManifest = [standin]() -> QByteArray {
        UpdateServer& server = UpdateServer::of(*standin);
        const QByteArray archive = server.archive();
        QString digest = sha256(archive);
        // The digest is falsified before the manifest is signed, so the signature covers the false
        // value and a client gets past it to the digest check. With both digest switches on, the
        // result is a wrong digest of 63 characters.
        if (server.has("wrong-digest"))
            digest = sha256(archive + "tampered");
        if (server.has("short-digest"))
            digest.chop(1);
        Json manifest = Json::object();
        manifest["version"] = json::toStd(server.version);
        manifest["url"] =
            server.has("missing-url")
                ? std::string()
                : json::toStd(standin->baseUrl() + QStringLiteral("/app/releases/") + server.archiveName());
        manifest["sha256"] = json::toStd(digest);
        manifest["sizeBytes"] = archive.size();
        manifest["published"] = "2026-12-01T09:00:00Z";
        manifest["fileName"] = json::toStd(server.archiveName());
        return json::dumpIndented(manifest);
    };
    auto lspManifest = [standin]() -> QByteArray {
        UpdateServer& server = UpdateServer::of(*standin);
        const QByteArray client = server.lspClient();
        QString digest = sha256(client).toUpper(); // any letter case is allowed
        if (server.has("lsp-wrong-digest"))
            digest = sha256(client + "tampered");
        Json platforms = Json::object();
        // Both platforms carry the same digest, because the download route does not read its
        // {platform} and sends one client to all.
        for (const char* platform : {"win-x64", "linux-x64"}) {
            Json entry = Json::object();
            entry["url"] =
                json::toStd(standin->baseUrl() +
                            QStringLiteral("/app/lsp/%1/agent-lsp.exe").arg(QLatin1String(platform)));
            entry["sha256"] = json::toStd(digest);
            platforms[platform] = entry;
        }
        Json manifest = Json::object();
        manifest["client"] =
            server.has("lsp-no-version")
                ? Json::object({{"platforms", platforms}})
                : Json::object({{"version", json::toStd(server.lspVersion)}, {"platforms", platforms}});
        return json::dumpIndented(manifest);
    };
    auto signatureOf = [standin](const QByteArray& manifest, HttpResponder* r) {
        UpdateServer& server = UpdateServer::of(*standin);
        if (server.has("unsigned")) {
            r->respondText(404, QStringLiteral("not found"));
            return;
        }
        // The extra space gives a well-formed signature that does not verify against the manifest
        // as served.
        const QByteArray signed_ = server.has("bad-signature") ? manifest + " " : manifest;
        r->respond(200, UpdateServer::sign(signed_) + "\n", {{"Content-Type", "text/plain"}});
    };

    // {channel} is not read, so both patterns give the same manifest. `server-error` hits the
    // manifest alone; its .sig still answers.
    for (const QString& pattern : {QStringLiteral("/app/latest/{channel}/app-manifest.json"),
                                   QStringLiteral("/app/latest/app-manifest.json")}) {
        s.route("GET", pattern,
                [standin, releaseManifest](const HttpRequest&, const Params&, HttpResponder* r) {
                    if (UpdateServer::of(*standin).has("server-error")) {
                        r->respondText(500, QStringLiteral("update server unavailable"));
                        return;
                    }
                    r->respondJson(200, releaseManifest());
                });
        s.route("GET", pattern + QStringLiteral(".sig"),
                [releaseManifest, signatureOf](const HttpRequest&, const Params&, HttpResponder* r) {
                    signatureOf(releaseManifest(), r);
                });
    }
    s.route("GET", QStringLiteral("/app/releases/{file}"),
            [standin, pacing](const HttpRequest&, const Params& p, HttpResponder* r) {
                UpdateServer& server = UpdateServer::of(*standin);
                // The name carries the version, so once `version` changes, a URL from an earlier
                // manifest gets 404.
                if (p.at(QStringLiteral("file")) != server.archiveName()) {
                    r->respondText(404, QStringLiteral("no such release"));
                    return;
                }
                pacing(r, server.archive());
            });
    s.route("GET", QStringLiteral("/app/lsp/latest/lsp-manifest.json"),
            [lspManifest](const HttpRequest&, const Params&, HttpResponder* r) {
                r->respondJson(200, lspManifest());
            });
    s.route("GET", QStringLiteral("/app/lsp/latest/lsp-manifest.json.sig"),
            [lspManifest, signatureOf](const HttpRequest&, const Params&, HttpResponder* r) {
                signatureOf(lspManifest(), r);
            });
    s.route("GET", QStringLiteral("/app/lsp/{platform}/agent-lsp.exe"),
            [standin, pacing](const HttpRequest&, const Params&, HttpResponder* r) {
                pacing(r, UpdateServer::of(*standin).lspClient());
            });
}
} // namespace

QString UpdateServer::publicKeyBase64() {
    const KeyPtr key = signingKey();
    unsigned char raw[32];
    // Goes in as the buffer's size and comes back as the bytes written. A raw Ed25519 public key
    // is 32 bytes, 44 characters in base64.
    size_t length = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key.get(), raw, &length) != 1)
        qFatal("update stand-in: no public key");
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(raw), qsizetype(length)).toBase64());
}

QByteArray UpdateServer::sign(const QByteArray& bytes) {
    const KeyPtr key = signingKey();
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // An Ed25519 signature is 64 bytes, 88 characters in base64. The scheme does its own hashing,
    // so the init names no digest and the message is passed whole in one call.
    unsigned char signature[64];
    size_t length = sizeof signature;
    if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), signature, &length,
                       reinterpret_cast<const unsigned char*>(bytes.constData()), size_t(bytes.size())) != 1)
        qFatal("update stand-in: signing failed");
    return QByteArray(reinterpret_cast<const char*>(signature), qsizetype(length)).toBase64();
}

const UpdateServer::Built& UpdateServer::build() {
    // QSet has no fixed order, so the switches are sorted before they form the cache key: `no-exe`
    // and `bomb` with version 0.7.29 and no payload give "bomb|no-exe|0.7.29|0". Any new state
    // that shapes the archive must join the key, or a stale archive would be served.
    QStringList key = switches.values();
    key.sort();
    key << version << QString::number(payloadBytes);
    const QString id = key.join(QLatin1Char('|'));
    if (auto it = m_built.find(id); it != m_built.end())
        return it->second;

    // The program is a small script (so that a relaunch on this system runs something) padded to
    // the size of a real one; what follows its "exit" is never read.
    const QByteArray script = QStringLiteral("#!/bin/sh\n"
                                             "# Kestrova %1 as the fake update server builds it.\n"
                                             "echo \"Kestrova %1 (stand-in build) started from $0\"\n"
                                             "exit 0\n")
                                  .arg(version)
                                  .toUtf8();
    // The filler makes up what the script leaves, so the program is exactly 204,800 or 1,572,864
    // bytes whatever the length of the version.
    const qint64 programSize = has("tiny-exe") ? 200 * 1024 : 1536 * 1024;
    const QByteArray program = script + filler(programSize - script.size(), 7);
    std::vector<ArchiveFile> files;
    if (!has("no-exe"))
        files.push_back({QStringLiteral("app/ks_chat.exe"), program, 0755});
    files.push_back(
        {QStringLiteral("app/README.txt"), QStringLiteral("Kestrova %1\n").arg(version).toUtf8(), 0644});
    if (payloadBytes > 0)
        files.push_back({QStringLiteral("app/data/resources.bin"), filler(payloadBytes, 11), 0644});
    if (has("zip-slip"))
        files.push_back({QStringLiteral("../escaped.txt"), QByteArrayLiteral("outside\n"), 0644});
    if (has("bomb"))
        files.push_back({QStringLiteral("app/data/zeros.bin"), QByteArray(64 << 20, '\0'), 0644});
    // The digest is taken even when `no-exe` keeps the program out of the archive, so
    // programDigest() still has an answer.
    Built built{zipOf(files, has("bomb")), sha256(program)};
    return m_built.emplace(id, std::move(built)).first->second;
}

QByteArray UpdateServer::zipOf(const std::vector<ArchiveFile>& files, bool deflate) {
    QByteArray out;
    // `archive` alone names the member function here.
    ::archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    // Stored entries keep the download about as large as its contents; deflate is what packs the
    // zeros of `bomb`.
    archive_write_set_options(a, deflate ? "zip:compression=deflate" : "zip:compression=store");
    archive_write_open(
        a, &out, nullptr,
        [](::archive*, void* data, const void* buffer, size_t length) -> la_ssize_t {
            static_cast<QByteArray*>(data)->append(static_cast<const char*>(buffer), qsizetype(length));
            return la_ssize_t(length);
        },
        nullptr);
    for (const ArchiveFile& file : files) {
        archive_entry* entry = archive_entry_new();
        const QByteArray name = file.name.toUtf8();
        archive_entry_set_pathname(entry, name.constData());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, file.mode);
        // Must be set before the header is written and match the data that follows.
        archive_entry_set_size(entry, file.bytes.size());
        // A constant time keeps the archive's digest the same from one build to the next.
        archive_entry_set_mtime(entry, 1'767'225'600, 0);
        archive_write_header(a, entry);
        archive_write_data(a, file.bytes.constData(), size_t(file.bytes.size()));
        archive_entry_free(entry);
    }
    // Closing writes the zip's central directory through the callback, so `out` is not complete
    // before this.
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

QByteArray UpdateServer::archive() {
    return build().archive;
}

QString UpdateServer::programDigest() {
    return build().programDigest;
}

QByteArray UpdateServer::signerFixture() {
    // Stays an empty object with `unsigned-exe`. Otherwise the key follows the program as built
    // under the current switches, so `tiny-exe` changes it too.
    Json fixture = Json::object();
    if (!has("unsigned-exe"))
        fixture[json::toStd(programDigest())] =
            json::toStd(has("other-publisher") ? QStringLiteral("CN=Someone Else") : publisher());
    return json::dumpIndented(fixture);
}

QByteArray UpdateServer::lspClient() {
    // Built anew on each call; the fixed seed is what makes a later download match the manifest's
    // digest. Here the padding comes on top of the script, while build() fills up to a fixed
    // total.
    const QByteArray script = QStringLiteral("#!/bin/sh\n"
                                             "# agent-lsp %1 as the fake update server builds it.\n"
                                             "echo \"agent-lsp %1 (stand-in)\"\n"
                                             "exit 0\n")
                                  .arg(lspVersion)
                                  .toUtf8();
    return script + filler(lspPaddingBytes, 13);
}

KS_STANDIN_MODULE(updates, install)

} // namespace ks::inline standin
