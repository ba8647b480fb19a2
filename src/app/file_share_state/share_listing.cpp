/*
 * Streams the JSON listing of one folder to a peer while the folder is still being read. A pool
 * worker walks the folder in listFolder and puts pieces into a promise; a future watcher hands
 * them to take, which writes them to the responder. The pieces form a small protocol: either one
 * Invalid or Unreadable alone, or Opened, then Items as they fill, then End or Failed. Cancelling
 * the shared future ends the walk from the other side.
 */
#include "file_share_state/share_listing.h"

#include "file_share_state/share_upload.h"
#include "shared/debug_log.h"
#include "shared/http/local_http_server.h"
#include "shared/json.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <filesystem>
#include <system_error>

namespace ks::inline file_share {

namespace {
constexpr const char* kListingLog = "[LanFileShare]";
// A piece goes out once it holds this much, or once the folder has been slow this long.
constexpr qsizetype kPieceBytes = 32 * 1024;
// Both bounds are checked only after an entry is added, so a piece can pass the size by one entry,
// and a stalled read sends nothing until its next entry arrives.
constexpr qint64 kPieceMs = 100;

using Piece = ShareListing::Piece;

Piece piece(Piece::Kind kind, QByteArray items = {}, bool truncated = false) {
    Piece p;
    p.kind = kind;
    p.items = std::move(items);
    p.truncated = truncated;
    return p;
}

std::filesystem::path nativePath(const QString& path) {
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// The inverse of nativePath: wide text on Windows, elsewhere the file system's bytes decoded as
// QFile does.
QString nameOf(const std::filesystem::path& path) {
#ifdef Q_OS_WIN
    return QString::fromStdWString(path.filename().native());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.filename().native()));
#endif
}

// Runs on a pool worker and reaches the connection only through the promise.
void listFolder(QPromise<Piece>& promise, const SharePathGuard& guard, const QString& relative,
                int maxItems) {
    const std::optional<QString> folder = guard.resolve(relative);
    if (!folder || !QFileInfo(*folder).isDir()) {
        promise.addResult(piece(Piece::Kind::Invalid));
        return;
    }
    if (!QFileInfo(*folder).isReadable()) {
        promise.addResult(piece(Piece::Kind::Unreadable));
        return;
    }
    // Read where a failure is told (a process out of descriptors cannot open the folder): a folder
    // that could not be read must not look empty.
    std::error_code error;
    std::filesystem::directory_iterator it(nativePath(*folder), error);
    if (error) {
        promise.addResult(piece(Piece::Kind::Unreadable));
        return;
    }
    // Sent only once the folder is open: it makes take send the 200 header, after which no error
    // status can be given.
    promise.addResult(piece(Piece::Kind::Opened));
    QByteArray items;
    int count = 0;
    bool truncated = false;
    QElapsedTimer since;
    since.start();
    // A failure to read on leaves the iterator at its end with the error told.
    for (const std::filesystem::directory_iterator end; it != end; it.increment(error)) {
        if (promise.isCanceled())
            return;
        const QFileInfo entry(*folder + QLatin1Char('/') + nameOf(it->path()));
        // Skipped before the count, so uploads under way neither use up maxItems nor mark the list
        // as truncated.
        if (ShareUpload::isTemporaryName(entry.fileName()))
            continue;
        // Tested with a further entry in hand: with maxItems 5000, a folder of exactly 5000 is
        // whole, and the 5001st entry sets the mark.
        if (count >= maxItems) {
            truncated = true;
            break;
        }
        // A link is never a folder here: opening it would be refused anyway when it leads out.
        const bool isDir = !entry.isSymLink() && entry.isDir();
        // False for a link whose target is gone; it is still listed, with size and time 0.
        const bool readable = entry.exists();
        const QDateTime modified = readable ? entry.lastModified() : QDateTime();
        Json item = Json::object();
        item["name"] = json::toStd(entry.fileName());
        item["isDir"] = isDir;
        item["size"] = isDir || !readable ? qint64(0) : entry.size();
        item["modified"] = modified.isValid() ? modified.toMSecsSinceEpoch() : qint64(0);
        // Tests the count, not the buffer: the buffer is empty again after each piece, and a later
        // piece must begin with the comma that joins it to the one before.
        if (count > 0)
            items += ',';
        items += json::dump(item);
        ++count;
        if (items.size() >= kPieceBytes || since.elapsed() >= kPieceMs) {
            promise.addResult(piece(Piece::Kind::Items, std::exchange(items, {})));
            since.restart();
        }
    }
    if (error) {
        promise.addResult(piece(Piece::Kind::Failed));
        return;
    }
    if (!items.isEmpty())
        promise.addResult(piece(Piece::Kind::Items, std::move(items)));
    promise.addResult(piece(Piece::Kind::End, {}, truncated));
}
} // namespace

ShareListing::ShareListing(HttpResponder* responder, QString relative)
    : QObject(responder), m_responder(responder), m_relative(std::move(relative)) {}

// Does not wait for the worker, which stops at its next entry and uses nothing of this object.
ShareListing::~ShareListing() {
    cancel();
}

void ShareListing::start(QThreadPool& pool, const SharePathGuard& guard, const QString& relative,
                         int maxItems, HttpResponder* responder) {
    auto* listing = new ShareListing(responder, relative);
    // A peer that leaves stops the listing.
    connect(responder, &HttpResponder::disconnected, listing, &ShareListing::cancel);
    // Connected before setFuture, so that no early piece is missed.
    connect(&listing->m_watcher, &QFutureWatcher<Piece>::resultReadyAt, listing, &ShareListing::take);
    // The run keeps its own copies of the guard and path, so the caller's may change meanwhile.
    listing->m_future = QtConcurrent::run(&pool, listFolder, guard, relative, maxItems);
    listing->m_watcher.setFuture(listing->m_future);
}

void ShareListing::cancel() {
    m_future.cancel();
}

void ShareListing::take(int index) {
    HttpResponder* responder = m_responder;
    if (!responder || responder->isFinished())
        return;
    const Piece p = m_future.resultAt(index);
    switch (p.kind) {
    case Piece::Kind::Invalid:
        responder->respondJson(400, json::dump(Json{{"error", "invalid path"}}));
        return;
    case Piece::Kind::Unreadable:
        DebugLog::line(kListingLog, QStringLiteral("handler error: the folder cannot be read"));
        responder->respondText(500, QStringLiteral("Server error"));
        return;
    case Piece::Kind::Failed:
        // Part of the list is out: cut short, the peer sees a list that never ends, not a whole one.
        DebugLog::line(kListingLog, QStringLiteral("handler error: the folder could not be read to its end"));
        responder->abortConnection();
        return;
    case Piece::Kind::Opened:
        responder->beginStream(200, {{"Content-Type", "application/json; charset=utf-8"}});
        // Leaves the array open for the Items pieces; End closes it, so an empty folder gives
        // "items":[] and "truncated":false.
        responder->write("{\"path\":" + json::dump(Json(json::toStd(m_relative))) + ",\"items\":[");
        return;
    case Piece::Kind::Items:
        responder->write(p.items);
        return;
    case Piece::Kind::End:
        responder->write(QByteArray("],\"truncated\":") + (p.truncated ? "true" : "false") + '}');
        responder->end();
        return;
    }
}

} // namespace ks::inline file_share

#include "moc_share_listing.cpp"
