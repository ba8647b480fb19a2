/*
 * Catches the URLs that the program hands to QDesktopServices and, when following is on, fetches
 * each in a coroutine that leaves its result in the object's fields.
 */
#include "support/fake_browser.h"

#include "auth/login_redirect_follower.h"

#include <QDesktopServices>
#include <QPointer>

namespace ks::inline testing {

namespace {
QCoro::Task<void> visitPage(QPointer<FakeBrowser> browser, QUrl url) {
    const LoginRedirectFollower::Page page = co_await LoginRedirectFollower::follow(url);
    // The object may be destroyed while the fetch is under way; the guarded pointer is then null.
    if (!browser)
        co_return;
    browser->lastStatus = page.status;
    browser->lastPage = page.body;
    // Counted last, so whoever waits for the count finds the status and body already set.
    ++browser->pagesLoaded;
}
} // namespace

FakeBrowser::FakeBrowser(bool follow) : follow(follow) {
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
}

FakeBrowser::~FakeBrowser() {
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

void FakeBrowser::open(const QUrl& url) {
    opened.append(url);
    if (follow)
        visit(url);
}

void FakeBrowser::visit(const QUrl& url) {
    visitPage(this, url);
}

} // namespace ks::inline testing
