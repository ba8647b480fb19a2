// The host file browser against real folders in a temporary directory: listing, icons,
// breadcrumbs and navigation, reveal, sandbox paths, the row menu, drags and the split pane.
#include "models/project_context_ref.h"
#include "project/host_file_browser.h"
#include "project/host_file_preview.h"
#include "project/host_files.h"
#include "project_state/pinned_folder.h"
#include "shared/json.h"
#include "theme/app_theme.h"
#include "ui/snack.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDrag>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace KS_TEST_UNIT {

using namespace ks;

using HostPath::Style;

namespace {

// QFile does not create missing folders, so the parent path is made first; this is how ".git/HEAD"
// also yields the ".git" folder. The QFile destructor flushes and closes the file, so the bytes
// are on disk when the call returns. Opening with WriteOnly empties a file that already exists.
void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A folder gets a trailing slash, so one string list comparison checks names, order and kind
// together: "lib/" is a folder, while "lib-link" without the slash is not.
QStringList names(const std::vector<HostFileEntry>& entries) {
    QStringList out;
    for (const HostFileEntry& e : entries)
        out << (e.isFolder ? e.name + QLatin1Char('/') : e.name);
    return out;
}

// The browser shown on the offscreen screen, its first listing done.
struct Shown {
    // Owned here, so the browser goes away with the Shown. Tests declare the temporary directory
    // and any PinnedFolder before it, which makes them outlive the browser.
    std::unique_ptr<HostFileBrowser> browser;
    // Showing the widget does not wait for the listing; a test must use WAIT_LISTED or a QTRY
    // check before it relies on the entries. The size is fixed so that the row geometry does not
    // depend on the screen.
    explicit Shown(HostFileBrowser::Inputs in, const QString& filesFolder = {},
                   PinnedFolder* pinned = nullptr)
        : browser(std::make_unique<HostFileBrowser>(std::move(in), filesFolder, pinned)) {
        browser->resize(700, 400);
        browser->show();
    }
    // Lets a test write s-> for the browser and s. for the helpers here. WAIT_LISTED relies on it
    // too.
    HostFileBrowser* operator->() const { return browser.get(); }
    // A star marks a crumb drawn in DemiBold or heavier, so the text list also checks the
    // emphasis: inside src/app the result is "shop*", "src", "app*". The order is that of the
    // child widgets, and hidden buttons would be counted as well.
    QStringList crumbs() const {
        QStringList out;
        for (QToolButton* b : browser->findChildren<QToolButton*>())
            if (b->objectName() == QLatin1String("crumbRoot") || b->objectName() == QLatin1String("crumb"))
                out << b->text() + (b->font().weight() >= QFont::DemiBold ? QStringLiteral("*") : QString());
        return out;
    }
    // Tests for existence, not visibility: a check that a button is absent fails even if the
    // button is merely hidden.
    bool hasButton(const char* name) const {
        return browser->findChild<QToolButton*>(QString::fromLatin1(name));
    }
    // An unknown name gives an empty entry instead of a failure. That lets a QTRY check poll for a
    // file that has not been listed yet, by comparing the name of the result.
    const HostFileEntry& entry(const QString& name) const {
        for (const HostFileEntry& e : browser->entries())
            if (e.name == name)
                return e;
        // Static because the function returns a reference, which has to stay valid after the call.
        static const HostFileEntry none;
        return none;
    }
};

// A macro rather than a function, because QTRY_VERIFY returns from the enclosing test when it
// times out. It runs the event loop while it waits. It passes at once when no listing is running,
// so it belongs after the call that starts one.
#define WAIT_LISTED(s) QTRY_VERIFY(!(s)->isListing())

} // namespace

