#include "file_share_state/lan_file_share_server.h"

#include "file_share_state/share_error.h"
#include "file_share_state/share_listing.h"
#include "file_share_state/share_page.h"
#include "file_share_state/share_upload.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/http/local_http_server.h"
#include "shared/http/multipart_reader.h"
#include "shared/json.h"
#include "shared/mime_table.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QThreadPool>
#include <QUrl>
#include <thread>

namespace ks::inline file_share {

namespace {
constexpr const char* kLog = "[LanFileShare]";

// Folders listed at once, each on a worker of its own.
constexpr int kListWorkers = 2;
// What the share holds besides its connections and their files: the listening socket and the
// folder each listing reads.
constexpr int kOwnDescriptors = 1 + kListWorkers;
// With almost no descriptors left, the share still takes this many connections rather than none.
constexpr int kFewestOpenConnections = 4;
// How long starting the listing workers may hold the share's start.
constexpr int kWorkerStartMs = 5'000;

// A version-4 UUID in its usual text form from the system's secure random source.
QString newToken() {
    quint8 bytes[16];
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes), 4);
    bytes[6] = quint8((bytes[6] & 0x0f) | 0x40);
    bytes[8] = quint8((bytes[8] & 0x3f) | 0x80);
    const QByteArray hex = QByteArray(reinterpret_cast<const char*>(bytes), 16).toHex();
    return QString::fromLatin1(hex.left(8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-' +
                               hex.mid(16, 4) + '-' + hex.mid(20));
}

void answerText(HttpResponder* responder, int status, const QString& text) {
    responder->respondText(status, text);
}

// The name as a quoted header parameter: quotes, line breaks and backslashes cannot end or
// escape it; a name beyond plain ASCII also goes as UTF-8 in "filename*".
QByteArray contentDisposition(const QString& name) {
    QString plain;
    bool ascii = true;
    for (QChar c : name) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            continue;
        if (c.unicode() < 0x20 || c.unicode() >= 0x7f || c == QLatin1Char('\\')) {
            ascii = false;
            plain += QLatin1Char('_');
            continue;
        }
        plain += c;
    }
    QByteArray value = "attachment; filename=\"" + plain.toLatin1() + '"';
    if (!ascii)
        value += "; filename*=UTF-8''" + QUrl::toPercentEncoding(name);
    return value;
}

int rankOf(const QString& address) {
    if (address.startsWith(QLatin1String("192.168.")))
        return 0;
    if (address.startsWith(QLatin1String("10.")))
        return 1;
    // Only 172.16.0.0 to 172.31.255.255 are private; the rest of 172.x is public.
    const QHostAddress host(address);
    if (host.protocol() == QAbstractSocket::IPv4Protocol &&
        host.isInSubnet(QHostAddress(QStringLiteral("172.16.0.0")), 12))
        return 2;
    return 3;
}

// Only an address that names one interface of this computer: the wildcard would share on
// every network at once, and broadcast or multicast addresses name no single host.
bool isLocalUnicast(const QHostAddress& host) {
    const quint32 ip = host.toIPv4Address();
    if (host == QHostAddress(QHostAddress::AnyIPv4) || host.isBroadcast() || host.isMulticast() ||
        (ip >> 24) == 0)
        return false;
    // The system answers for all of 127.0.0.0/8 on its loopback interface.
    if (host.isLoopback())
        return true;
    const QList<QHostAddress> own = QNetworkInterface::allAddresses();
    return std::any_of(own.cbegin(), own.cend(), [&](const QHostAddress& a) { return a.isEqual(host); });
}

// Every answer: the link carries the token, so no page may pass it on as a referrer, keep it in
// a cache or be read as another type than it says.
const HttpResponder::Headers kAnswerHeaders = {
    {"Referrer-Policy", "no-referrer"},
    {"Cache-Control", "no-store"},
    {"X-Content-Type-Options", "nosniff"},
    {"Content-Security-Policy", "default-src 'none'; frame-ancestors 'none'; sandbox"},
};
} // namespace

LanFileShareServer::LanFileShareServer(QObject* parent) : QObject(parent) {}

LanFileShareServer::~LanFileShareServer() {
    stop();
}

bool LanFileShareServer::isSharing() const {
    return m_server && m_server->isListening();
}

std::optional<QString> LanFileShareServer::shareUrlFor(const QString& address) const {
    if (!isSharing() || m_token.isEmpty())
        return std::nullopt;
    return QStringLiteral("http://%1:%2/?t=%3").arg(address).arg(m_port).arg(m_token);
}

