/*
 * Finds out who signed a program file and decides whether a new program's signer is acceptable.
 * One inspector runs PowerShell and reads two lines of its output, the other looks the file's
 * SHA-256 digest up in a JSON fixture. Both fill a SignerInfo, and signerMismatch compares two of
 * those without reading any file itself.
 */
#include "updates_state/signer_inspector.h"

#include "shared/errors.h"
#include "shared/json.h"
#include "shared/powershell_literal.h"
#include "shared/process_runner.h"
#include "updates_state/file_digest.h"

#include <QFile>

namespace ks::inline updates {

// Writes the status on the first line and the subject on the second, the order inspect relies on.
// Joining to a string turns a missing certificate into a blank line.
QString AuthenticodeSignerInspector::command(const QString& path) {
    return QStringLiteral("$s = Get-AuthenticodeSignature -LiteralPath %1; "
                          "Write-Output ('' + $s.Status); "
                          "Write-Output ('' + $s.SignerCertificate.Subject)")
        .arg(powerShellLiteral(path));
}

QCoro::Task<SignerInfo> AuthenticodeSignerInspector::inspect(QString path) {
    ProcessSpec spec;
    spec.program = QStringLiteral("powershell");
    spec.arguments = {QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"),
                      QStringLiteral("-Command"), command(path)};
    spec.timeoutMs = 60'000;
    const ProcessResult result = co_await m_runner.run(std::move(spec));
    if (result.exitCode != 0)
        throw PlainException(QStringLiteral("could not read the signature of %1 (%2): %3")
                                 .arg(path)
                                 .arg(result.exitCode)
                                 .arg(QString::fromUtf8(result.standardError).trimmed()));
    // value() gives an empty string for a line that is not there, and trimmed() drops the carriage
    // return: "Valid", CR, LF, "CN=A" gives status "Valid" and subject "CN=A".
    const QStringList lines = QString::fromUtf8(result.standardOutput).split(QLatin1Char('\n'));
    SignerInfo info;
    info.status = lines.value(0).trimmed();
    info.subject = lines.value(1).trimmed();
    info.valid = info.isSigned() && info.status == QLatin1String("Valid");
    co_return info;
}

QCoro::Task<SignerInfo> FixtureSignerInspector::inspect(QString path) {
    SignerInfo info;
    info.status = QStringLiteral("NotSigned");
    if (m_fixturePath.isEmpty())
        co_return info;
    QFile fixture(m_fixturePath);
    if (!fixture.open(QIODevice::ReadOnly))
        throw PlainException(QStringLiteral("cannot read the signer fixture %1").arg(m_fixturePath));
    const Json signers = json::parseObject(fixture.readAll());
    const QString digest = co_await FileDigest::sha256(path);
    // A digest that is missing or maps to an empty subject keeps the "NotSigned" set above.
    if (const std::optional<QString> subject = json::optText(signers, json::toStd(digest).c_str());
        subject && !subject->isEmpty()) {
        info.subject = *subject;
        info.status = QStringLiteral("Valid");
        info.valid = true;
    }
    co_return info;
}

QString signerMismatch(const SignerInfo& running, const SignerInfo& fresh, const QString& pinnedPublisher) {
    // A running program whose signature does not hold counts as unsigned here, so its subject is
    // not used.
    const QString runningSubject = running.valid ? running.subject : QString();
    const QString required = pinnedPublisher.isEmpty() ? runningSubject : pinnedPublisher;
    const QString freshName = fresh.isSigned() ? fresh.subject : QStringLiteral("nobody");
    if (fresh.isSigned() && !fresh.valid)
        return QStringLiteral("the downloaded app's signature by \"%1\" is not valid (%2)")
            .arg(fresh.subject, fresh.status);
    if (required.isEmpty())
        return QStringLiteral(
                   "the downloaded app is signed by \"%1\" but this install is not signed and trusts "
                   "no publisher")
            .arg(freshName);
    // An unsigned program has an empty subject and `required` is not empty here, so it is refused
    // too, as signed by "nobody".
    if (fresh.subject != required)
        return QStringLiteral("the downloaded app is signed by \"%1\" but this install is signed by \"%2\"")
            .arg(freshName, required);
    // Matters only with a pin: pinned to B and running a program signed by A, a new one signed by
    // B passes the check above and is refused here.
    if (!runningSubject.isEmpty() && fresh.subject != runningSubject)
        return QStringLiteral("the downloaded app is signed by \"%1\" but this install is signed by \"%2\"")
            .arg(freshName, runningSubject);
    return {};
}

} // namespace ks::inline updates
