#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

namespace ks::inline auth {

// Fetches a page and follows its redirects the way a browser would, keeping the last answer.
// Development runs against the local stand-in use it in place of a browser: the stand-in's
// authorization page redirects at once to the loopback callback.
class LoginRedirectFollower {
public:
    struct Page {
        int status = 0; // 0: no answer
        QByteArray body;
        QString error; // why there was no answer
    };

    static QCoro::Task<Page> follow(QUrl url);
};

} // namespace ks::inline auth
