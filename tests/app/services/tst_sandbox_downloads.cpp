#include "config/env.h"
#include "routes/reply_demos.h"
#include "services/sandbox_downloads.h"
#include "shared/errors.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
// A file that cannot be opened reads as empty, so comparing with a non-empty body also proves that
// the file exists.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Storing under a path already in use replaces the body, which lets one URL serve "first" and
// later "second".
void putFile(BackendStandin& standin, const QString& path, const QByteArray& body) {
    standin.store<SandboxFileStore>().files[path] = {body, "application/octet-stream"};
}
} // namespace

// Qt Test runs each private slot as a test, and pairs a slot with its _data slot by name:
// safeFileName() runs once for each row of safeFileName_data(). Renaming one of a pair without the
// other breaks the link.
class TstSandboxDownloads : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void safeFileName_data();
    void safeFileName();
    void savesWithoutOverwriting();
    void failures_data();
    void failures();
    void tokenOnlyForTheBackend();
    void folderFromSettingsOrHome();
    void bodyGoesToTheFileAsItArrives();
    void aBodyCutShortLeavesNoFile();
};

// Each row gives a name as it may arrive and the name to save under. Only the last path segment
// counts, and it is judged after percent-decoding. The Windows rules are expected on every
// platform.
void TstSandboxDownloads::safeFileName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected"); // "-" when refused
    QTest::newRow("plain") << QStringLiteral("report.pdf") << QStringLiteral("report.pdf");
    QTest::newRow("unix path") << QStringLiteral("../../etc/passwd") << QStringLiteral("passwd");
    QTest::newRow("windows path") << QStringLiteral("..\\..\\Windows\\evil.dll")
                                  << QStringLiteral("evil.dll");
    // Decoding has to come before the path is cut: "..%2F..%2Fbashrc" holds no separator until %2F
    // becomes "/", and only then is "bashrc" the last segment.
    QTest::newRow("encoded separators") << QStringLiteral("..%2F..%2Fbashrc") << QStringLiteral("bashrc");
    QTest::newRow("encoded space") << QStringLiteral("my%20chart.png") << QStringLiteral("my chart.png");
    QTest::newRow("empty") << QString() << QStringLiteral("-");
    QTest::newRow("dot") << QStringLiteral(".") << QStringLiteral("-");
    QTest::newRow("dot dot after a folder") << QStringLiteral("out/..") << QStringLiteral("-");
    // Nothing follows the last separator, so the name is refused; it does not fall back to "out".
    QTest::newRow("trailing separator") << QStringLiteral("out/") << QStringLiteral("-");
    // On Windows a colon marks a drive or an alternate data stream, so such a name would not be a
    // plain file in the folder.
    QTest::newRow("drive or stream") << QStringLiteral("C:evil.txt") << QStringLiteral("-");
    QTest::newRow("device") << QStringLiteral("CON") << QStringLiteral("-");
    // Windows reserves device names with an extension too, so the part before the dot is what must
    // be compared.
    QTest::newRow("device with extension") << QStringLiteral("out/nul.txt") << QStringLiteral("-");
    QTest::newRow("device in lower case") << QStringLiteral("com1") << QStringLiteral("-");
    // The whole stem has to match a device: "console" merely begins with "con".
    QTest::newRow("not a device") << QStringLiteral("console.log") << QStringLiteral("console.log");
    QTest::newRow("control character") << QStringLiteral("a%0Ab.txt") << QStringLiteral("-");
    QTest::newRow("hidden name") << QStringLiteral(".env") << QStringLiteral(".env");
    // Windows drops trailing dots when it creates a file, so this name would end up as
    // "report.pdf.exe".
    QTest::newRow("trailing dot") << QStringLiteral("report.pdf.exe.") << QStringLiteral("-");
    QTest::newRow("encoded trailing dot") << QStringLiteral("run.bat%2E") << QStringLiteral("-");
    // %C2%85 is the UTF-8 form of U+0085, a control character above the ASCII range; a check for
    // codes below 0x20 alone would let it pass.
    QTest::newRow("next line") << QStringLiteral("a%C2%85b.txt") << QStringLiteral("-");
    QTest::newRow("C1 control") << (QStringLiteral("a") + QChar(0x9b) + QStringLiteral("b.txt"))
                                << QStringLiteral("-");
    // %E2%80%AE decodes to U+202E, which shows the text after it reversed: "fdp.exe" reads as
    // "exe.pdf" while the file is still an .exe.
    QTest::newRow("right-to-left override")
        << QStringLiteral("invoice%E2%80%AEfdp.exe") << QStringLiteral("-");
    QTest::newRow("right-to-left isolate")
        << (QStringLiteral("a") + QChar(0x2067) + QStringLiteral("b.txt")) << QStringLiteral("-");
    // Two dots are refused only as the whole segment, not inside a longer name.
    QTest::newRow("dots inside") << QStringLiteral("v1..2.tar.gz") << QStringLiteral("v1..2.tar.gz");
    QTest::newRow("accents kept") << QStringLiteral("r%C3%A9sum%C3%A9.pdf")
                                  << (QStringLiteral("r") + QChar(0xe9) + QStringLiteral("sum") +
                                      QChar(0xe9) + QStringLiteral(".pdf"));
}

