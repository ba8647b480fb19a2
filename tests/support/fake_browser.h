#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QUrl>

namespace ks::inline testing {

// Stands in for the system browser: installed as the URL handler of "http" and "https", it
// records every URL the app opens and, when told to, fetches it and follows its redirects
// to the loopback callback, keeping the page that ended the visit.
class FakeBrowser : public QObject {
    Q_OBJECT
public:
    explicit FakeBrowser(bool follow = true);
    ~FakeBrowser() override;

    bool follow;
    QList<QUrl> opened;
    int pagesLoaded = 0;
    int lastStatus = 0;
    QByteArray lastPage;

    // Visits a URL as the browser would (for a user who comes back to an open tab).
    void visit(const QUrl& url);

public Q_SLOTS:
    void open(const QUrl& url);
};

} // namespace ks::inline testing
