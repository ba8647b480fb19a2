#pragma once

#include "shared/json.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace ks::inline updates {

enum class CoderToolsState { ready, notInstalled, unsupported };

// One report of the code-intelligence install.
struct CoderToolsProgress {
    QString message;
    std::optional<double> fraction; // none: cannot be measured

    bool operator==(const CoderToolsProgress&) const = default;
};

// The code-intelligence client ("agent-lsp.exe"): downloaded on request from the update server
// against its signed manifest, verified by its digest, installed into the application-support
// folder ("lsp") with a marker, and handed to the bridge, which gets its path only while the
// client still has the digest its marker records. The shell makes one and owns it.
class CoderToolsService : public QObject {
    Q_OBJECT
public:
    explicit CoderToolsService(QObject* parent = nullptr);
    ~CoderToolsService() override;

    using ProgressCallback = std::function<void(const CoderToolsProgress&)>;

    // ready when the client and its marker are present and the client still matches the
    // digest the marker records, judged on a worker; while the client's size and modification
    // time are those the marker recorded when it was last verified, it is not read again.
    // Never fails.
    QCoro::Task<CoderToolsState> check();
    // The client's full path when `check` gives ready, otherwise none. The bridge asks it each
    // time it starts.
    QCoro::Task<std::optional<QString>> installedPath();
    // Downloads, verifies and installs the client, reporting each step; true when installed and
    // verified. A manifest whose version is older than the installed client's (the marker's) is
    // refused. The client is written to "agent-lsp.exe.part" as it arrives, at most
    // `kMaxClientBytes`, and takes its name once verified. Never fails.
    QCoro::Task<bool> install(ProgressCallback onProgress);
    // The install folder.
    QCoro::Task<QString> cacheDir();

    // This system's name in the manifest's platform list; none where no client is built.
    static std::optional<QString> platformId();
    static QString manifestUrl();
    QString clientPath() const;
    QString markerPath() const;

    static constexpr int kManifestTimeoutMs = 30'000;
    static constexpr int kDownloadHeadTimeoutMs = 300'000;
    // The client is about 20 MB; a server that sends far more is cut off.
    static constexpr qint64 kMaxClientBytes = qint64(256) << 20;

    // Tests: another platform identifier (an empty text: none).
    void setPlatformIdForTests(std::optional<QString> id) { m_platformOverride = std::move(id); }
    // Tests: a smaller cap on the client's size.
    void setMaxClientBytes(qint64 bytes) { m_maxClientBytes = bytes; }

Q_SIGNALS:
    // The client was installed.
    void installed();

private:
    std::optional<QString> _platformId() const;
    QString _cacheDir() const;
    QNetworkAccessManager* _network();
    // Streams the client into `partial`; true on HTTP 200. Fails past the cap or on a write.
    QCoro::Task<bool> _download(QString url, QString partial, ProgressCallback onProgress);
    // The version the marker of the installed client records, as text; none without one.
    std::optional<QString> installedVersion() const;
    static std::optional<QString> versionText(const Json& version);

    QNetworkAccessManager* m_nam = nullptr;
    std::optional<std::optional<QString>> m_platformOverride;
    qint64 m_maxClientBytes = kMaxClientBytes;
};

} // namespace ks::inline updates
