#pragma once

#include "file_share_state/share_path_guard.h"
#include "shared/descriptor_room.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QThreadPool;

namespace ks::inline shared {
struct HttpRequest;
class HttpResponder;
class LocalHttpServer;
} // namespace ks::inline shared

namespace ks::inline file_share {

// Shares one folder of this computer with phones on the same network: a phone opens the
// share's link in its browser and gets a page on which it browses, downloads and uploads
// files. A fresh random token in the link guards every request; each share has its own token
// and port, so the link of a stopped share leads nowhere. The server listens only on the one
// address the user chose, never on every interface.
class LanFileShareServer : public QObject {
    Q_OBJECT
public:
    struct Limits {
        int maxListItems = 5000;
        // One uploaded file, and one upload request (all its files and framing).
        qint64 maxFileBytes = qint64(16) << 30;
        qint64 maxUploadBytes = qint64(32) << 30;
        // An upload that would leave less than this free on the folder's disk is refused.
        qint64 minFreeBytes = qint64(1) << 30;
        // A phone opening a folder of pictures opens many connections at once: each peer has
        // this many requests answered at a time, all peers together the larger number, and
        // requests past them wait instead of being cut. Connections not being answered (still
        // sending their request, or waiting) are held up to this many in all, and of one peer:
        // enough for such a burst, few enough that the share's thread handles them all closing
        // at once within a frame. A flood of idle connections beyond them waits in the system
        // until its connections send, and an address that holds the most gives way to others.
        int maxConnectionsPerPeer = 12;
        int maxConnections = 48;
        int maxQueuedConnections = 256;
        int maxQueuedPerPeer = 256;
    };

    // What the share may hold, within the file descriptors the process has left when it starts:
    // a connection takes one, and so does the file a request being answered reads or writes.
    // The share keeps at most half of what is left, and always leaves `kReservedDescriptors`, so
    // that a flood cannot take what the rest of the application needs (a thread's event loop,
    // a file, a pipe). Caps the limits lower only where they would not fit.
    struct ConnectionCaps {
        int maxConnectionsPerPeer = 0;
        int maxConnections = 0;
        int maxQueuedConnections = 0;
        int maxQueuedPerPeer = 0;
        int maxOpenConnections = 0; // 0: no bound
        // The most descriptors the share holds at once (its connections, their files, its
        // listening socket and the folders its listings read); none without a bound.
        std::optional<int> worstCaseDescriptors() const;
    };
    static constexpr int kReservedDescriptors = 64;
    static ConnectionCaps capsWithin(const Limits& limits, std::optional<DescriptorRoom> room);

    explicit LanFileShareServer(QObject* parent = nullptr);
    ~LanFileShareServer() override;

    // Throws ShareError "Folder does not exist: <path>" unless `folder` is an existing folder.
    static void requireFolder(const QString& folder);
    // Ends any share, then shares `folder` on `address` with a new token and port. Throws
    // ShareError "Folder does not exist: <path>" when it is not a folder, SocketException when
    // the address is not a unicast IPv4 address of this computer's interfaces (never the
    // wildcard or a broadcast address) or cannot be bound.
    void start(const QString& folder, const QString& address);
    // Listens on another address instead, on the same port when it is free there; the token
    // stays. Throws SocketException when the address cannot be bound (the share then stops).
    void moveTo(const QString& address);
    // Ends the share at once, cutting transfers under way. Nothing when not sharing.
    void stop();

    bool isSharing() const;
    // The share link for that address; none while not sharing.
    std::optional<QString> shareUrlFor(const QString& address) const;
    QString root() const { return m_guard.root(); }
    QString address() const { return m_address; }
    int port() const { return m_port; }

    // The connection caps take effect at the next start, the others at once.
    void setLimits(const Limits& limits) { m_limits = limits; }

    // The computer's IPv4 addresses to offer to phones, best first: loopback and link-local
    // ones left out, then 192.168.x, 10.x, 172.16.0.0/12 and the rest, in the system's order
    // within each group. Empty when the interfaces cannot be listed.
    static QStringList resolveLanIps();
    // The ranking of resolveLanIps for a given list.
    static QStringList rankLanIps(const QStringList& addresses);

Q_SIGNALS:
    void sharingChanged(bool sharing);

private:
    void handle(const HttpRequest& request, HttpResponder* responder);
    bool tokenMatches(const QString& given) const;
    void answerPage(HttpResponder* responder);
    void answerList(const HttpRequest& request, HttpResponder* responder);
    void answerDownload(const HttpRequest& request, HttpResponder* responder);
    void answerUpload(const HttpRequest& request, HttpResponder* responder);
    bool listen(const QString& address, quint16 port);
    void startListWorkers();
    void releaseListWorkers();

    Limits m_limits;
    // Listings run here, a few at once, so that slow folders cannot take every worker. Its
    // threads start with the share and end after it.
    std::unique_ptr<QThreadPool> m_listPool;
    QPointer<LocalHttpServer> m_server;
    // Servers of addresses the share moved away from, finishing what they were answering.
    QList<QPointer<LocalHttpServer>> m_retired;
    SharePathGuard m_guard;
    QString m_token;
    QString m_address;
    int m_port = 0;
    QString m_listenError;
};

} // namespace ks::inline file_share