void TstSandboxDownloads::safeFileName() {
    QFETCH(QString, name);
    QFETCH(QString, expected);
    const std::optional<QString> got = SandboxDownloads::safeFileName(name);
    // A refusal is an empty optional and becomes "-" here. An empty string returned as a name
    // would still fail, because it differs from "-".
    QCOMPARE(got.value_or(QStringLiteral("-")), expected);
}

void TstSandboxDownloads::savesWithoutOverwriting() {
    TestEnv env;
    putFile(env.standin(), QStringLiteral("out/report.pdf"), "first");
    QTemporaryDir dir;
    // The folder does not exist yet: it is created.
    const QString folder = dir.filePath(QStringLiteral("nested/Downloads"));
    const QUrl url(env.standin().baseUrl() + QStringLiteral("/files/out/report.pdf"));
    QPointer<BackendSession> nam(&env.backend());

    const QString first =
        await(SandboxDownloads::download(nam, url, folder, QStringLiteral("out/report.pdf")));
    QCOMPARE(first, QDir(folder).filePath(QStringLiteral("report.pdf")));
    QCOMPARE(readAll(first), QByteArray("first"));

    putFile(env.standin(), QStringLiteral("out/report.pdf"), "second");
    const QString second = await(SandboxDownloads::download(nam, url, folder, QStringLiteral("report.pdf")));
    // The number goes before the extension and rises until a name is free: "report.pdf" is taken,
    // so "report (1).pdf", then "report (2).pdf".
    QCOMPARE(second, QDir(folder).filePath(QStringLiteral("report (1).pdf")));
    const QString third = await(SandboxDownloads::download(nam, url, folder, QStringLiteral("report.pdf")));
    QCOMPARE(third, QDir(folder).filePath(QStringLiteral("report (2).pdf")));
    // Read again after the later downloads, to show that they left the earlier files alone.
    QCOMPARE(readAll(first), QByteArray("first"));
    QCOMPARE(readAll(second), QByteArray("second"));

    // A name that climbs out of the folder lands inside it.
    const QString inside =
        await(SandboxDownloads::download(nam, url, folder, QStringLiteral("../../escape.pdf")));
    // From nested/Downloads, "../../" leads up to the temporary folder itself, which is why the
    // next check looks for escape.pdf there.
    QCOMPARE(QFileInfo(inside).absolutePath(), QFileInfo(folder).absoluteFilePath());
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("escape.pdf"))));
}