void LanFileShareServer::requireFolder(const QString& folder) {
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        throw ShareError(QStringLiteral("Folder does not exist: ") + folder);
}

void LanFileShareServer::start(const QString& folder, const QString& address) {
    stop();
    requireFolder(folder);
    m_guard = SharePathGuard(QFileInfo(folder).canonicalFilePath());
    m_token = newToken();
    // Before any peer can hold a descriptor, and before the room left is measured.
    startListWorkers();
    if (!listen(address, 0)) {
        const QString error = m_listenError;
        DebugLog::line(kLog, QStringLiteral("listen error: ") + error);
        delete m_server;
        releaseListWorkers();
        m_guard = SharePathGuard();
        m_token.clear();
        m_port = 0;
        throw SocketException(error);
    }
    DebugLog::line(kLog, QStringLiteral("sharing \"%1\" on :%2").arg(m_guard.root()).arg(m_port));
    Q_EMIT sharingChanged(true);
}

std::optional<int> LanFileShareServer::ConnectionCaps::worstCaseDescriptors() const {
    if (maxOpenConnections <= 0)
        return std::nullopt;
    return maxOpenConnections + maxConnections + kOwnDescriptors;
}

LanFileShareServer::ConnectionCaps LanFileShareServer::capsWithin(const Limits& limits,
                                                                  std::optional<DescriptorRoom> room) {
    ConnectionCaps caps;
    caps.maxConnectionsPerPeer = limits.maxConnectionsPerPeer;
    caps.maxConnections = limits.maxConnections;
    caps.maxQueuedConnections = limits.maxQueuedConnections;
    caps.maxQueuedPerPeer = limits.maxQueuedPerPeer;
    if (!room)
        return caps;
    const qint64 left = room->left();
    const qint64 budget = std::min(left / 2, left - kReservedDescriptors) - kOwnDescriptors;
    // A place holds a connection and a file; the connections that wait or are still sending
    // hold one each, and there are many more of them than places.
    caps.maxConnections = int(std::clamp<qint64>(budget / 4, 1, std::max(1, limits.maxConnections)));
    caps.maxOpenConnections = int(std::max<qint64>(budget - caps.maxConnections, kFewestOpenConnections));
    caps.maxConnectionsPerPeer = std::min(limits.maxConnectionsPerPeer, caps.maxConnections);
    if (limits.maxQueuedConnections > 0) {
        caps.maxQueuedConnections =
            std::min(limits.maxQueuedConnections, std::max(1, caps.maxOpenConnections - caps.maxConnections));
        caps.maxQueuedPerPeer = std::min(limits.maxQueuedPerPeer, caps.maxQueuedConnections);
    }
    return caps;
}

void LanFileShareServer::startListWorkers() {
    // A thread that starts later would need a descriptor for its event loop, and where a flood
    // holds every one the system ends the whole process. So the workers start now, each held
    // until both run, and stay for as long as the share.
    m_listPool = std::make_unique<QThreadPool>();
    m_listPool->setMaxThreadCount(kListWorkers);
    m_listPool->setExpiryTimeout(-1);
    auto running = std::make_shared<QSemaphore>();
    auto go = std::make_shared<QSemaphore>();
    for (int i = 0; i < kListWorkers; ++i)
        m_listPool->start([running, go] {
            running->release();
            go->acquire();
        });
    // A system that starts no more threads leaves listings waiting, not the application.
    if (!running->tryAcquire(kListWorkers, kWorkerStartMs))
        DebugLog::line(kLog, QStringLiteral("the listing workers did not start"));
    go->release(kListWorkers);
}

void LanFileShareServer::releaseListWorkers() {
    if (!m_listPool)
        return;
    QThreadPool* pool = m_listPool.release();
    pool->clear();
    if (pool->activeThreadCount() == 0) {
        delete pool; // its idle workers end at once
        return;
    }
    // Listings under way stop at their next entry once their connections close, but a folder on a
    // slow drive may hold one a while: it is waited for away from the event loop, and the pool
    // goes on the application's thread once its workers are free.
    std::thread([pool] {
        pool->waitForDone();
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || !QMetaObject::invokeMethod(
                        app, [pool] { delete pool; }, Qt::QueuedConnection))
            delete pool;
    }).detach();
}

