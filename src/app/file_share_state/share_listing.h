#pragma once

#include "file_share_state/share_path_guard.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>

class QThreadPool;

namespace ks::inline shared {
class HttpResponder;
}

namespace ks::inline file_share {

// One GET /list: the folder is read on a worker thread and the answer goes out in pieces as
// the entries come, so that a huge or slow folder (a network drive) never holds up the app.
// The answer is {"path": …, "items": […], "truncated": …}, sent chunked; a folder that cannot
// be listed before anything was sent is answered 400 or 500, a failure later cuts the answer.
class ShareListing : public QObject {
    Q_OBJECT
public:
    struct Piece {
        // Failed: the folder could not be read to its end after the answer began.
        enum class Kind { Invalid, Unreadable, Opened, Items, Failed, End };
        Kind kind = Kind::End;
        QByteArray items; // JSON items, comma-separated, for Items
        bool truncated = false;
    };

    // Lives as long as the answer: made a child of the responder.
    static void start(QThreadPool& pool, const SharePathGuard& guard, const QString& relative, int maxItems,
                      HttpResponder* responder);
    // Stops the worker at its next entry; the answer is cut.
    void cancel();
    ~ShareListing() override;

private:
    ShareListing(HttpResponder* responder, QString relative);
    void take(int index);

    QPointer<HttpResponder> m_responder;
    QString m_relative;
    QFuture<Piece> m_future;
    QFutureWatcher<Piece> m_watcher;
};

} // namespace ks::inline file_share