void TstSandboxDownloads::failures_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("status"); // scripted status, 0: the route answers
    QTest::addColumn<QString>("error");
    QTest::newRow("missing file") << QStringLiteral("/files/nothing.csv") << QStringLiteral("nothing.csv")
                                  << 0 << QStringLiteral("HTTP 404");
    QTest::newRow("server error") << QStringLiteral("/files/out/data.csv") << QStringLiteral("data.csv")
                                  << 500 << QStringLiteral("HTTP 500");
    QTest::newRow("device name") << QStringLiteral("/files/out/data.csv") << QStringLiteral("AUX") << 0
                                 << QStringLiteral("the file name \"AUX\" cannot be saved");
}

void TstSandboxDownloads::failures() {
    QFETCH(QString, path);
    QFETCH(QString, name);
    QFETCH(int, status);
    QFETCH(QString, error);
    TestEnv env;
    // A scripted reply takes the place of the route for this path; with 0 the route gives its own
    // answer.
    if (status)
        env.standin().script("GET", path, StandinReply::text(status, "boom"));
    QTemporaryDir dir;
    try {
        await(SandboxDownloads::download(&env.backend(), QUrl(env.standin().baseUrl() + path), dir.path(),
                                         name));
        QFAIL("the download should fail");
    } catch (const PlainException& e) {
        QCOMPARE(e.message, error);
    }
    // Hidden files are listed as well, so a partial file left under a dot name would also be
    // noticed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TstSandboxDownloads::tokenOnlyForTheBackend() {
    TestEnv env;
    env.backend().setToken(QStringLiteral("secret-token"));
    const QString base = env.standin().baseUrl();
    QCOMPARE(SandboxDownloads::authorizationFor(QUrl(base + QStringLiteral("/api/v1/chat/files/a.png")),
                                                &env.backend()),
             QByteArray("Bearer secret-token"));
    // Another port, host or scheme of the same machine is another origin.
    QUrl otherPort(base);
    // This needs an explicit port in the base URL, since QUrl::port() gives -1 where there is
    // none.
    otherPort.setPort(otherPort.port() + 1);
    QVERIFY(SandboxDownloads::authorizationFor(otherPort, &env.backend()).isEmpty());
    // Nobody signed in: no token for anyone.
    QVERIFY(
        SandboxDownloads::authorizationFor(QUrl(base + QStringLiteral("/api/v1/chat/files/a.png")), nullptr)
            .isEmpty());
    // A session with a token is passed here, so the empty result comes from the foreign origin and
    // not from a missing session.
    QVERIFY(SandboxDownloads::authorizationFor(QUrl(QStringLiteral("http://localhost:9090/files/a.png")),
                                               &env.backend())
                .isEmpty());
    QVERIFY(
        SandboxDownloads::authorizationFor(QUrl(QStringLiteral("https://example.com/a.png")), &env.backend())
            .isEmpty());

    // Through the backend's files route the download carries the token; the sandbox's own
    // route is asked without it.
    QTemporaryDir dir;
    await(SandboxDownloads::download(&env.backend(),
                                     QUrl(base + QStringLiteral("/api/v1/chat/files/out/data.csv")),
                                     dir.path(), QStringLiteral("data.csv")));
    const HttpRequest* last = env.standin().lastRequest();
    QCOMPARE(last->header("Authorization"), QByteArray("Bearer secret-token"));
}