// QtTest finds the tests through the private slots and runs a test once for each row of the slot
// with the same name plus _data. The first tests call the HostFiles functions directly; the later
// ones drive a shown browser. Each builds its own folders, so they do not depend on one another's
// order.
class TstHostFileBrowser : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls this before each test function and again before each data row, so no theme
    // state carries over from one to the next.
    void init() { AppTheme::resetForTests(); }

    void sizeText_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "0B";
        QTest::newRow("below a kilobyte") << qint64(1023) << "1023B";
        QTest::newRow("one kilobyte") << qint64(1024) << "1.0K";
        QTest::newRow("one and a half") << qint64(1536) << "1.5K";
        // 1048575 / 1024 is 1023.999, which one decimal turns into 1024.0. The unit is chosen from
        // the byte count before rounding, so the text stays in K.
        QTest::newRow("rounds up to 1024.0K") << qint64(1048575) << "1024.0K";
        QTest::newRow("one megabyte") << qint64(1048576) << "1.0M";
        // The first factor is a qint64, so the product 5368709120 does not overflow an int.
        // Divided by 1048576 it gives 5120.
        QTest::newRow("no unit above M") << qint64(5) * 1024 * 1024 * 1024 << "5120.0M";
    }
    void sizeText() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(HostFiles::formatSize(bytes), text);
    }

    // Glyphs are compared as code points. Colours that follow the theme are given as words, since
    // their value is known only once the test picks light or dark.
    void icons_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<int>("glyph");
        QTest::addColumn<QString>("color"); // "primary", "muted" or #AARRGGBB
        QTest::newRow("folder") << "src" << true << 0xe2c7 << "primary";
        // The folder flag is looked at before the name, so the .py ending has no effect here.
        QTest::newRow("folder named like a file") << "lib.py" << true << 0xe2c7 << "primary";
        QTest::newRow("image in capitals") << "photo.PNG" << false << 0xe3f4 << "#ff009688";
        QTest::newRow("no extension") << "Makefile" << false << 0xe24d << "muted";
        // The only dot is the first character, so the ending is "env". No icon is set for it and
        // the result equals that of the unknown "data.bin".
        QTest::newRow("dot file keys on env") << ".env" << false << 0xe24d << "muted";
        QTest::newRow("dart") << "main.dart" << false << 0xe00b << "primary";
        QTest::newRow("kotlin") << "App.kt" << false << 0xefef << "#fff57c00";
        QTest::newRow("python") << "run.py" << false << 0xeb8e << "#ff1e88e5";
        QTest::newRow("tsx") << "view.tsx" << false << 0xeb7c << "#ffffa000";
        QTest::newRow("toml") << "Cargo.toml" << false << 0xead3 << "#ff43a047";
        QTest::newRow("mermaid") << "flow.mmd" << false << 0xe4fd << "#ffab47bc";
        QTest::newRow("log") << "app.log" << false << 0xef42 << "muted";
        QTest::newRow("powershell") << "setup.ps1" << false << 0xeb8e << "#ff757575";
        // The ending is "gz", not "tar.gz": only what follows the last dot counts.
        QTest::newRow("last dot wins") << "dist.tar.gz" << false << 0xe1a1 << "muted";
        QTest::newRow("pdf") << "spec.pdf" << false << 0xe415 << "#ffe53935";
        QTest::newRow("rust") << "lib.rs" << false << 0xe322 << "#ffe64a19";
        QTest::newRow("go") << "main.go" << false << 0xe86f << "#ff00acc1";
        QTest::newRow("header") << "a.hpp" << false << 0xe86f << "#ffab47bc";
        QTest::newRow("unknown") << "data.bin" << false << 0xe24d << "muted";
    }
    void icons() {
        QFETCH(QString, name);
        QFETCH(bool, folder);
        QFETCH(int, glyph);
        QFETCH(QString, color);
        // Both themes are tried because the fixed colours must be the same in each, while primary
        // and muted must follow the flag.
        for (bool dark : {false, true}) {
            const HostFiles::FileIcon icon = HostFiles::fileIcon(name, folder, dark);
            QCOMPARE(int(icon.glyph), glyph);
            const QColor expected = color == "primary" ? AppTheme::primary(dark)
                                    : color == "muted" ? AppTheme::mutedMark(dark)
                                                       : QColor(color);
            QCOMPARE(icon.color, expected);
        }
    }

    void paths_data() {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QStringList>("segments");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("display");
        QTest::newRow("root itself") << "C:\\work\\shop" << QStringList{} << "C:\\work\\shop"
                                     << "shop";
        QTest::newRow("two segments")
            << "C:\\work\\shop" << QStringList{"src", "app"} << "C:\\work\\shop\\src\\app"
            << "shop";
        // currentPath puts its own separator after the root without looking at how the root ends,
        // so the result holds two backslashes before "src". displayRoot ignores the trailing one
        // and still finds "shop".
        QTest::newRow("root ending in a separator")
            << "C:\\work\\shop\\" << QStringList{"src"} << "C:\\work\\shop\\\\src"
            << "shop";
        // There is no last part to show, so the root is displayed as it stands. With no segments
        // the path is also returned unchanged, even in the Windows style.
        QTest::newRow("bare drive root") << "/" << QStringList{} << "/"
                                         << "/";
    }
    void paths() {
        QFETCH(QString, root);
        QFETCH(QStringList, segments);
        QFETCH(QString, current);
        QFETCH(QString, display);
        // The style decides which separator joins the segments. displayRoot gets no style and has
        // to recognise the separator from the path itself.
        QCOMPARE(HostFiles::currentPath(root, segments, Style::Windows), current);
        QCOMPARE(HostFiles::displayRoot(root), display);
    }

    // Three cases, in the order they are tried in effect: below the host files folder the rest of
    // the path is kept, below the project root the part after the root is kept, and anywhere else
    // only the last name remains.
    void sandboxForm_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("shown");
        QTest::newRow("under the host files folder") << "C:\\Users\\ann\\kestrova-files\\shop\\src\\main.py"
                                                     << "/kestrova-files/shop/src/main.py";
        QTest::newRow("other letter case") << "c:\\USERS\\ann\\kestrova-files\\shop"
                                           << "/kestrova-files/shop";
        QTest::newRow("the host files folder itself") << "C:\\Users\\ann\\kestrova-files"
                                                      << "/kestrova-files";
        // The root's own name is dropped: "C:\work\shop\src\a.py" leaves "src\a.py", which becomes
        // "/kestrova-files/src/a.py" with no "shop" in it.
        QTest::newRow("under the root") << "C:\\work\\shop\\src\\a.py"
                                        << "/kestrova-files/src/a.py";
        QTest::newRow("elsewhere: last part") << "D:\\other\\x.py"
                                              << "/kestrova-files/x.py";
        // A prefix counts only when it ends at a separator. Plain text matching would take
        // "kestrova-files-old" for the files folder.
        QTest::newRow("a sibling with a longer name is elsewhere")
            << "C:\\Users\\ann\\kestrova-files-old\\y.txt"
            << "/kestrova-files/y.txt";
    }
    void sandboxForm() {
        QFETCH(QString, path);
        QFETCH(QString, shown);
        // The files folder is passed with mixed slashes on purpose, so both kinds must compare as
        // equal.
        QCOMPARE(HostFiles::sandboxForm(path, "C:\\work\\shop", "C:\\Users\\ann/kestrova-files"), shown);
    }

    // The segments are the folders between the root and the file, without the file name:
    // "src\app\main.py" gives "src" and "app".
    void folderSegments_data() {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("inside");
        QTest::addColumn<QStringList>("segments");
        const QString root = "C:\\work\\shop";
        QTest::newRow("nested file") << root << "C:\\work\\shop\\src\\app\\main.py" << true
                                     << QStringList{"src", "app"};
        QTest::newRow("other letter case") << root << "C:\\WORK\\SHOP\\README.md" << true << QStringList{};
        // The root itself is inside with an empty list, which is a different answer from no value
        // at all. Forward slashes and a trailing one make no difference.
        QTest::newRow("the root itself") << root << "C:/work/shop/" << true << QStringList{};
        QTest::newRow("root with a trailing slash") << "C:\\work\\shop\\"
                                                    << "C:\\work\\shop\\a\\b.txt" << true << QStringList{"a"};
        QTest::newRow("outside") << root << "C:\\other\\x.py" << false << QStringList{};
        QTest::newRow("a sibling folder with a longer name")
            << root << "C:\\work\\shopping\\x.py" << false << QStringList{};
        // The text starts with the root, yet the dots lead to "C:\work\secret". A check of the
        // prefix alone would accept it.
        QTest::newRow("climbing out")
            << root << "C:\\work\\shop\\..\\secret\\x.txt" << false << QStringList{};
    }
    void folderSegments() {
        QFETCH(QString, root);
        QFETCH(QString, path);
        QFETCH(bool, inside);
        QFETCH(QStringList, segments);
        const std::optional<QStringList> got = HostFiles::folderSegmentsFor(path, root);
        QCOMPARE(got.has_value(), inside);
        // Outside the root there is no value, so the list may be read only after the check above.
        if (inside)
            QCOMPARE(*got, segments);
    }

    void listingTable() {
        QTemporaryDir dir;
        const QString root = dir.path();
        write(root + "/b.txt", "bee");
        write(root + "/A.md", "# a");
        write(root + "/.git/HEAD", "ref");
        write(root + "/lib/x.py", "x");
        // Points at a real folder, but is expected without a slash and among the files, so the
        // browser does not treat it as a folder to enter. The link below has no target and must be
        // listed all the same.
        QVERIFY(QFile::link(root + "/lib", root + "/lib-link"));
        QVERIFY(QFile::link(root + "/gone", root + "/broken-link"));
        const HostFiles::Listing listing = HostFiles::listFolder(root);
        QVERIFY(!listing.error);
        // Hidden names are listed, folders come first, links are never folders.
        QCOMPARE(names(listing.entries),
                 (QStringList{".git/", "lib/", "A.md", "b.txt", "broken-link", "lib-link"}));
        for (const HostFileEntry& e : listing.entries) {
            // A link's path is its own place in the folder, not the place it points to.
            QCOMPARE(e.path, root + "/" + e.name);
            if (e.name == "b.txt")
                QCOMPARE(e.size, qint64(3));
        }
        const QString missing = root + "/nowhere";
        QCOMPARE(HostFiles::listFolder(missing).error.value_or(""), "Directory not found: " + missing);
        // A plain file given as the folder gets the same message as a path that does not exist.
        QCOMPARE(HostFiles::listFolder(root + "/b.txt").error.value_or(""),
                 "Directory not found: " + root + "/b.txt");
    }

    // A folder the user may not read says so. Root reads every folder, so under root (as on the
    // build machines) the listing is asked by a child process that has given root up.
    void unreadableFolder() {
        QTemporaryDir dir;
        const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                          QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                          QFileDevice::ExeOther;
        // QTemporaryDir makes its folder for the owner alone. The child runs as another user and
        // needs to pass through this folder, or it would fail before it reached the locked one.
        QVERIFY(QFile::setPermissions(dir.path(), open));
        const QString locked = dir.path() + "/locked";
        write(locked + "/secret.txt", "s");
        // Set after the file is written inside, since without the execute bit an ordinary user
        // could no longer create it.
        QVERIFY(QFile::setPermissions(locked, QFileDevice::WriteOwner));
        QString error;
        if (geteuid() != 0) {
            error = HostFiles::listFolder(locked).error.value_or(QString());
        } else {
            // The forked child has its own copy of memory, so its message has to come back through
            // a pipe.
            int out[2];
            QCOMPARE(pipe(out), 0);
            const pid_t child = fork();
            QVERIFY(child >= 0);
            if (child == 0) {
                ::close(out[0]);
                const uid_t nobody = 65534;
                // The group goes first: once the user id is no longer root, the process may not
                // change its group.
                if (setgid(nobody) != 0 || setuid(nobody) != 0)
                    _exit(2);
                const QByteArray said = HostFiles::listFolder(locked).error.value_or(QString()).toUtf8();
                // A write that is cut short is told apart by exit code 3, so a partial message is
                // not mistaken for a wrong one.
                const bool whole = ::write(out[1], said.constData(), size_t(said.size())) == said.size();
                // _exit skips destructors and exit handlers. With a normal return the child would
                // remove the temporary directory and carry on running the tests beside its parent.
                _exit(whole ? 0 : 3);
            }
            ::close(out[1]);
            QByteArray said;
            char buffer[512];
            // The loop ends when read returns 0, which needs every write end closed. The parent
            // therefore closes its own copy first; otherwise it would wait for itself.
            for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
                said.append(buffer, n);
            ::close(out[0]);
            int status = 0;
            // Collects the child and its status. The next two checks separate death by a signal
            // from an exit code: 2 means root could not be given up, 3 an incomplete write.
            QCOMPARE(waitpid(child, &status, 0), child);
            QVERIFY(WIFEXITED(status));
            QCOMPARE(WEXITSTATUS(status), 0);
            error = QString::fromUtf8(said);
        }
        // Comes before the comparison, because a failed QCOMPARE leaves the function and the
        // temporary directory could then not be emptied by an ordinary user.
        QFile::setPermissions(locked,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(error, "Cannot list directory (permission denied): " + locked);
    }

    // The limit used by the test is 16 bytes, so the rows of 16 and 17 letters sit on either side
    // of it.
    void readDecisions_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("content"); // "-" for none
        QTest::addColumn<QString>("errorPart");
        // An empty file is a success with empty content, not a missing result.
        QTest::newRow("empty") << QByteArray() << ""
                               << "";
        QTest::newRow("utf-8 text") << QByteArray("h\xc3\xa9llo\n") << QString::fromUtf8("h\xc3\xa9llo\n")
                                    << "";
        QTest::newRow("at the limit") << QByteArray(16, 'a') << QString(16, 'a') << "";
        QTest::newRow("over the limit") << QByteArray(17, 'a') << "-"
                                        << "too large to preview";
        // In UTF-8 the byte 0xE9 opens a sequence of three bytes. Here the text ends after it, so
        // the decoding fails.
        QTest::newRow("latin-1 bytes") << QByteArray("caf\xe9") << "-"
                                       << "Binary file";
        // The length is passed because the literal contains NUL bytes, at which QByteArray would
        // otherwise stop. At exactly 16 bytes the data is within the limit, so it is refused for
        // its content and not for its size.
        QTest::newRow("png header") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << "-"
                                    << "Binary file";
        // These five bytes are valid UTF-8, so the NUL alone makes the file binary.
        QTest::newRow("valid utf-8 with NUL") << QByteArray("ab\0cd", 5) << "-"
                                              << "Binary file";
    }
    void readDecisions() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, content);
        QFETCH(QString, errorPart);
        QTemporaryDir dir;
        const QString path = dir.path() + "/f";
        write(path, bytes);
        const HostFiles::TextRead read = HostFiles::readText(path, 16);
        if (content == "-") {
            // Content and error exclude each other: a refused file has no content, an accepted one
            // no error.
            QVERIFY(!read.content);
            QVERIFY2(read.error && read.error->contains(errorPart),
                     qPrintable(read.error.value_or("<none>")));
        } else {
            QVERIFY2(!read.error, qPrintable(read.error.value_or("")));
            QCOMPARE(*read.content, content);
            // The size counts bytes, not characters: "héllo" with its line end is 7 bytes but 6
            // characters.
            QCOMPARE(read.size, qint64(bytes.size()));
        }
        QVERIFY(HostFiles::readText(dir.path() + "/missing").error);
        QVERIFY(HostFiles::readText(dir.path()).error);
        // A device that delivers bytes without end has to give an error rather than be read.
        QVERIFY(HostFiles::readText("/dev/zero").error);
        // A pipe without a writer would block an open forever.
        QCOMPARE(::mkfifo(QFile::encodeName(dir.path() + "/pipe").constData(), 0600), 0);
        QVERIFY(HostFiles::readText(dir.path() + "/pipe").error);
    }

    // A project's files are read where they really are: a link out of the project (a cloned
    // repository's README.md pointing at the user's keys) names where it points instead.
    void linksOutOfTheProject_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("content"); // "-": refused as pointing outside
        QTest::newRow("plain file") << "plain.md"
                                    << "inside";
        QTest::newRow("link within") << "again.md"
                                     << "inside";
        QTest::newRow("link to a file outside") << "README.md"
                                                << "-";
        QTest::newRow("file under a folder link") << "docs/secret.txt"
                                                  << "-";
        // No link is involved here; the dots alone leave the project.
        QTest::newRow("dot-dot out") << "../home/secret.txt"
                                     << "-";
        // chain.md points at README.md, which is still in the project, and only the second step
        // leaves it. Looking at one link would not be enough.
        QTest::newRow("link to a link outside") << "chain.md"
                                                << "-";
    }
    void linksOutOfTheProject() {
        QFETCH(QString, name);
        QFETCH(QString, content);
        QTemporaryDir dir;
        const QString root = dir.path() + "/repo";
        const QString home = dir.path() + "/home";
        write(root + "/plain.md", "inside");
        write(home + "/secret.txt", "sk-private");
        QVERIFY(QFile::link(root + "/plain.md", root + "/again.md"));
        QVERIFY(QFile::link(home + "/secret.txt", root + "/README.md"));
        QVERIFY(QFile::link(home, root + "/docs"));
        QVERIFY(QFile::link(root + "/README.md", root + "/chain.md"));
        // The four refused names reach the same secret.txt by a link, a linked folder, dots and
        // two links, so one expected message fits them all.
        const HostFiles::TextRead read = HostFiles::readTextUnder(root, root + "/" + name);
        if (content == "-") {
            QVERIFY(!read.content);
            QVERIFY2(read.error &&
                         read.error->contains("links outside the project, to " + home + "/secret.txt"),
                     qPrintable(read.error.value_or("<none>")));
        } else {
            QVERIFY2(!read.error, qPrintable(read.error.value_or("")));
            QCOMPARE(*read.content, content);
        }
        // The browser's preview reads the same way.
        Shown s({root, true, true, false, false, {}, {}, {}});
        WAIT_LISTED(s);
        // The entry is built by hand, since names such as "docs/secret.txt" are not rows of the
        // root listing. Its values are name, path, not a folder, and size 0.
        s->activate({name.section('/', -1), root + "/" + name, false, 0});
        auto* preview = s->findChild<FilePreview*>();
        QVERIFY(preview);
        // The preview fills in after activate returns, hence the wait. A refused file must end as
        // an error body and not as an empty preview.
        QTRY_COMPARE(FilePreview::TestAccess(*preview).body(),
                     content == "-" ? FilePreview::Body::Error : FilePreview::Body::Markdown);
    }

    void breadcrumbsAndNavigation() {
        QTemporaryDir dir;
        const QString root = dir.path() + "/shop";
        write(root + "/src/app/main.py", "print(1)\n");
        write(root + "/README.md", "# shop\n");
        Shown s({root, true, true, false, true, {}, {}, {}});
        WAIT_LISTED(s);
        QCOMPARE(names(s->entries()), (QStringList{"src/", "README.md"}));
        QCOMPARE(s.crumbs(), (QStringList{"shop*"}));
        // At the root the up button does not exist at all. Collapse and reveal are missing because
        // the callbacks and the reveal path are empty in these inputs; revealAndScroll supplies
        // them and gets both buttons.
        QVERIFY(!s.hasButton("crumbUp"));
        QVERIFY(!s.hasButton("crumbCollapse"));
        QVERIFY(!s.hasButton("crumbReveal"));

        // Two quick taps on a folder row enter it once.
        auto* list = s->findChild<QListView*>("hostFileList");
        // visualRect needs a list that has been laid out, so the row position is taken only once
        // the list is visible.
        QTRY_VERIFY(list->isVisible());
        const QPoint row0 = list->visualRect(list->model()->index(0, 0)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row0);
        // After the first click row 0 may already be "app" inside src. If this second click
        // counted, the segments would be "src", "app" instead of "src".
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row0);
        WAIT_LISTED(s);
        QCOMPARE(s->segments(), QStringList{"src"});
        s->activate(s.entry("app"));
        WAIT_LISTED(s);
        QCOMPARE(s->segments(), (QStringList{"src", "app"}));
        QCOMPARE(s->currentPath(), root + "/src/app");
        QCOMPARE(s.crumbs(), (QStringList{"shop*", "src", "app*"}));
        QVERIFY(s.hasButton("crumbUp"));
        QCOMPARE(names(s->entries()), (QStringList{"main.py"}));

        // The last crumb lists the same folder again; an index out of range does nothing.
        QSignalSpy listed(s.browser.get(), &HostFileBrowser::listed);
        // Crumb indexes count the segments and leave out the root: 0 is "src" and 1 is "app".
        s->navigateToCrumb(1);
        // The segments stay the same, so the signal is the evidence that the folder was listed
        // again.
        QTRY_COMPARE(listed.count(), 1);
        QCOMPARE(s->segments(), (QStringList{"src", "app"}));
        // With two segments the valid indexes are 0 and 1, so these calls try one step past each
        // end.
        s->navigateToCrumb(2);
        s->navigateToCrumb(-1);
        QCOMPARE(s->segments(), (QStringList{"src", "app"}));

        // Keeps the segments up to and including the index, so "app" is dropped and "src" remains.
        s->navigateToCrumb(0);
        WAIT_LISTED(s);
        QCOMPARE(s->segments(), (QStringList{"src"}));
        s->navigateUp();
        WAIT_LISTED(s);
        QVERIFY(s->segments().isEmpty());
        QVERIFY(!s.hasButton("crumbUp"));
        s->activate(s.entry("src"));
        WAIT_LISTED(s);
        s->navigateToRoot();
        WAIT_LISTED(s);
        QVERIFY(s->segments().isEmpty());
        QCOMPARE(names(s->entries()), (QStringList{"src/", "README.md"}));
    }

    void missingAndEmptyFolders() {
        QTemporaryDir dir;
        const QString root = dir.path() + "/shop";
        QDir().mkpath(root + "/empty");
        QDir().mkpath(root + "/doomed");
        Shown s({root, false, true, false, true, {}, {}, {}});
        WAIT_LISTED(s);
        s->activate(s.entry("empty"));
        WAIT_LISTED(s);
        QVERIFY(s->entries().empty());
        bool emptyShown = false;
        // findChildren also returns hidden labels, so the text alone would not prove that the
        // message is on the screen.
        for (QLabel* l : s->findChildren<QLabel*>())
            emptyShown |= l->text() == "Empty directory" && l->isVisible();
        QVERIFY(emptyShown);

        s->navigateUp();
        WAIT_LISTED(s);
        s->activate(s.entry("doomed"));
        WAIT_LISTED(s);
        // The folder vanishes while the browser is inside it. The refresh keeps the segments and
        // reports the error instead of jumping to a parent folder.
        QVERIFY(QDir(root + "/doomed").removeRecursively());
        s->refresh();
        WAIT_LISTED(s);
        QCOMPARE(s->listingError().value_or(""), "Directory not found: " + root + "/doomed");
        // The bar stays usable.
        QVERIFY(s.hasButton("crumbUp"));
        s->navigateUp();
        WAIT_LISTED(s);
        // A listing that succeeds clears the error of the one before.
        QVERIFY(!s->listingError());

        // Here the root itself never existed. The refresh button must still be there, so that the
        // user can try again.
        Shown none({dir.path() + "/never", false, true, false, true, {}, {}, {}});
        WAIT_LISTED(none);
        QCOMPARE(none->listingError().value_or(""), "Directory not found: " + dir.path() + "/never");
        QVERIFY(none.hasButton("crumbRefresh"));
    }

    void revealAndScroll() {
        QTemporaryDir dir;
        const QString root = dir.path() + "/Shop";
        // The numbers are padded to three digits, so the order by name equals the order by number
        // and f200.py is row 200. With 300 rows the list is also far too long for the window.
        for (int i = 0; i < 300; ++i)
            write(root + QStringLiteral("/src/app/f%1.py").arg(i, 3, 10, QLatin1Char('0')), "x");
        write(root + "/README.md", "# r");
        QString opened;
        HostFileBrowser::Inputs in{root,  false,
                                   true,  false,
                                   true,  [&](const QString& p) { opened = p; },
                                   [] {}, root + "/src/app/f200.py"};
        Shown s(in);
        // The start reveals the open file: its folder listed, its row selected and centred.
        QTRY_COMPARE(s->segments(), (QStringList{"src", "app"}));
        // The selection waits for the folder's listing, so it may arrive later than the segments
        // checked above.
        QTRY_VERIFY(s->selected().has_value());
        QCOMPARE(s->selected()->name, "f200.py");
        QVERIFY(s.hasButton("crumbReveal"));
        QVERIFY(s.hasButton("crumbCollapse"));
        auto* list = s->findChild<QListView*>("hostFileList");
        QTRY_VERIFY(list->verticalScrollBar()->value() > 0);
        const QRect row = list->visualRect(list->model()->index(200, 0));
        QCOMPARE(row.height(), 26);
        // Row 200 has its middle at 200 * 26 + 13 = 5213 pixels in the list, so the view has to
        // scroll to centre it. One pixel is allowed for the rounding when heights are halved.
        QVERIFY(qAbs(row.center().y() - list->viewport()->height() / 2) <= 1);

        // Outside the root: nothing changes.
        s->reveal(dir.path() + "/other/x.py");
        // Checked without a wait, because a path outside the root must not start any move.
        QCOMPARE(s->segments(), (QStringList{"src", "app"}));
        // Another letter case of the root: the root folder, README.md selected.
        s->reveal(dir.path() + "/SHOP/README.md");
        QTRY_COMPARE(s->segments(), QStringList{});
        QTRY_COMPARE(s->selected().value_or(HostFileEntry{}).name, "README.md");
        // A name that the folder lacks moves there and keeps the selection.
        s->reveal(root + "/src/app/none.py");
        QTRY_COMPARE(s->segments(), (QStringList{"src", "app"}));
        WAIT_LISTED(s);
        // The selected file is not in the folder shown now: a reveal that finds no row leaves the
        // earlier selection alone.
        QCOMPARE(s->selected().value_or(HostFileEntry{}).name, "README.md");

        // A tap on a file in the compact layout hands its host path over and reads nothing.
        s->activate(s.entry("f007.py"));
        // The callback receives the full host path, and the row becomes selected as well.
        QCOMPARE(opened, root + "/src/app/f007.py");
        QCOMPARE(s->selected()->name, "f007.py");

        // A new reveal path from the owner is revealed; the same one again does nothing.
        HostFileBrowser::Inputs next = s->inputs();
        // The copied inputs still carry the f200.py path, so this assignment is the change that
        // setInputs has to notice.
        next.revealPath = root + "/README.md";
        s->setInputs(next);
        QTRY_COMPARE(s->selected().value_or(HostFileEntry{}).name, "README.md");
    }

    // A press on a row and a move with the button held start a drag of the row's reference,
    // as a user's hand does it (the rows are never selected).
    void pressAndMoveDragsTheRow() {
        QTemporaryDir dir;
        write(dir.path() + "/main.py", "m");
        Shown host({dir.path(), false, true, false, true, {}, {}, {}});
        WAIT_LISTED(host);
        // The mouse events below need a window that is really on the screen, with its rows laid
        // out.
        QVERIFY(QTest::qWaitForWindowExposed(host.browser.get()));
        auto* list = host->findChild<QListView*>(QStringLiteral("hostFileList"));
        QVERIFY(list);
        const QPoint at = list->visualRect(list->model()->index(0, 0)).center();
        // Goes beyond the distance at which Qt takes a move for a drag; a shorter one would still
        // count as a click.
        const QPoint away = at + QPoint(QApplication::startDragDistance() + 20, 0);
        QByteArray carried;
        // Runs inside the drag when one started; lets it go either way.
        QTimer::singleShot(0, list, [&] {
            // The drag is a child of the list while it runs, so finding one shows that it started.
            // Without one, carried stays empty and the check below times out instead of hanging.
            // The release then ends the drag.
            if (auto* drag = list->findChild<QDrag*>())
                carried = drag->mimeData()->data(QString::fromLatin1(ProjectContextRef::kMimeType));
            QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, away);
        });
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
        // A drag runs its own event loop and may not return until the button is let go. The timer
        // therefore has to be queued before the press, or nothing would be left to release it.
        QTest::mouseMove(list->viewport(), away);
        QTRY_VERIFY(!carried.isEmpty());
        const Json ref = json::parseObject(carried);
        QCOMPARE(ref["type"], "FILE");
        QCOMPARE(ref["title"], "main.py");
    }

    void rowMenuAndDrags() {
        QTemporaryDir dir;
        const QString files = dir.path() + "/kestrova-files";
        const QString root = files + "/shop";
        write(root + "/sub/a.txt", "a");
        write(root + "/main.py", "m");
        std::optional<QString> pinned;
        // The two callbacks read and write a local variable, so the test can see what the menu
        // stored without any real settings.
        PinnedFolder pin([&] { return pinned; }, [&](const std::optional<QString>& p) { pinned = p; });

        // Compares the data of the actions rather than their texts, so a change of wording does
        // not affect the check of which choices exist and in which order.
        auto actions = [](QMenu* menu) {
            QStringList out;
            for (QAction* a : menu->actions())
                out << a->data().toString();
            return out;
        };
        // Fires the action directly, as a click would, without any mouse events. A choice that the
        // menu lacks does nothing.
        auto trigger = [](QMenu* menu, const QString& choice) {
            for (QAction* a : menu->actions())
                if (a->data().toString() == choice)
                    a->trigger();
        };

        {
            Shown host({root, false, true, false, true, {}, {}, {}}, files, &pin);
            WAIT_LISTED(host);
            // showRowMenu returns the open menu without blocking, which lets the test inspect it
            // and choose.
            QMenu* menu = host->showRowMenu(host.entry("sub"), QPoint(10, 10));
            QCOMPARE(actions(menu), (QStringList{"copy_path", "set_workspace"}));
            QCOMPARE(menu->actions().at(1)->text(), "Set as agent workspace");
            trigger(menu, "set_workspace");
            QCOMPARE(pinned.value_or(""), root + "/sub");
            QCOMPARE(Snack::lastText(), "📌 Agent workspace set to: " + root + "/sub");
            menu->close();
            // A file offers only the copy, since a workspace has to be a folder.
            QCOMPARE(actions(host->showRowMenu(host.entry("main.py"), QPoint(10, 10))),
                     QStringList{"copy_path"});

            // A choice that arrives after the row has left the list does nothing.
            QMenu* stale = host->showRowMenu(host.entry("main.py"), QPoint(10, 10));
            // A known text makes it visible whether the stale menu still copies something.
            QApplication::clipboard()->setText("before");
            host->activate(host.entry("sub"));
            // Triggered before the new listing is waited for, after the browser has left the
            // folder that main.py was in.
            trigger(stale, "copy_path");
            QCOMPARE(QApplication::clipboard()->text(), "before");
            WAIT_LISTED(host);
            host->navigateUp();
            WAIT_LISTED(host);

            trigger(host->showRowMenu(host.entry("main.py"), QPoint(10, 10)), "copy_path");
            QCOMPARE(QApplication::clipboard()->text(), root + "/main.py");
            QCOMPARE(Snack::lastText(), "Copied path: " + root + "/main.py");
        }

        // Emptied so that the later check shows whether the sandbox browser stored a folder of its
        // own.
        pinned.reset();
        Shown sandbox({root, false, true, true, true, {}, {}, {}}, files, &pin);
        WAIT_LISTED(sandbox);
        QMenu* menu = sandbox->showRowMenu(sandbox.entry("sub"), QPoint(10, 10));
        // Even a folder lacks the workspace choice when the paths are those of the sandbox.
        QCOMPARE(actions(menu), QStringList{"copy_path"});
        trigger(menu, "copy_path");
        // The root lies below the files folder, so its name is kept: "shop/sub" follows the
        // sandbox prefix. The copy button of the bar below does the same for the current folder.
        QCOMPARE(QApplication::clipboard()->text(), "/kestrova-files/shop/sub");
        QCOMPARE(Snack::lastText(), "Copied path: /kestrova-files/shop/sub");
        QVERIFY(!pinned);
        sandbox->findChild<QToolButton*>("crumbCopy")->click();
        QCOMPARE(QApplication::clipboard()->text(), "/kestrova-files/shop");

        struct Case {
            QString name;
            QString type;
        };
        for (const Case& c : {Case{"sub", "FOLDER"}, Case{"main.py", "FILE"}}) {
            // The caller owns the returned data, so it is held in a unique_ptr.
            std::unique_ptr<QMimeData> data(sandbox->referenceData(sandbox.entry(c.name)));
            const Json ref = json::parseObject(data->data(QString::fromLatin1(ProjectContextRef::kMimeType)));
            QCOMPARE(json::text(ref, "type"), c.type);
            // The reference carries the sandbox path as its id, not the host path, while the title
            // is the bare name.
            QCOMPARE(json::text(ref, "id"), "/kestrova-files/shop/" + c.name);
            QCOMPARE(json::text(ref, "title"), c.name);
        }
    }

    // The fifth input is false here, which gives the list and the preview side by side; the tests
    // of the compact layout pass true.
    void splitLayoutPreview() {
        QTemporaryDir dir;
        const QString root = dir.path();
        write(root + "/a.md", "# A\n");
        write(root + "/b.md", "# B\n");
        write(root + "/photo.png", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
        write(root + "/new-later/x.txt", "x");
        Shown s({root, true, true, false, false, {}, {}, {}});
        WAIT_LISTED(s);
        QCOMPARE(s->listWidth(), 220);
        // 220 - 500 would be negative, so the width stops at the lower bound of 120.
        s->dragHandleBy(-500);
        QCOMPARE(s->listWidth(), 120);
        // The drag starts from the bounded width: 120 + 30.4 is 150.4, kept as 150. If the
        // overshoot of the first drag were remembered, the list would still be at 120.
        s->dragHandleBy(30.4);
        QCOMPARE(s->listWidth(), 150);
        // 150 + 1000 is cut to the upper bound of 400.
        s->dragHandleBy(1000);
        QCOMPARE(s->listWidth(), 400);

        auto* preview = s->findChild<FilePreview*>();
        QVERIFY(preview);
        // The preview exists from the start but stays hidden until a file is opened.
        QVERIFY(!preview->isVisible());

        s->activate(s.entry("photo.png"));
        QTRY_COMPARE(FilePreview::TestAccess(*preview).body(), FilePreview::Body::Error);
        // A refused file still shows its size, although there is no text to copy.
        QCOMPARE(FilePreview::TestAccess(*preview).sizeText(), "16B");
        QVERIFY(!FilePreview::TestAccess(*preview).copyShown());

        s->activate(s.entry("a.md"));
        QTRY_COMPARE(FilePreview::TestAccess(*preview).body(), FilePreview::Body::Markdown);
        preview->toggleRawView();
        QCOMPARE(FilePreview::TestAccess(*preview).body(), FilePreview::Body::Source);
        // The raw view belongs to the file it was turned on for: b.md opens rendered, and the
        // button offers the raw source again.
        s->activate(s.entry("b.md"));
        QTRY_COMPARE(FilePreview::TestAccess(*preview).body(), FilePreview::Body::Markdown);
        QCOMPARE(FilePreview::TestAccess(*preview).toggleTip(), "Show Raw Source");

        s->findChild<QToolButton*>("previewClose")->click();
        // Closing the preview also clears the selection, so no row stays marked for a file that is
        // no longer shown.
        QVERIFY(!s->selected());
        QVERIFY(!preview->isVisible());

        // Turning the active flag on again lists again.
        write(root + "/c.txt", "c");
        HostFileBrowser::Inputs in = s->inputs();
        in.active = false;
        s->setInputs(in);
        // Turning the flag off must not start a listing; only turning it on again does, and that
        // one finds c.txt.
        QVERIFY(!s->isListing());
        in.active = true;
        s->setInputs(in);
        QTRY_VERIFY(s.entry("c.txt").name == "c.txt");

        // A new root starts over.
        s->activate(s.entry("new-later"));
        WAIT_LISTED(s);
        in.root = root + "/new-later";
        s->setInputs(in);
        WAIT_LISTED(s);
        QVERIFY(s->segments().isEmpty());
        QCOMPARE(names(s->entries()), QStringList{"x.txt"});
    }
};

KS_TEST_MAIN(TstHostFileBrowser)
} // namespace KS_TEST_UNIT

#include "tst_host_file_browser.moc"