bool LanFileShareServer::listen(const QString& address, quint16 port) {
    const QHostAddress host(address);
    if (!m_server) {
        m_server = new LocalHttpServer(this);
        const ConnectionCaps caps = capsWithin(m_limits, DescriptorRoom::now());
        LocalHttpServer::Limits limits = m_server->limits();
        limits.maxConnections = caps.maxConnections;
        limits.maxConnectionsPerPeer = caps.maxConnectionsPerPeer;
        limits.maxQueuedConnections = caps.maxQueuedConnections;
        limits.maxQueuedPerPeer = caps.maxQueuedPerPeer;
        limits.maxOpenConnections = caps.maxOpenConnections;
        m_server->setLimits(limits);
        if (const std::optional<int> most = caps.worstCaseDescriptors())
            DebugLog::line(kLog, QStringLiteral("holding at most %1 connections (%2 answered at once), "
                                                "%3 descriptors in all")
                                     .arg(caps.maxOpenConnections)
                                     .arg(caps.maxConnections)
                                     .arg(*most));
        m_server->setAnswerHeaders(kAnswerHeaders);
        m_server->setBodyStreamPolicy([this](const HttpRequest& head) -> qint64 {
            return head.method == "POST" ? m_limits.maxUploadBytes : 0;
        });
        m_server->setHandler(
            [this](const HttpRequest& request, HttpResponder* responder) { handle(request, responder); });
    }
    if (host.isNull() || host.protocol() != QAbstractSocket::IPv4Protocol) {
        m_listenError = QStringLiteral("Not an IPv4 address: ") + address;
        return false;
    }
    if (!isLocalUnicast(host)) {
        m_listenError = QStringLiteral("Not an address of this computer: ") + address;
        return false;
    }
    if (!m_server->listen(host, port)) {
        m_listenError = m_server->errorString();
        return false;
    }
    m_address = address;
    m_port = m_server->port();
    return true;
}

void LanFileShareServer::moveTo(const QString& address) {
    if (!isSharing() || address == m_address)
        return;
    const quint16 port = quint16(m_port);
    // The new address listens before the old one stops: a port let go first may be taken
    // meanwhile by any program on the machine, and the share's address would change its port.
    LocalHttpServer* old = std::exchange(m_server, nullptr);
    if (listen(address, port) || listen(address, 0)) {
        // What the old address is answering finishes there; it takes nothing new.
        old->close();
        m_retired.append(old);
        DebugLog::line(kLog, QStringLiteral("sharing \"%1\" on :%2").arg(m_guard.root()).arg(m_port));
        return;
    }
    const QString error = m_listenError;
    delete std::exchange(m_server, old);
    DebugLog::line(kLog, QStringLiteral("listen error: ") + error);
    stop();
    throw SocketException(error);
}

void LanFileShareServer::stop() {
    if (!m_server) {
        m_token.clear();
        return;
    }
    QList<QPointer<LocalHttpServer>> servers = std::exchange(m_retired, {});
    servers.append(std::exchange(m_server, nullptr));
    for (LocalHttpServer* server : std::as_const(servers)) {
        if (!server)
            continue;
        // Every connection goes now, uploads under way included: their temporary files go with
        // them, and listings under way stop as their connections close.
        server->abortAll();
        server->deleteLater();
    }
    releaseListWorkers();
    m_guard = SharePathGuard();
    m_token.clear();
    m_address.clear();
    m_port = 0;
    DebugLog::line(kLog, QStringLiteral("stopped"));
    Q_EMIT sharingChanged(false);
}

