#include "updates_state/coder_tools_service.h"

#include "config/env.h"
#include "shared/app_paths.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/json.h"
#include "updates_state/file_digest.h"
#include "updates_state/file_writes.h"
#include "updates_state/update_fetch.h"
#include "updates_state/update_signature.h"
#include "updates_state/version_compare.h"

#include <QCoro/QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QSaveFile>
#include <QSysInfo>
#include <QtConcurrent/QtConcurrentRun>

namespace ks::inline updates {

namespace {
constexpr const char* kCoderToolsLog = "[coder-tools]";

// A member that must be an object, or none.
const Json* objectMember(const Json& obj, const char* key) {
    if (!obj.is_object())
        return nullptr;
    auto it = obj.find(key);
    return it != obj.end() && it->is_object() ? &*it : nullptr;
}

// A member that must be a non-empty text, or none.
std::optional<QString> textMember(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string())
        return std::nullopt;
    const QString value = json::toQString(it->get_ref<const std::string&>());
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

void writeOrThrow(QSaveFile& file, const QByteArray& bytes) {
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw PlainException(QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString()));
}
} // namespace

CoderToolsService::CoderToolsService(QObject* parent) : QObject(parent) {}
CoderToolsService::~CoderToolsService() = default;

std::optional<QString> CoderToolsService::platformId() {
#if defined(Q_OS_WIN) && defined(Q_PROCESSOR_X86_64)
    return QStringLiteral("win-x64");
#elif defined(Q_OS_LINUX) && defined(Q_PROCESSOR_X86_64)
    return QStringLiteral("linux-x64");
#else
    return std::nullopt;
#endif
}

std::optional<QString> CoderToolsService::_platformId() const {
    if (m_platformOverride)
        return *m_platformOverride && !(*m_platformOverride)->isEmpty() ? *m_platformOverride : std::nullopt;
    return platformId();
}

QString CoderToolsService::manifestUrl() {
    return Env::updateBaseUrl() + QStringLiteral("/app/lsp/latest/lsp-manifest.json");
}

QString CoderToolsService::_cacheDir() const {
    return QDir(AppPaths::supportDir()).filePath(QStringLiteral("lsp"));
}

QCoro::Task<QString> CoderToolsService::cacheDir() {
    co_return _cacheDir();
}

QString CoderToolsService::clientPath() const {
    return QDir(_cacheDir()).filePath(QStringLiteral("agent-lsp.exe"));
}

QString CoderToolsService::markerPath() const {
    return QDir(_cacheDir()).filePath(QStringLiteral(".installed"));
}

QNetworkAccessManager* CoderToolsService::_network() {
    if (!m_nam)
        m_nam = new QNetworkAccessManager(this);
    return m_nam;
}

namespace {
struct Judged {
    CoderToolsState state = CoderToolsState::notInstalled;
    QString note; // why a present client does not count, for the log
};

// The client's size and modification time, which the marker records once the client was found
// to have its digest: while both are unchanged the digest is taken as verified, so a bridge
// start does not read the whole client again.
constexpr const char* kVerifiedSize = "clientSize";
constexpr const char* kVerifiedModified = "clientModifiedMs";

// Whether the client and its marker are present and the client still has the digest the marker
// records. Runs on a worker (it may read the whole client), so it leaves the logging to its
// caller.
Judged judgeInstall(const QString& client, const QString& marker) {
    try {
        const QFileInfo clientInfo(client);
        if (!QFileInfo(marker).isFile() || !clientInfo.isFile())
            return {};
        // The client is a program the bridge runs: it counts as installed only while it still
        // has the digest it was verified with.
        QFile markerFile(marker);
        if (!markerFile.open(QIODevice::ReadOnly))
            return {CoderToolsState::notInstalled, QStringLiteral("cannot read the install marker")};
        Json record = json::parse(markerFile.readAll());
        markerFile.close();
        const std::optional<QString> expected =
            record.is_object() ? textMember(record, "sha256") : std::nullopt;
        if (!expected)
            return {CoderToolsState::notInstalled, QStringLiteral("the install marker records no digest")};
        const qint64 size = clientInfo.size();
        const qint64 modified = clientInfo.lastModified().toMSecsSinceEpoch();
        const auto recorded = [&record](const char* key) -> std::optional<qint64> {
            const auto it = record.find(key);
            if (it == record.end() || !it->is_number_integer())
                return std::nullopt;
            return it->get<qint64>();
        };
        if (recorded(kVerifiedSize) == size && recorded(kVerifiedModified) == modified)
            return {CoderToolsState::ready, {}};
        QFile clientFile(client);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!clientFile.open(QIODevice::ReadOnly) || !hash.addData(&clientFile))
            return {CoderToolsState::notInstalled, QStringLiteral("cannot read the installed client")};
        const QString digest = QString::fromLatin1(hash.result().toHex());
        if (digest != expected->toLower())
            return {CoderToolsState::notInstalled,
                    QStringLiteral("the installed client no longer matches its digest: expected %1, got %2")
                        .arg(*expected, digest)};
        record[kVerifiedSize] = size;
        record[kVerifiedModified] = modified;
        QSaveFile updated(marker);
        if (!updated.open(QIODevice::WriteOnly) || updated.write(json::dump(record)) < 0 || !updated.commit())
            return {CoderToolsState::ready,
                    QStringLiteral("cannot record the verified client in the install marker: ") +
                        updated.errorString()};
        return {CoderToolsState::ready, {}};
    } catch (const std::exception& e) {
        return {CoderToolsState::notInstalled, QStringLiteral("check failed: ") + errorText(e)};
    }
}

