#include "markdown/markdown_preparation.h"
#include "routes/reply_demos.h"
#include "services/sandbox_downloads.h"
#include "support/test_env.h"
#include "ui/elided_label.h"
#include "ui/slide_pager.h"
#include "ui/snack.h"
#include "widgets/image_gallery.h"
#include "widgets/local_image_file.h"
#include "widgets/sandbox_file_card.h"
#include "widgets/sandbox_inline_image.h"
#include "widgets/web_search_card.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <sys/stat.h>
#include <unistd.h>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

// Writes all three keys even when a value is empty, so a source without an address has an empty
// "url" rather than no key.
Json source(const QString& title, const QString& url, const QString& snippet = {}) {
    return {{"title", json::toStd(title)}, {"url", json::toStd(url)}, {"snippet", json::toStd(snippet)}};
}

// Records the URLs the app hands to the system's handler.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // QDesktopServices calls the receiver's method by name, so "open" has to stay an invokable
    // slot with a single QUrl parameter. Schemes outside this list are not recorded here.
    UrlCatcher() {
        for (const char* scheme : {"http", "https", "file"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    // Handlers are registered per scheme for the whole process; without this a later test's links
    // would not go back to the default handling.
    ~UrlCatcher() override {
        for (const char* scheme : {"http", "https", "file"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    // In the order of the calls, which lets a test check the sequence of several taps with one
    // comparison.
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened << url; }
};

// Addresses count from 0 while the slideshow's counter counts from 1: the image shown as "2 / 3"
// is img-1.png. They point at the loopback interface, so loading them does not leave the machine.
QList<ImageRef> imageRefs(int count) {
    QList<ImageRef> out;
    for (int i = 0; i < count; ++i)
        out << ImageRef{QStringLiteral("http://127.0.0.1:9/img-%1.png").arg(i)};
    return out;
}

} // namespace

// Qt Test runs the private slots as tests and feeds each one the rows of the slot with the same
// name plus "_data". Both QObject classes are defined in this .cpp, so their moc output has to be
// included at the end.
class TstReplyCards : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void webSearchCard_data();
    void webSearchCard();
    void sourceTileTaps();
    void fileKinds_data();
    void fileKinds();
    void narrowFileCardKeepsItsKind();
    void fileCardSavesAndReports();
    void fileCardReportsHttpErrors();
    void inlineImageProgress_data();
    void inlineImageProgress();
    void inlineImageLoadsAndFails();
    void localImageFiles_data();
    void localImageFiles();
    void galleryColumns_data();
    void galleryColumns();
    void slideshowPaging();
};

// In these rows the divider count equals the tiles plus one if there is a summary: two sources and
// a summary give 2 + 1 = 3, two sources alone give 2, a summary alone gives 1.
void TstReplyCards::webSearchCard_data() {
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("pill"); // "-" when none
    QTest::addColumn<int>("tiles");
    QTest::addColumn<int>("dividers");            // between and above sections
    QTest::addColumn<QString>("summaryMarkdown"); // "-" when there is no summary
    QTest::newRow("no sources") << QByteArray(R"({"__type":"web_search","summary":"Only text"})")
                                << QStringLiteral("-") << 0 << 1 << QStringLiteral("Only text");
    QTest::newRow("two sources, empty summary")
        << QByteArray(
               R"({"summary":"","sources":[{"title":"A","url":"https://a.example"},{"title":"B","url":"https://b.example"}]})")
        << QStringLiteral("2") << 2 << 2 << QStringLiteral("-");
    // Citation numbers start at 1, so "Source 2" takes the URL of the second array entry,
    // b.example, and becomes a Markdown link.
    QTest::newRow("citation for source 2 of 2")
        << QByteArray(
               R"({"summary":"See 【Source 2】.","sources":[{"url":"https://a.example"},{"url":"https://b.example"}]})")
        << QStringLiteral("2") << 2 << 3 << QStringLiteral("See [【2】](https://b.example).");
    // With one source, number 2 has nothing to point to: the marker is still shortened to 【2】 but
    // stays plain text instead of a broken link.
    QTest::newRow("citation beyond the sources")
        << QByteArray(R"({"summary":"See 【Source 2】.","sources":[{"url":"https://a.example"}]})")
        << QStringLiteral("1") << 1 << 2 << QStringLiteral("See 【2】.");
    // Records may hold values of the wrong type. A numeric summary counts as none, while the entry
    // 7 and the entry with an array as its title still get a tile each, so the pill says 2.
    QTest::newRow("wrong types") << QByteArray(R"({"summary":5,"sources":[7,{"title":["x"]}]})")
                                 << QStringLiteral("2") << 2 << 2 << QStringLiteral("-");
}

void TstReplyCards::webSearchCard() {
    QFETCH(QByteArray, record);
    QFETCH(QString, pill);
    QFETCH(int, tiles);
    QFETCH(int, dividers);
    QFETCH(QString, summaryMarkdown);
    WebSearchCard card(Json::parse(record.toStdString()), false);
    card.resize(500, 400);
    card.show();
    // The label is absent when there are no sources, not merely empty; "-" keeps the two cases
    // apart in the comparison.
    auto* count = card.findChild<QLabel*>(QStringLiteral("sourceCount"));
    QCOMPARE(count ? count->text() : QStringLiteral("-"), pill);
    QCOMPARE(card.sourceTiles().size(), tiles);
    QCOMPARE(card.findChildren<QFrame*>(QStringLiteral("searchDivider")).size(), dividers);
    QCOMPARE(card.summaryView() ? card.summaryMarkdown() : QStringLiteral("-"), summaryMarkdown);
}

void TstReplyCards::sourceTileTaps() {
    UrlCatcher catcher;
    // Three kinds of source: one with a web address, one without an address, and one whose scheme
    // must not be opened. The snippet starts as 40 spaces, each replaced by "snippet words ",
    // which makes 560 characters, far more than two lines hold in this card.
    const Json record = {
        {"summary", ""},
        {"sources", Json::array({source(QStringLiteral("Linked"), QStringLiteral("https://a.example/x")),
                                 source(QStringLiteral("No address"), QString(),
                                        QString(40, QLatin1Char(' '))
                                            .replace(QLatin1Char(' '), QStringLiteral("snippet words "))),
                                 source(QStringLiteral("Script"), QStringLiteral("javascript:alert(1)"))})}};
    WebSearchCard card(record, true);
    card.resize(500, 400);
    card.show();
    const QList<QWidget*> tiles = card.sourceTiles();
    QCOMPARE(tiles.size(), 3);
    QVERIFY(tiles[0]->findChild<QLabel*>(QStringLiteral("sourceOpenIcon")));
    QVERIFY(!tiles[1]->findChild<QLabel*>(QStringLiteral("sourceOpenIcon")));
    // A long snippet is cut to two lines.
    auto* snippet = tiles[1]->findChild<QLabel*>(QStringLiteral("sourceSnippet"));
    // The cut depends on the label's width, which is known only after layout, hence the wait.
    QTRY_VERIFY(snippet->text().endsWith(QStringLiteral("…")));
    // One line break means two lines. The break is part of the text itself, so word wrap has to be
    // off or the label could break the lines again.
    QCOMPARE(snippet->text().count(QLatin1Char('\n')), 1);
    QVERIFY(!snippet->wordWrap());
    // Each tile is tapped, but only the first may lead to an opened URL; the exact list also rules
    // out an empty URL from the tile without an address.
    for (QWidget* tile : tiles)
        QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(catcher.opened, QList<QUrl>{QUrl(QStringLiteral("https://a.example/x"))});
}

// Video, audio, archive, data and text files share a fixed word per group. Office and code files,
// and extensions outside the known groups, show the extension in capitals, as in "blend" to
// "BLEND". No extension at all gives "File".
void TstReplyCards::fileKinds_data() {
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("label");
    QTest::newRow("video") << QStringLiteral("webm") << QStringLiteral("Video");
    QTest::newRow("audio") << QStringLiteral("m4a") << QStringLiteral("Audio");
    QTest::newRow("pdf") << QStringLiteral("pdf") << QStringLiteral("PDF");
    QTest::newRow("office") << QStringLiteral("xlsx") << QStringLiteral("XLSX");
    QTest::newRow("archive") << QStringLiteral("7z") << QStringLiteral("Archive");
    QTest::newRow("code") << QStringLiteral("py") << QStringLiteral("PY");
    QTest::newRow("data") << QStringLiteral("csv") << QStringLiteral("Data");
    QTest::newRow("text") << QStringLiteral("md") << QStringLiteral("Text");
    QTest::newRow("none") << QString() << QStringLiteral("File");
    QTest::newRow("other") << QStringLiteral("blend") << QStringLiteral("BLEND");
}

void TstReplyCards::fileKinds() {
    QFETCH(QString, ext);
    QFETCH(QString, label);
    QCOMPARE(SandboxFileKind::of(ext).label, label);
}

void TstReplyCards::narrowFileCardKeepsItsKind() {
    QWidget window;
    window.resize(600, 400);
    // The long file name competes with the kind and origin labels for the width, which is what
    // makes the card tight at 200 pixels.
    SandboxArtifact artifact{QStringLiteral("http://127.0.0.1:9/files/out/report.pdf"),
                             QStringLiteral("quarterly-report-final.pdf"), QStringLiteral("pdf"), false};
    auto* card = new SandboxFileCard(artifact, false, &window);
    // As narrow as a reply in the docked side panel.
    card->setGeometry(10, 10, 200, 60);
    window.show();
    auto* chip = card->findChild<QLabel*>(QStringLiteral("fileKindLabel"));
    QTRY_VERIFY(chip->isVisible() && chip->width() > 0);
    // A label narrower than its size hint would clip its text. The kind must keep its full width,
    // so the other texts have to give way.
    QVERIFY(chip->width() >= chip->sizeHint().width());
    auto* origin = card->findChild<ElidedLabel*>(QStringLiteral("fileOrigin"));
    QVERIFY(origin);
    // Whole, cut with an ellipsis, or gone: never cut short without a mark.
    QVERIFY2(origin->text() == origin->fullText() || origin->text().isEmpty() ||
                 origin->text().endsWith(QChar(0x2026)),
             qPrintable(origin->text()));
    // Given the room, the words show whole.
    card->setGeometry(10, 10, 500, 60);
    QTRY_COMPARE(origin->text(), QStringLiteral("sandbox output"));
}

void TstReplyCards::fileCardSavesAndReports() {
    TestEnv env;
    UrlCatcher catcher;
    // The key is the path below /files/, so this entry answers the request for
    // /files/out/report.pdf made further down.
    env.standin().store<SandboxFileStore>().files[QStringLiteral("out/report.pdf")] = {"%PDF-1.4 demo",
                                                                                       "application/pdf"};
    QTemporaryDir dir;
    // The Downloads folder is not created here: the save has to make it before it can write the
    // file.
    const QString folder = dir.filePath(QStringLiteral("Downloads"));
    SandboxDownloads::setConfiguredFolderSource([folder] { return folder; });
    QWidget window;
    window.resize(600, 400);
    SandboxArtifact artifact{env.standin().baseUrl() + QStringLiteral("/files/out/report.pdf"),
                             QStringLiteral("report.pdf"), QStringLiteral("pdf"), false};
    auto* card = new SandboxFileCard(artifact, false, &window);
    card->setGeometry(10, 10, 400, 60);
    window.show();
    QCOMPARE(card->findChild<QLabel*>(QStringLiteral("fileKindLabel"))->text(), QStringLiteral("PDF"));
    auto* save = card->findChild<QToolButton*>(QStringLiteral("saveToDownloads"));
    QCOMPARE(save->toolTip(), QStringLiteral("Save to Downloads"));

    // The signal carries the saved path as argument 0 and the error text as argument 1. The spy
    // must be attached before the click, or it could miss the result.
    QSignalSpy finished(card, &SandboxFileCard::downloadFinished);
    QTest::mouseClick(save, Qt::LeftButton);
    // Checked without running the event loop: the card has to turn busy within the click itself,
    // since that state is what makes the second press a no-op.
    QVERIFY(card->isBusy());
    // A second press while the save runs does nothing.
    card->download();
    QTRY_COMPARE(finished.size(), 1);
    QVERIFY(!card->isBusy());
    const QString saved = QDir(folder).filePath(QStringLiteral("report.pdf"));
    QCOMPARE(finished.first().at(0).toString(), saved);
    // One signal and one file together show that the second press neither ran nor was queued;
    // otherwise "report (1).pdf" would be here too.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("report.pdf")});
    QCOMPARE(Snack::lastText(), QStringLiteral("Saved to ") + saved);

    // "Open" shows the saved file in its viewer; the card's own tap opens the web address.
    auto* open = window.findChild<QPushButton*>(QStringLiteral("snackAction"));
    QVERIFY(open);
    QCOMPARE(open->text(), QStringLiteral("Open"));
    QTest::mouseClick(open, Qt::LeftButton);
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(60, 10));
    // The order matters: the local file comes from the snack's button, the web address from the
    // tap on the card after it.
    QCOMPARE(catcher.opened, (QList<QUrl>{QUrl::fromLocalFile(saved), QUrl(artifact.url)}));

    // The same file again gets a name of its own.
    card->download();
    QTRY_COMPARE(finished.size(), 2);
    QCOMPARE(finished.last().at(0).toString(), QDir(folder).filePath(QStringLiteral("report (1).pdf")));
    // The source is static state and would otherwise send later downloads to a folder that is
    // removed with this test's QTemporaryDir.
    SandboxDownloads::setConfiguredFolderSource(nullptr);
}

void TstReplyCards::fileCardReportsHttpErrors() {
    TestEnv env;
    QTemporaryDir dir;
    // The lambda holds a reference to the local dir, so it must not be called once this function
    // has returned; the reset at the end sees to that.
    SandboxDownloads::setConfiguredFolderSource([&dir] { return dir.path(); });
    QWidget window;
    window.resize(600, 300);
    auto* card = new SandboxFileCard({env.standin().baseUrl() + QStringLiteral("/files/missing.bin"),
                                      QStringLiteral("missing.bin"), QStringLiteral("bin"), false},
                                     true, &window);
    window.show();
    QSignalSpy finished(card, &SandboxFileCard::downloadFinished);
    card->download();
    // A failure ends with the same signal as a success, so code waiting for the end of a download
    // needs only this one.
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished.first().at(1).toString(), QStringLiteral("HTTP 404"));
    QCOMPARE(Snack::lastText(), QStringLiteral("Download failed: HTTP 404"));
    QVERIFY(!card->isBusy());
    // The body of the 404 answer must not end up in the folder as if it were the file.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
    SandboxDownloads::setConfiguredFolderSource(nullptr);
}

// Without a positive total there is nothing to count towards, so the text stays "Loading…" even
// after 5000 bytes. Otherwise both numbers are cut to whole kilobytes, not rounded: 12988 / 1024
// is 12.68 and shows as 12, and 1023 bytes show as 0.
void TstReplyCards::inlineImageProgress_data() {
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("text");
    QTest::newRow("unknown total") << qint64(5000) << qint64(-1) << QStringLiteral("Loading…");
    QTest::newRow("empty total") << qint64(0) << qint64(0) << QStringLiteral("Loading…");
    QTest::newRow("under a kilobyte") << qint64(1023) << qint64(4096) << QStringLiteral("0 / 4 KB");
    QTest::newRow("whole kilobytes, no decimals")
        << qint64(12 * 1024 + 700) << qint64(40 * 1024 + 1023) << QStringLiteral("12 / 40 KB");
}

void TstReplyCards::inlineImageProgress() {
    QFETCH(qint64, received);
    QFETCH(qint64, total);
    QFETCH(QString, text);
    QCOMPARE(SandboxInlineImage::progressText(received, total), text);
}

void TstReplyCards::inlineImageLoadsAndFails() {
    TestEnv env;
    env.standin().store<SandboxFileStore>().files[QStringLiteral("chart.png")] = {
        ReplyDemos::demoPng(1, 300, 200), "image/png"};
    SandboxTarget local;
    local.local = true;
    local.port = QUrl(env.standin().baseUrl()).port();
    QWidget window;
    window.resize(600, 600);
    // A sandbox path loads from the sandbox's port.
    SandboxInlineImage* image =
        SandboxInlineImage::forUri(QStringLiteral("/kestrova-files/chart.png"), local, false, &window);
    QCOMPARE(image->source(), QStringLiteral("http://localhost:%1/files/chart.png").arg(local.port));
    QCOMPARE(image->progressText(), QStringLiteral("Loading…"));
    image->setGeometry(0, 0, 500, 300);
    window.show();
    QTRY_COMPARE(image->status(), SandboxInlineImage::Status::Loaded);
    // The picture is 300 wide and is not enlarged to fill 500, so it keeps its height of 200; the
    // other 16 are added around it, 216 in total.
    QCOMPARE(image->heightForWidth(500), 200 + 16);

    // Any scheme but the web's fails without a request and shows the address.
    const int before = int(env.standin().requests().size());
    SandboxInlineImage* refused =
        SandboxInlineImage::forUri(QStringLiteral("ftp://127.0.0.1/x.png"), local, false, &window);
    QTRY_COMPARE(refused->status(), SandboxInlineImage::Status::Failed);
    QCOMPARE(refused->findChild<QLabel*>(QStringLiteral("imageFallback"))->text(),
             QStringLiteral("🖼  ftp://127.0.0.1/x.png"));
    QCOMPARE(int(env.standin().requests().size()), before);
    // A file URL naming a host is never read.
    SandboxInlineImage* share =
        SandboxInlineImage::forUri(QStringLiteral("file://server/share/x.png"), local, false, &window);
    // Compared without waiting: the refusal is settled by the time forUri returns, and the empty
    // source shows that no address was kept to load.
    QCOMPARE(share->status(), SandboxInlineImage::Status::Failed);
    QVERIFY(share->source().isEmpty());
    // A missing web image falls back too.
    SandboxInlineImage* missing = SandboxInlineImage::forUrl(
        env.standin().baseUrl() + QStringLiteral("/files/nothing.png"), true, &window);
    QTRY_COMPARE(missing->status(), SandboxInlineImage::Status::Failed);
    // A local file is read off the UI thread; a FIFO in its place, which a read would wait on
    // for a writer, fails.
    QTemporaryDir dir;
    {
        // The inner scope closes the file, which flushes its bytes to disk before the widget reads
        // it.
        QFile f(dir.path() + "/local.png");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ReplyDemos::demoPng(3, 40, 30));
    }
    // Mode 0600 lets this user open the FIFO, so it is not a lack of permission that makes the
    // image fail. Nobody ever opens it for writing.
    QCOMPARE(::mkfifo(QFile::encodeName(dir.path() + "/fifo.png").constData(), 0600), 0);
    SandboxInlineImage* localFile =
        SandboxInlineImage::forUri("file://" + dir.path() + "/local.png", local, false, &window);
    SandboxInlineImage* fifo =
        SandboxInlineImage::forUri("file://" + dir.path() + "/fifo.png", local, false, &window);
    QTRY_COMPARE(localFile->status(), SandboxInlineImage::Status::Loaded);
    QCOMPARE(localFile->heightForWidth(500), 30 + 16);
    QTRY_COMPARE(fifo->status(), SandboxInlineImage::Status::Failed);
}

// A reply's local image path comes from a remote model: only regular image files below the
// allowed folders are read, and nothing that could block a read or open.
void TstReplyCards::localImageFiles_data() {
    QTest::addColumn<QString>("name");  // in the allowed folder, or an absolute path
    QTest::addColumn<QString>("error"); // empty: the image is read
    QTest::newRow("image") << "chart.png"
                           << "";
    // Links are judged by where they lead: this one ends inside the allowed folder and is read,
    // while "out.png" ends outside and is refused although its own name lies inside.
    QTest::newRow("link to an image inside") << "again.png"
                                             << "";
    QTest::newRow("FIFO") << "fifo.png"
                          << "Not a regular file";
    // The link under /proc/self/fd has a text such as "pipe:[123]", which is no path in the file
    // system, so resolving it fails before the kind of file is looked at.
    QTest::newRow("pipe descriptor") << "pipe"
                                     << "File not found";
    // The device is no regular file either; getting the folder message shows that the place is
    // checked before the kind.
    QTest::newRow("device") << "/dev/zero"
                            << "Not in a folder images are shown from";
    QTest::newRow("outside the folders") << "outside"
                                         << "Not in a folder images are shown from";
    QTest::newRow("link out of the folders") << "out.png"
                                             << "Not in a folder images are shown from";
    QTest::newRow("too large") << "huge.png"
                               << "Image too large to show";
    QTest::newRow("not an image") << "text.png"
                                  << "Not an image";
    QTest::newRow("missing") << "gone.png"
                             << "File not found";
    QTest::newRow("folder") << "sub"
                            << "Not a regular file";
}

void TstReplyCards::localImageFiles() {
    QFETCH(QString, name);
    QFETCH(QString, error);
    // Two separate folders: only the first is passed as allowed. The second holds a valid picture,
    // so nothing but its place can be the reason for refusing it.
    QTemporaryDir allowed;
    QTemporaryDir other;
    auto write = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    const QString dir = allowed.path();
    write(dir + "/chart.png", ReplyDemos::demoPng(1, 30, 20));
    write(dir + "/text.png", "not a picture");
    QVERIFY(QDir(dir).mkdir("sub"));
    write(other.path() + "/secret.png", ReplyDemos::demoPng(2, 30, 20));
    QVERIFY(QFile::link(dir + "/chart.png", dir + "/again.png"));
    QVERIFY(QFile::link(other.path() + "/secret.png", dir + "/out.png"));
    QCOMPARE(::mkfifo(QFile::encodeName(dir + "/fifo.png").constData(), 0600), 0);
    {
        QFile huge(dir + "/huge.png");
        QVERIFY(huge.open(QIODevice::WriteOnly));
        // One byte over the limit is the smallest size to be refused. The content is only zeros,
        // so "Image too large to show" rather than "Not an image" proves that the size is checked
        // before decoding.
        QVERIFY(huge.resize(LocalImageFile::kMaxBytes + 1)); // sparse: no disk used
    }
    int fds[2] = {-1, -1};
    // Both ends stay open until the read has returned. With the write end open and nothing
    // written, reading from the pipe would wait instead of reporting its end.
    QCOMPARE(::pipe(fds), 0);
    // "pipe" and "outside" are markers, not file names: the descriptor number and the second
    // folder are known only at run time, so the path is filled in below.
    QString path = name.startsWith('/') ? name : dir + "/" + name;
    if (name == "pipe")
        path = QStringLiteral("/proc/self/fd/%1").arg(fds[0]);
    if (name == "outside")
        path = other.path() + "/secret.png";
    const LocalImageFile read = LocalImageFile::read(path, {dir});
    ::close(fds[0]);
    ::close(fds[1]);
    if (error.isEmpty()) {
        QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
        QCOMPARE(read.image.size(), QSize(30, 20));
    } else {
        QVERIFY(read.image.isNull());
        // Compares just the beginning, which leaves room for details after the fixed words.
        QVERIFY2(read.error.startsWith(error), qPrintable(read.error));
    }
}

// Up to four images sit in two columns and five or more in three in these rows; the row count is
// rounded up, so seven images need three rows.
void TstReplyCards::galleryColumns_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::newRow("two") << 2 << 2 << 1;
    QTest::newRow("four") << 4 << 2 << 2;
    QTest::newRow("five") << 5 << 3 << 2;
    QTest::newRow("seven") << 7 << 3 << 3;
}

void TstReplyCards::galleryColumns() {
    QFETCH(int, count);
    QFETCH(int, columns);
    QFETCH(int, rows);
    ImageGallery gallery(imageRefs(count), false);
    QCOMPARE(gallery.columns(), columns);
    const int width = 612;
    // The gaps of 6 lie only between tiles. For 3 columns: (612 - 12) / 3 = 200 wide and int(200 /
    // 1.3) = 153 high, so two rows take 2 * 153 + 6 = 312. For 2 columns: 303 wide and 233 high.
    const int tileW = (width - (columns - 1) * 6) / columns;
    const int tileH = int(tileW / 1.3);
    QCOMPARE(gallery.heightForWidth(width), rows * tileH + (rows - 1) * 6);
    gallery.resize(width, gallery.heightForWidth(width));
    gallery.show();
    const QList<QWidget*> tiles = gallery.tiles();
    QCOMPARE(tiles.size(), count);
    // QRect::bottom() is the last row of pixels inside the tile, one less than the edge. The last
    // tile must end exactly where the gallery does, with no margin below.
    QCOMPARE(tiles.last()->geometry().bottom() + 1, gallery.height());
    QCOMPARE(tiles[1]->x(), tileW + 6);
}

void TstReplyCards::slideshowPaging() {
    QWidget window;
    window.resize(900, 700);
    auto* gallery = new ImageGallery(imageRefs(3), true, &window);
    gallery->resize(600, gallery->heightForWidth(600));
    window.show();
    // The tapped tile decides the first page: index 1 opens at "2 / 3".
    QTest::mouseClick(gallery->tiles()[1], Qt::LeftButton, {}, QPoint(10, 10));
    auto* slideshow = window.findChild<ImageSlideshowDialog*>(QStringLiteral("imageSlideshow"));
    QVERIFY(slideshow);
    QTRY_VERIFY(slideshow->isVisible());
    QCOMPARE(slideshow->counterText(), QStringLiteral("2 / 3"));
    auto* previous = slideshow->findChild<QPushButton*>(QStringLiteral("slideshowPrevious"));
    auto* next = slideshow->findChild<QPushButton*>(QStringLiteral("slideshowNext"));
    QTest::mouseClick(next, Qt::LeftButton);
    // The index changes at once, while the pager still starts from position 1.0. Counter, buttons
    // and index follow the target page, not the animation.
    QCOMPARE(slideshow->currentIndex(), 2);
    // The new page slides in from where the last one stood, and then rests alone in view.
    SlidePager* pager = slideshow->pager();
    QVERIFY(pager->isSliding());
    QCOMPARE(pager->position(), 1.0);
    QTRY_VERIFY(!pager->isSliding());
    QCOMPARE(pager->position(), 2.0);
    QVERIFY(pager->page(2)->isVisible());
    QVERIFY(!pager->page(1)->isVisible());
    QVERIFY(!next->isEnabled());
    QVERIFY(previous->isEnabled());
    // Called directly because the button is disabled on the last page: the method has to stop at
    // the end by itself and not wrap round to the first image.
    slideshow->next();
    QCOMPARE(slideshow->currentIndex(), 2);
    // Two clicks with no wait in between, so a click during a slide must count too: the index goes
    // from 2 through 1 to 0.
    QTest::mouseClick(previous, Qt::LeftButton);
    QTest::mouseClick(previous, Qt::LeftButton);
    QCOMPARE(slideshow->counterText(), QStringLiteral("1 / 3"));
    QVERIFY(!previous->isEnabled());
    // The arrows page from wherever the keyboard focus is, a button included (a button alone
    // would move the focus with them).
    QVERIFY(QTest::qWaitForWindowActive(slideshow));
    auto* close = slideshow->findChild<QPushButton*>(QStringLiteral("slideshowClose"));
    close->setFocus();
    QTest::keyClick(close, Qt::Key_Right);
    QCOMPARE(slideshow->currentIndex(), 1);
    QTest::keyClick(close, Qt::Key_Left);
    QCOMPARE(slideshow->currentIndex(), 0);
    QTest::keyClick(close, Qt::Key_Right);
    QCOMPARE(slideshow->currentIndex(), 1);

    // Created only now, right before the one click that opens a link; the slideshow stands at
    // index 1, so the expected address is img-1.png.
    UrlCatcher catcher;
    QTest::mouseClick(slideshow->findChild<QPushButton*>(QStringLiteral("slideshowOpen")), Qt::LeftButton);
    QCOMPARE(catcher.opened, QList<QUrl>{QUrl(QStringLiteral("http://127.0.0.1:9/img-1.png"))});
    QTest::mouseClick(slideshow->findChild<QPushButton*>(QStringLiteral("slideshowClose")), Qt::LeftButton);
    // Closing deletes the dialog rather than hiding it, so pointers to its buttons must not be
    // used from here on. The lookup is repeated because the deletion may wait for the event loop.
    QTRY_VERIFY(!window.findChild<ImageSlideshowDialog*>(QStringLiteral("imageSlideshow")));

    // One image: no previous and next buttons.
    ImageSlideshowDialog single(imageRefs(1), 0);
    QVERIFY(!single.findChild<QPushButton*>(QStringLiteral("slideshowPrevious")));
    QVERIFY(!single.findChild<QPushButton*>(QStringLiteral("slideshowNext")));
    QCOMPARE(single.counterText(), QStringLiteral("1 / 1"));
}

KS_TEST_MAIN(TstReplyCards)
} // namespace KS_TEST_UNIT

#include "tst_reply_cards.moc"