bool LanFileShareServer::tokenMatches(const QString& given) const {
    // Compared in time that does not depend on where the texts differ.
    const QByteArray a = given.toUtf8();
    const QByteArray b = m_token.toUtf8();
    if (b.isEmpty() || a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

void LanFileShareServer::handle(const HttpRequest& request, HttpResponder* responder) {
    try {
        if (!tokenMatches(request.queryValue(QStringLiteral("t")))) {
            answerText(responder, 403, QStringLiteral("Forbidden"));
            return;
        }
        const QString path = request.path();
        if (request.method == "GET" && path == QLatin1String("/"))
            answerPage(responder);
        else if (request.method == "GET" && path == QLatin1String("/list"))
            answerList(request, responder);
        else if (request.method == "GET" && path == QLatin1String("/download"))
            answerDownload(request, responder);
        else if (request.method == "POST" && path == QLatin1String("/upload"))
            answerUpload(request, responder);
        else
            answerText(responder, 404, QStringLiteral("Not found"));
    } catch (const std::exception& e) {
        DebugLog::line(kLog, QStringLiteral("handler error: ") + errorText(e));
        if (!responder->isFinished())
            answerText(responder, 500, QStringLiteral("Server error"));
    }
}

void LanFileShareServer::answerPage(HttpResponder* responder) {
    const QByteArray nonce = SharePage::newNonce();
    responder->respond(200, SharePage::html(m_token, nonce),
                       {{"Content-Type", "text/html; charset=utf-8"},
                        {"Content-Security-Policy", SharePage::contentSecurityPolicy(nonce)}});
}

void LanFileShareServer::answerList(const HttpRequest& request, HttpResponder* responder) {
    if (!m_listPool) {
        answerText(responder, 503, QStringLiteral("Not sharing"));
        return;
    }
    ShareListing::start(*m_listPool, m_guard, request.queryValue(QStringLiteral("path")),
                        m_limits.maxListItems, responder);
}

void LanFileShareServer::answerDownload(const HttpRequest& request, HttpResponder* responder) {
    const std::optional<QString> path = m_guard.resolve(request.queryValue(QStringLiteral("path")));
    if (!path || QFileInfo(*path).isSymLink()) {
        answerText(responder, 403, QStringLiteral("Forbidden"));
        return;
    }
    const QFileInfo info(*path);
    if (!info.isFile()) {
        answerText(responder, 404, QStringLiteral("Not found"));
        return;
    }
    auto file = std::make_unique<QFile>(*path);
    if (!file->open(QIODevice::ReadOnly))
        throw PlainException(QStringLiteral("could not open a file: ") + file->errorString());
    const qint64 length = file->size();
    const QString name = info.fileName();
    const QByteArray type =
        MimeTable::typeForPath(name).value_or(QStringLiteral("application/octet-stream")).toLatin1();
    responder->sendBody(200, {{"Content-Type", type}, {"Content-Disposition", contentDisposition(name)}},
                        std::move(file), length);
}

void LanFileShareServer::answerUpload(const HttpRequest& request, HttpResponder* responder) {
    const QString relative = request.queryValue(QStringLiteral("path"));
    const std::optional<QString> folder = m_guard.resolve(relative);
    if (!folder) {
        answerText(responder, 403, QStringLiteral("Forbidden"));
        return;
    }
    if (!QFileInfo(*folder).isDir()) {
        answerText(responder, 400, QStringLiteral("Upload target does not exist"));
        return;
    }
    // Hidden folders (.ssh, .config…) hold what programs read and run: no upload goes there.
    const QStringList segments =
        QString(relative).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
    if (std::any_of(segments.cbegin(), segments.cend(),
                    [](const QString& segment) { return segment.startsWith(QLatin1Char('.')); })) {
        answerText(responder, 403, QStringLiteral("Hidden folders take no uploads"));
        return;
    }
    const QByteArray boundary = MultipartReader::boundaryOf(request.header("Content-Type"));
    if (boundary.isEmpty() || !request.bodyStream) {
        answerText(responder, 400, QStringLiteral("Expected multipart/form-data"));
        return;
    }
    // A body of announced length that would not leave the margin is refused before a byte is
    // written; one of unknown length is watched while it is written.
    const qint64 announced = request.header("Content-Length").trimmed().toLongLong();
    if (!ShareUpload::keepsFreeSpace(*folder, std::max<qint64>(announced, 0), m_limits.minFreeBytes)) {
        answerText(responder, 507, ShareUpload::noSpaceText());
        return;
    }
    new ShareUpload(request.bodyStream, responder, m_guard, relative, *folder, boundary,
                    m_limits.maxFileBytes, m_limits.minFreeBytes);
}

QStringList LanFileShareServer::rankLanIps(const QStringList& addresses) {
    QStringList kept;
    for (const QString& address : addresses)
        if (!address.startsWith(QLatin1String("169.254.")))
            kept.append(address);
    std::stable_sort(kept.begin(), kept.end(),
                     [](const QString& a, const QString& b) { return rankOf(a) < rankOf(b); });
    return kept;
}

QStringList LanFileShareServer::resolveLanIps() {
    QStringList found;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    if (interfaces.isEmpty()) {
        DebugLog::line(kLog, QStringLiteral("resolveLanIps failed: no network interface could be listed"));
        return {};
    }
    for (const QNetworkInterface& interface : interfaces) {
        if (!interface.flags().testFlag(QNetworkInterface::IsUp) ||
            interface.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLoopback() || ip.isLinkLocal())
                continue;
            found.append(ip.toString());
        }
    }
    return rankLanIps(found);
}

} // namespace ks::inline file_share

#include "moc_lan_file_share_server.cpp"
