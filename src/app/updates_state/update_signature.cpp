/*
 * Checks a detached Ed25519 signature over the bytes of a message. Key and signature text both
 * pass through one strict base64 decoder that turns a failure into an empty array, so the length
 * checks after it reject bad text as well as wrong sizes.
 */
#include "updates_state/update_signature.h"

#include "config/env.h"

#include <memory>
#include <openssl/evp.h>

namespace ks::inline updates {

namespace UpdateSignature {

namespace {
constexpr int kKeyBytes = 32;
constexpr int kSignatureBytes = 64;

QByteArray strictBase64(const QByteArray& text) {
    // Without the abort option Qt skips illegal characters instead of failing. Trimming comes
    // first because a trailing newline would count as one.
    const auto decoded =
        QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}
} // namespace

QString signatureUrl(const QString& manifestUrl) {
    return manifestUrl + QStringLiteral(".sig");
}

QByteArray configuredPublicKey() {
    const QByteArray key = strictBase64(Env::updatePublicKey().toLatin1());
    return key.size() == kKeyBytes ? key : QByteArray();
}

bool verify(const QByteArray& message, const QByteArray& signatureText, const QByteArray& publicKey) {
    const QByteArray signature = strictBase64(signatureText);
    if (publicKey.size() != kKeyBytes || signature.size() != kSignatureBytes)
        return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(publicKey.constData()), kKeyBytes),
        &EVP_PKEY_free);
    if (!key)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 takes no separate digest, hence the null digest type; OpenSSL then needs the
    // one-shot call below, on the whole message.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Errors can be negative, so just the value 1 counts as valid.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                            size_t(signature.size()),
                            reinterpret_cast<const unsigned char*>(message.constData()),
                            size_t(message.size())) == 1;
}

} // namespace UpdateSignature

} // namespace ks::inline updates
