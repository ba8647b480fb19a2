#include "services/sandbox_downloads.h"

#include "api/backend_session.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/host_path.h"
#include "shared/http/http_call.h"
#include "shared/http/trust_gate.h"

#include <QCoro/QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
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
    const std::optional<QString> home = HostPath::homeFolder();
    if (!home)
        return {};
    return *home + QStringLiteral("/Downloads");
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
    co_await TrustGate::ready(url);
    HeaderList headers;
    const QByteArray auth = authorizationFor(url, backend);
    if (!auth.isEmpty())
        headers.emplace_back("Authorization", auth);
    // A file of the user's backend goes through their session, so that signing out stops it;
    // any other through a client of its own.
    QNetworkAccessManager own;
    QNetworkAccessManager* nam = !auth.isEmpty() ? backend->network() : &own;
    QNetworkRequest request(url);
    for (const auto& [header, value] : headers)
        request.setRawHeader(header, value);
    request.setTransferTimeout(kTimeoutMs);
    // The token goes to the backend only: a redirect elsewhere must not carry it.
    if (!auth.isEmpty())
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::SameOriginRedirectPolicy);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        nam->get(request), [](QNetworkReply* r) { r->deleteLater(); });

    // The body goes to the file as it arrives: a file of any size is held in memory only a
    // piece at a time. The file is made when the first piece of a 200 answer comes, so a
    // refused download leaves nothing behind.
    std::unique_ptr<QFile> file;
    QString failure;
    qint64 written = 0;
    const auto status = [&reply] {
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    };
    const auto take = [&]() {
        if (!failure.isEmpty() || status() != 200) {
            reply->readAll(); // an error page is not kept either
            return;
        }
        if (!file) {
            if (!QDir().mkpath(folder)) {
                failure = QStringLiteral("cannot create the folder %1").arg(folder);
                reply->abort();
                return;
            }
            // The name is checked and opened in one step: a file that appears meanwhile is
            // not replaced.
            for (int attempt = 0; attempt < 100 && !file; ++attempt) {
                auto next = std::make_unique<QFile>(QDir(folder).filePath(freeName(folder, *base)));
                if (next->open(QIODevice::WriteOnly | QIODevice::NewOnly))
                    file = std::move(next);
                else if (!QFileInfo::exists(next->fileName())) {
                    failure =
                        QStringLiteral("cannot write %1: %2").arg(next->fileName(), next->errorString());
                    reply->abort();
                    return;
                }
            }
            if (!file) {
                failure = QStringLiteral("no free name for %1 in %2").arg(*base, folder);
                reply->abort();
                return;
            }
        }
        const QByteArray piece = reply->readAll();
        if (file->write(piece) != piece.size()) {
            failure = QStringLiteral("cannot write %1: %2").arg(file->fileName(), file->errorString());
            reply->abort();
            return;
        }
        written += piece.size();
    };
    QObject pieces;
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &pieces, take);
    co_await reply.get();
    // The last piece, and the file of an empty body, which no readyRead announces.
    if (reply->error() == QNetworkReply::NoError)
        take();
    QObject::disconnect(reply.get(), nullptr, &pieces, nullptr);

    const auto discard = [&file] {
        if (file) {
            file->close();
            file->remove();
        }
    };
    if (!failure.isEmpty()) {
        discard();
        throw PlainException(failure);
    }
    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!code.isValid() || reply->error() != QNetworkReply::NoError) {
        // A body cut short is not a file: what arrived of it goes.
        discard();
        if (code.isValid() && code.toInt() != 200)
            throw PlainException(QStringLiteral("HTTP %1").arg(code.toInt()));
        if (reply->error() == QNetworkReply::OperationCanceledError ||
            reply->error() == QNetworkReply::TimeoutError)
            throw PlainException(
                TimeoutException(QStringLiteral("No reply from ") + url.host(), kTimeoutMs).toString());
        throw PlainException(SocketException(reply->errorString()).toString());
    }
    if (code.toInt() != 200)
        throw PlainException(QStringLiteral("HTTP %1").arg(code.toInt()));
    if (!file)
        throw PlainException(QStringLiteral("cannot write the file %1").arg(*base));
    file->close();
    DebugLog::line(QStringLiteral("[SandboxFiles] saved %1 (%2 bytes)").arg(file->fileName()).arg(written));
    co_return file->fileName();
}

} // namespace SandboxDownloads

} // namespace ks::inline services