void TstSandboxDownloads::folderFromSettingsOrHome() {
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", "/home/someone");
    SandboxDownloads::setConfiguredFolderSource([] { return QString(); });
    QCOMPARE(SandboxDownloads::folder(), QStringLiteral("/home/someone/Downloads"));
    // A configured folder is used as it is, with no "Downloads" added.
    SandboxDownloads::setConfiguredFolderSource([] { return QStringLiteral("/data/sandbox"); });
    QCOMPARE(SandboxDownloads::folder(), QStringLiteral("/data/sandbox"));
    // Clearing the source brings back the home rule for the checks below and keeps this lambda
    // from reaching later tests.
    SandboxDownloads::setConfiguredFolderSource(nullptr);
    // The application's one home-folder rule: USERPROFILE first, wherever both are set.
    qputenv("USERPROFILE", "C:/Users/someone");
    QCOMPARE(SandboxDownloads::folder(), QStringLiteral("C:/Users/someone/Downloads"));
    qunsetenv("HOME");
    QCOMPARE(SandboxDownloads::folder(), QStringLiteral("C:/Users/someone/Downloads"));
    // With neither variable set the result is empty, not a bare "/Downloads" at the root.
    qunsetenv("USERPROFILE");
    QCOMPARE(SandboxDownloads::folder(), QString());
    qputenv("HOME", home);
}

// A large file is written while it comes in: its first piece is on disk before the answer ends,
// and nothing waits in memory for the whole body.
void TstSandboxDownloads::bodyGoesToTheFileAsItArrives() {
    TestEnv env;
    QPointer<HttpResponder> held;
    env.standin().route("GET", QStringLiteral("/files/big.bin"),
                        [&held](const HttpRequest&, const BackendStandin::Params&, HttpResponder* out) {
                            // The handler returns without ending the answer, so the test decides
                            // through held when the rest arrives.
                            out->beginStream(200, {{"Content-Type", "application/octet-stream"}});
                            out->write(QByteArray(256 * 1024, 'a'));
                            held = out;
                        });
    QTemporaryDir dir;
    auto task = SandboxDownloads::download(&env.backend(),
                                           QUrl(env.standin().baseUrl() + QStringLiteral("/files/big.bin")),
                                           dir.path(), QStringLiteral("big.bin"));
    const QString path = dir.filePath(QStringLiteral("big.bin"));
    // The macro evaluates its expression anew on each try, so a fresh QFileInfo reads the current
    // size. It must reach 262144 bytes while the answer is still open.
    QTRY_COMPARE(QFileInfo(path).size(), qint64(256 * 1024));
    QVERIFY(held);
    held->write(QByteArray(1024, 'b'));
    held->end();
    QCOMPARE(await(std::move(task)), path);
    const QByteArray body = readAll(path);
    // 256 KiB from the handler and 1 KiB sent later make 257 KiB; the run of "b" at the end shows
    // that the late piece was appended in order.
    QCOMPARE(body.size(), 257 * 1024);
    QVERIFY(body.endsWith(QByteArray(1024, 'b')));
}

// An answer that breaks off half way is not a file: the part that arrived is removed.
void TstSandboxDownloads::aBodyCutShortLeavesNoFile() {
    TestEnv env;
    QPointer<HttpResponder> held;
    env.standin().route("GET", QStringLiteral("/files/cut.bin"),
                        [&held](const HttpRequest&, const BackendStandin::Params&, HttpResponder* out) {
                            out->beginStream(200, {});
                            out->write(QByteArray(64 * 1024, 'a'));
                            held = out;
                        });
    QTemporaryDir dir;
    auto task = SandboxDownloads::download(&env.backend(),
                                           QUrl(env.standin().baseUrl() + QStringLiteral("/files/cut.bin")),
                                           dir.path(), QStringLiteral("cut.bin"));
    // Cutting the connection before the file exists would let the final check pass without any
    // removal having happened.
    QTRY_VERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("cut.bin"))));
    held->abortConnection();
    try {
        await(std::move(task));
        QFAIL("a cut body should fail");
    } catch (const PlainException& e) {
        // Only the prefix is compared, which leaves the rest of the message free to vary.
        QVERIFY2(e.message.startsWith(QStringLiteral("SocketException: ")), qPrintable(e.message));
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

KS_TEST_GUILESS_MAIN(TstSandboxDownloads)
} // namespace KS_TEST_UNIT

#include "tst_sandbox_downloads.moc"