CoderToolsState logged(const Judged& judged) {
    if (!judged.note.isEmpty())
        DebugLog::line(kCoderToolsLog, judged.note);
    return judged.state;
}
} // namespace

QCoro::Task<CoderToolsState> CoderToolsService::check() {
    if (!_platformId())
        co_return CoderToolsState::unsupported;
    QFuture<Judged> judging = QtConcurrent::run(judgeInstall, clientPath(), markerPath());
    const Judged judged = co_await judging;
    co_return logged(judged);
}

QCoro::Task<std::optional<QString>> CoderToolsService::installedPath() {
    // Taken before the wait: the bridge may ask while the service is on its way out.
    const QString client = clientPath();
    auto checking = check();
    const CoderToolsState state = co_await std::move(checking);
    if (state != CoderToolsState::ready)
        co_return std::nullopt;
    co_return client;
}

QCoro::Task<bool> CoderToolsService::_download(QString url, QString partial, ProgressCallback onProgress) {
    QFile file(partial);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw PlainException(QStringLiteral("cannot write %1: %2").arg(partial, file.errorString()));
    qint64 declared = -1;
    qint64 received = 0;
    const qint64 cap = m_maxClientBytes;
    const UpdateFetch::HeadHandler onHead = [&declared](qint64 length) { declared = length; };
    const UpdateFetch::Sink sink = [&](const QByteArray& chunk) {
        if (declared > cap || received + chunk.size() > cap)
            throw PlainException(QStringLiteral("the client is larger than %1 bytes").arg(cap));
        if (file.write(chunk) != chunk.size())
            throw PlainException(QStringLiteral("cannot write %1: %2").arg(partial, file.errorString()));
        received += chunk.size();
        if (declared > 0)
            onProgress({QStringLiteral("Downloading code intelligence"),
                        std::min(1.0, double(received) / double(declared))});
    };
    // The head may take long (a cold mirror); once bytes flow, only a stall ends the download.
    const FetchLimits limits{0, kDownloadHeadTimeoutMs, 60'000, 0};
    const QUrl address(url);
    const FetchResult result = co_await UpdateFetch::get(_network(), address, limits, sink, onHead);
    const bool flushed = file.flush();
    file.close();
    if (!flushed || file.error() != QFileDevice::NoError)
        throw PlainException(QStringLiteral("cannot write %1: %2").arg(partial, file.errorString()));
    co_return result.status == 200;
}

std::optional<QString> CoderToolsService::installedVersion() const {
    // A marker that is missing, damaged or names no version sets no floor: it must not keep the
    // client from being installed again.
    QFile markerFile(markerPath());
    if (!markerFile.open(QIODevice::ReadOnly) || markerFile.size() > 64 * 1024)
        return std::nullopt;
    try {
        const Json record = json::parse(markerFile.readAll());
        if (!record.is_object() || !record.contains("version"))
            return std::nullopt;
        return versionText(record.at("version"));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<QString> CoderToolsService::versionText(const Json& version) {
    if (version.is_string()) {
        const QString text = json::toQString(version.get_ref<const std::string&>()).trimmed();
        return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    }
    if (version.is_number())
        return json::toQString(version.dump());
    return std::nullopt;
}

QCoro::Task<bool> CoderToolsService::install(ProgressCallback onProgress) {
    const std::optional<QString> platform = _platformId();
    if (!platform)
        co_return false;
    QPointer<CoderToolsService> self(this);
    const ProgressCallback report = onProgress ? onProgress : [](const CoderToolsProgress&) {};
    const QString folder = _cacheDir();
    const QString partial = clientPath() + QStringLiteral(".part");
    bool createdFolder = false;
    // Nothing of a failed install stays: no partial client, and no folder it made for one.
    const auto cleanUp = [partial, folder, &createdFolder] {
        QFile::remove(partial);
        if (createdFolder)
            QDir().rmdir(folder);
    };
    try {
        report({QStringLiteral("Checking for the latest version"), std::nullopt});
        const QString url = manifestUrl();
        const QUrl manifestAddress(url);
        const QUrl signatureAddress(UpdateSignature::signatureUrl(url));
        const FetchLimits limits{0, 0, 0, kManifestTimeoutMs};
        const FetchResult manifest = co_await UpdateFetch::get(_network(), manifestAddress, limits);
        if (!self || manifest.status != 200)
            co_return false;
        // The manifest names a program the bridge will run: it counts only with the
        // deployment's signature.
        const QByteArray key = UpdateSignature::configuredPublicKey();
        if (key.isEmpty()) {
            DebugLog::line(kCoderToolsLog, QStringLiteral("no key to verify the manifest with"));
            co_return false;
        }
        const FetchResult signature = co_await UpdateFetch::get(_network(), signatureAddress, limits);
        if (!self)
            co_return false;
        if (signature.status != 200 || !UpdateSignature::verify(manifest.body, signature.body, key)) {
            DebugLog::line(kCoderToolsLog, QStringLiteral("the manifest is not signed by Kestrova"));
            co_return false;
        }
        const Json decoded = json::parse(manifest.body);
        const Json* client = objectMember(decoded, "client");
        const Json* platforms = client ? objectMember(*client, "platforms") : nullptr;
        const Json* entry = platforms ? objectMember(*platforms, json::toStd(*platform).c_str()) : nullptr;
        const std::optional<QString> clientUrl = entry ? textMember(*entry, "url") : std::nullopt;
        const std::optional<QString> expected = entry ? textMember(*entry, "sha256") : std::nullopt;
        if (!clientUrl || !expected)
            co_return false;
        const Json version = client->contains("version") ? client->at("version") : Json(nullptr);
        // A signed manifest of an older client must not replace the one installed.
        if (const std::optional<QString> installed = installedVersion()) {
            const std::optional<QString> offered = versionText(version);
            // A manifest without a version cannot show that it is not older.
            if (!offered || compareVersions(*offered, *installed) < 0) {
                DebugLog::line(kCoderToolsLog,
                               QStringLiteral("refused version %1: older than the installed %2")
                                   .arg(offered.value_or(QStringLiteral("(none)")), *installed));
                co_return false;
            }
        }

        report({QStringLiteral("Downloading code intelligence"), 0.0});
        createdFolder = !QFileInfo::exists(folder);
        if (!QDir().mkpath(folder))
            throw PlainException(QStringLiteral("cannot create %1").arg(folder));
        // Written to disk as it arrives, under a working name: the client takes its own name only
        // once all of it has arrived and matched its digest.
        const bool downloaded = co_await _download(*clientUrl, partial, report);
        if (!self || !downloaded) {
            cleanUp();
            co_return false;
        }

        report({QStringLiteral("Verifying"), std::nullopt});
        const QString digest = co_await FileDigest::sha256(partial);
        if (!self) {
            cleanUp();
            co_return false;
        }
        if (digest != expected->toLower()) {
            DebugLog::line(kCoderToolsLog,
                           QStringLiteral("checksum mismatch: expected %1, got %2").arg(*expected, digest));
            cleanUp();
            co_return false;
        }

        report({QStringLiteral("Installing"), std::nullopt});
        // The bridge runs the client; it must be executable where that is a file's permission.
        QFile::setPermissions(partial,
                              QFile::permissions(partial) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
        FileWrites::replace(partial, clientPath());
        createdFolder = false;
        Json marker = Json::object();
        marker["version"] = version;
        marker["sha256"] = json::toStd(*expected);
        marker["platform"] = json::toStd(*platform);
        QSaveFile markerFile(markerPath());
        if (!markerFile.open(QIODevice::WriteOnly))
            throw PlainException(
                QStringLiteral("cannot write %1: %2").arg(markerPath(), markerFile.errorString()));
        writeOrThrow(markerFile, json::dump(marker));

        report({QStringLiteral("Ready"), std::nullopt});
        if (self)
            Q_EMIT installed();
        co_return true;
    } catch (const std::exception& e) {
        cleanUp();
        DebugLog::line(kCoderToolsLog, QStringLiteral("install failed: ") + errorText(e));
        co_return false;
    }
}

} // namespace ks::inline updates

#include "moc_coder_tools_service.cpp"
