#include "auth/login_redirect_follower.h"

#include "shared/errors.h"
#include "shared/http/http_call.h"

#include <QNetworkAccessManager>
#include <memory>

namespace ks::inline auth {

QCoro::Task<LoginRedirectFollower::Page> LoginRedirectFollower::follow(QUrl url) {
    // A browser of its own: nothing of the app's client (cookies, connections) is shared.
    auto nam = std::make_unique<QNetworkAccessManager>();
    nam->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    Page page;
    try {
        const HttpReply reply = co_await HttpCall::send(nam.get(), "GET", url, {});
        page.status = reply.status;
        page.body = reply.body;
    } catch (const std::exception& e) {
        page.error = errorText(e);
    }
    co_return page;
}

} // namespace ks::inline auth
