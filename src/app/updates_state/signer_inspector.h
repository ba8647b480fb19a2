#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace ks::inline shared {
class ProcessRunner;
}

namespace ks::inline updates {

// Who signed a program file, as the platform judges its signature.
struct SignerInfo {
    QString subject;    // the signer certificate's subject; empty when the file has no signer
    QString status;     // the platform's verdict: "Valid", "NotSigned", "HashMismatch"…
    bool valid = false; // signed, and the signature holds for the file as it is

    bool isSigned() const { return !subject.isEmpty(); }
};

// Reads the signer of a program file. The updater asks it for the running program and for the
// program it is about to install; tests put their own in its place.
class SignerInspector {
public:
    virtual ~SignerInspector() = default;
    // Fails when the file's signature could not be looked at at all.
    virtual QCoro::Task<SignerInfo> inspect(QString path) = 0;
};

// Authenticode through PowerShell's Get-AuthenticodeSignature. The path travels as a
// single-quoted literal with every quote form doubled.
class AuthenticodeSignerInspector : public SignerInspector {
public:
    explicit AuthenticodeSignerInspector(ProcessRunner& runner) : m_runner(runner) {}
    QCoro::Task<SignerInfo> inspect(QString path) override;

    // The -Command text that reports the status and the subject of `path`'s signature.
    static QString command(const QString& path);

private:
    ProcessRunner& m_runner;
};

// Systems without Authenticode: signers come from a fixture, a JSON object that maps the
// SHA-256 digest of a file (lower-case hex) to its signer's subject, for developing and trying
// the update road. A file the fixture does not name, or any file without a fixture, is unsigned.
class FixtureSignerInspector : public SignerInspector {
public:
    explicit FixtureSignerInspector(QString fixturePath) : m_fixturePath(std::move(fixturePath)) {}
    QCoro::Task<SignerInfo> inspect(QString path) override;

private:
    QString m_fixturePath;
};

// The decision of the install: the new program must carry a valid signature of the publisher
// updates are pinned to (`pinnedPublisher`, else the running program's own signer), and a signed
// running program must have the same signer as the new one. Gives why not, or empty.
QString signerMismatch(const SignerInfo& running, const SignerInfo& fresh, const QString& pinnedPublisher);

} // namespace ks::inline updates
