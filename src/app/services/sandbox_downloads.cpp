#include "services/sandbox_downloads.h"

#include "api/backend_session.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/http/http_call.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QRegularExpression>

namespace ks::inline services {

namespace {

std::function<QString()>& configuredSource() {
    static std::function<QString()> source;
    return source;
}

bool isDeviceName(const QString& name) {
    // Windows reserves these names with any extension ("nul.txt" is the device too).
    static const QRegularExpression device(QStringLiteral("^(con|prn|aux|nul|com[0-9]|lpt[0-9])(\\..*)?$"),
                                           QRegularExpression::CaseInsensitiveOption);
    return device.match(name).hasMatch();
}

bool sameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(a.scheme() == QLatin1String("https") ? 443 : 80) ==
               b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

} // namespace

namespace SandboxDownloads {

std::optional<QString> safeFileName(const QString& name) {
    QString decoded = QUrl::fromPercentEncoding(name.toUtf8());
    const qsizetype cut = qMax(decoded.lastIndexOf(QLatin1Char('/')), decoded.lastIndexOf(QLatin1Char('\\')));
    QString base = decoded.mid(cut + 1).trimmed();
    if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String("..") ||
        base.contains(QLatin1Char(':')) || isDeviceName(base))
        return std::nullopt;
    // Windows drops a trailing dot, so "report.pdf.exe." would be saved as a program.
    if (base.endsWith(QLatin1Char('.')))
        return std::nullopt;
    for (const QChar c : base) {
        const char16_t u = c.unicode();
        // C0 and C1 controls (U+0085 is a line break to some readers), and the direction
        // marks that make "gpj.exe" read as "exe.jpg" in a file manager.
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0x061c || u == 0x200e || u == 0x200f ||
            (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069) || u == 0x2028 || u == 0x2029)
            return std::nullopt;
    }
    return base;
}

QString freeName(const QString& folder, const QString& name) {
    const QDir dir(folder);
    if (!QFileInfo::exists(dir.filePath(name)))
        return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot starts a hidden name, not an extension.
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    for (int n = 1;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(ext);
        if (!QFileInfo::exists(dir.filePath(candidate)))
            return candidate;
    }
}

void setConfiguredFolderSource(std::function<QString()> source) {
    configuredSource() = std::move(source);
}

QString folder() {
    if (configuredSource()) {
        const QString chosen = configuredSource()();
        if (!chosen.isEmpty())
            return chosen;
    }
    QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty())
        home = qEnvironmentVariable("USERPROFILE");
    if (home.isEmpty())
        return {};
    return home + QStringLiteral("/Downloads");
}

QByteArray authorizationFor(const QUrl& url, const BackendSession* session) {
    if (!session)
        return {};
    const QUrl backend(session->baseUrl());
    if (!backend.isValid() || backend.host().isEmpty() || !sameOrigin(url, backend))
        return {};
    const std::optional<QString> token = session->token();
    if (!token || token->isEmpty())
        return {};
    return "Bearer " + token->toUtf8();
}

QCoro::Task<QString> download(QPointer<BackendSession> backend, QUrl url, QString folder, QString name) {
    const std::optional<QString> base = safeFileName(name);
    if (!base)
        throw PlainException(QStringLiteral("the file name \"%1\" cannot be saved").arg(name));
    if (folder.isEmpty())
        throw PlainException(QStringLiteral("no download folder is known"));
    HeaderList headers;
    const QByteArray auth = authorizationFor(url, backend);
    if (!auth.isEmpty())
        headers.emplace_back("Authorization", auth);
    // A file of the user's backend goes through their session, so that signing out stops it;
    // any other through a client of its own.
    QNetworkAccessManager own;
    QNetworkAccessManager* nam = !auth.isEmpty() ? backend->network() : &own;
    HttpReply reply;
    try {
        reply = co_await HttpCall::send(nam, "GET", url, headers, QByteArray(), kTimeoutMs);
    } catch (const KsError& e) {
        throw PlainException(e.toString());
    }
    if (reply.status != 200)
        throw PlainException(QStringLiteral("HTTP %1").arg(reply.status));
    if (!QDir().mkpath(folder))
        throw PlainException(QStringLiteral("cannot create the folder %1").arg(folder));
    // The name is checked and opened in one step: a file that appears meanwhile is not replaced.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString path = QDir(folder).filePath(freeName(folder, *base));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (QFileInfo::exists(path))
                continue;
            throw PlainException(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
        }
        if (file.write(reply.body) != reply.body.size()) {
            const QString why = file.errorString();
            file.remove();
            throw PlainException(QStringLiteral("cannot write %1: %2").arg(path, why));
        }
        file.close();
        DebugLog::line(QStringLiteral("[SandboxFiles] saved %1 (%2 bytes)").arg(path).arg(reply.body.size()));
        co_return path;
    }
    throw PlainException(QStringLiteral("no free name for %1 in %2").arg(*base, folder));
}

} // namespace SandboxDownloads

} // namespace ks::inline services
