/*
 * Drives a chat window's composer the way a user would, by picking, dropping and pasting files,
 * and checks which attachment drafts, chips and sent requests come out. The Composer helper opens
 * the window with a canned file dialog answer, starts one of the three sources and waits for the
 * finished signal, so a test can read the drafts right after the call. The dialog answer is shared
 * static state, set when a Composer is built and cleared when it is destroyed. The clipboard and
 * the debug log capture are shared as well, so tests fill or start them just before the step they
 * check.
 */
#include "chat/attachment_chips_row.h"
#include "chat/chat_input_field.h"
#include "chat/chat_widget.h"
#include "chat/composer_attachments.h"
#include "chat_screen_host.h"
#include "shared/debug_log.h"
#include "support/test_env.h"

#include <QBuffer>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
// Returns the full path, ready for a file dialog answer or a URL. The QFile closes when it goes
// out of scope, which flushes the bytes to disk before a caller hands the path on.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

// Encodes a plain image in memory, so tests need no image files of their own. The size is what
// tests can check after a conversion, since the encoded bytes change with the format.
QByteArray imageBytes(int w, int h, const char* format) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::darkGreen);
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, format);
    return out;
}

// The composer of a chat window with the file dialog answering `paths`.
struct Composer {
    // The dialog answer is installed before the window exists, so no click can reach a real
    // dialog. With no argument the answer is an empty list, which is still an answer; a test that
    // wants the real dialog has to clear it itself.
    explicit Composer(QStringList paths = {}) {
        ComposerAttachments::setFileDialogForTests(
            [paths](QWidget*) -> QCoro::Task<std::optional<QStringList>> { co_return paths; });
        window = new ChatWidget(host.deps(), QStringLiteral("user"), false, &host);
        host.show();
        composer = window->composer();
    }
    // The answer is static and would outlive this object, so it is cleared to keep one test's
    // paths out of the next.
    ~Composer() { ComposerAttachments::setFileDialogForTests({}); }

    // Returns a copy of the list held in the chat state, so call it again after each action
    // instead of keeping an old result.
    QList<AttachmentDraft> drafts() const { return host.chat->getStateRepo()->attachments; }
    // The attach button, once the control bar shows (after the first model load).
    QToolButton* attachButton() {
        auto* button = composer->findChild<QToolButton*>(QStringLiteral("attachButton"));
        // QTRY_VERIFY leaves its function with a bare return on failure, which does not compile in
        // a function that returns a pointer. The lambda gives it a void scope; after a failure the
        // button is still returned and the test goes on.
        [&] { QTRY_VERIFY(button->isVisible()); }();
        return button;
    }
    void pick() {
        // The spy has to exist before the click, because the signal can arrive while the click is
        // still being handled. A failed wait only leaves this helper, not the test that called it.
        QSignalSpy done(composer->attachments(), &ComposerAttachments::finished);
        QTest::mouseClick(attachButton(), Qt::LeftButton);
        // A source without images finishes before the event returns.
        QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty(), 10000);
    }
    // Takes local paths of files and folders alike, in the order they should be handled. The mime
    // data lives on the stack, which is enough because sendEvent delivers both events before it
    // returns.
    void drop(const QStringList& paths) {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& p : paths)
            urls.append(QUrl::fromLocalFile(p));
        data.setUrls(urls);
        QSignalSpy done(composer->attachments(), &ComposerAttachments::finished);
        // As a desktop drag does it: enter first, then drop on the widget that took the enter.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(composer, &enter);
        // The enter must switch the dragging state on and the drop must switch it off again;
        // otherwise the composer would keep looking like a drop target.
        QVERIFY(composer->isDragging());
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(composer, &event);
        QVERIFY(!composer->isDragging());
        // A source without images finishes before the event returns.
        QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty(), 10000);
    }
    // Fill the clipboard before calling this. The finished signal is expected even when nothing
    // gets attached, as with plain text, so the wait holds for every kind of content.
    void paste() {
        QSignalSpy done(composer->attachments(), &ComposerAttachments::finished);
        QTest::keyClick(composer->field(), Qt::Key_V, Qt::ControlModifier);
        // A source without images finishes before the event returns.
        QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty(), 10000);
    }

    ChatScreenHost host;
    ChatWidget* window = nullptr;
    ChatInputField* composer = nullptr;
};
} // namespace

// Qt Test pairs each slot with the slot of the same name ending in _data and runs it once per row.
// The class is declared in a source file, so the moc output has to be included at the end.
class TestComposerAttachments : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void withExtension_data();
    void withExtension();
    void pickedFileBecomesDraft_data();
    void pickedFileBecomesDraft();
    void dropFillsFourDraftsAndPinsFolders();
    void pasteSkipsUnsupportedFilesAndTakesTheImage();
    void chipsShowRejectionAndRemoveByIndex();
    void rejectedDraftIsNeverSent();
    void theSystemDialogsChoiceBecomesADraft_data();
    void theSystemDialogsChoiceBecomesADraft();
};

void TestComposerAttachments::withExtension_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("out");
    QTest::newRow("replaced") << "photo.jpeg"
                              << "photo.png";
    // A dot at position 0 starts the name and not an extension, so the new extension is appended
    // instead of replacing everything.
    QTest::newRow("leading dot kept") << ".hidden"
                                      << ".hidden.png";
    QTest::newRow("none") << "scan"
                          << "scan.png";
    // Only the part after the last dot is replaced: "a.b.bmp" keeps "a.b".
    QTest::newRow("last dot") << "a.b.bmp"
                              << "a.b.png";
}

void TestComposerAttachments::withExtension() {
    QFETCH(QString, name);
    QFETCH(QString, out);
    QCOMPARE(ComposerAttachments::_withExtension(name, QStringLiteral("png")), out);
}

void TestComposerAttachments::pickedFileBecomesDraft_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("draftName");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QString>("rejection"); // empty: accepted

    // 51200 is 50 * 1024, the largest text that is still accepted; the limit itself is inclusive.
    QTest::newRow("text at the limit") << "a.txt" << QByteArray(51200, 'a') << "a.txt"
                                       << "text/plain"
                                       << "text"
                                       << "";
    // 51201 / 1024 is just above 50 and rounds to "50 KB", so the message shows the same number
    // for the size and the limit.
    QTest::newRow("text one byte over") << "b.txt" << QByteArray(51201, 'a') << "b.txt"
                                        << "text/plain"
                                        << "text"
                                        << "50 KB — over 50 KB limit";
    QTest::newRow("unknown extension is text") << "Makefile" << QByteArray("all:\n") << "Makefile"
                                               << "text/plain"
                                               << "text"
                                               << "";
    // The explicit length 4 keeps the trailing zero byte. A picked program is accepted as text,
    // while the paste test below expects the same type to be skipped.
    QTest::newRow("program file picked") << "tool.exe" << QByteArray("MZ\x90\0", 4) << "tool.exe"
                                         << "application/x-msdownload"
                                         << "text"
                                         << "";
    // 5,000,000 / 1,048,576 is about 4.77, shown as 4.8 MB. The far higher limit than for plain
    // text depends on the type, although the encoding is "text" for both.
    QTest::newRow("pdf over 4 MB") << "big.pdf" << QByteArray(5'000'000, '%') << "big.pdf"
                                   << "application/pdf"
                                   << "text"
                                   << "4.8 MB — over 4 MB limit";
    // The draft's name, type and content all change together: a BMP is re-encoded, so the name
    // must end in .png too.
    QTest::newRow("bmp arrives as png") << "shot.bmp" << imageBytes(30, 20, "bmp") << "shot.png"
                                        << "image/png"
                                        << "base64"
                                        << "";
}

void TestComposerAttachments::pickedFileBecomesDraft() {
    QFETCH(QString, fileName);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, draftName);
    QFETCH(QString, type);
    QFETCH(QString, encoding);
    QFETCH(QString, rejection);
    TestEnv env;
    env.standin();
    QTemporaryDir dir;
    // Locals are destroyed in reverse order, so the window goes before the folder and the
    // environment it works with.
    Composer c({writeFile(dir, fileName, bytes)});
    c.pick();
    QCOMPARE(c.drafts().size(), 1);
    const AttachmentDraft d = c.drafts().first();
    QCOMPARE(d.fileName, draftName);
    QCOMPARE(d.contentType, type);
    QCOMPARE(d.encoding, encoding);
    QCOMPARE(d.rejected, !rejection.isEmpty());
    // An accepted draft may have no rejection text at all; value_or makes that equal to the empty
    // string in the row.
    QCOMPARE(d.rejectionText.value_or(QString()), rejection);
    if (d.rejected) {
        // A rejected draft stays in the list to show its reason but carries no content.
        QVERIFY(d.content.isEmpty());
    } else if (encoding == QLatin1String("base64")) {
        // The re-encoded bytes are not predictable here, so the check decodes them and compares
        // the size, which must match the 30 by 20 image of the data row.
        QCOMPARE(QImage::fromData(QByteArray::fromBase64(d.content.toLatin1())).size(), QSize(30, 20));
    } else {
        QCOMPARE(d.content, QString::fromLatin1(bytes));
    }
}

void TestComposerAttachments::dropFillsFourDraftsAndPinsFolders() {
    TestEnv env;
    env.standin();
    QTemporaryDir dir;
    QStringList paths;
    for (int i = 1; i <= 5; ++i)
        paths << writeFile(dir, QStringLiteral("n%1.md").arg(i), QByteArray("note é"));
    QDir(dir.path()).mkdir(QStringLiteral("shop"));
    const QString folder = dir.filePath(QStringLiteral("shop"));
    // The order becomes n1, n2, missing, n3, n4, n5, shop. The unreadable file sits before the
    // limit is reached, so the test shows that a failed read uses up none of the four places.
    paths.insert(2, dir.filePath(QStringLiteral("missing.txt")));
    paths.append(folder);

    Composer c;
    // Capture starts after the window is built, so the log holds what the drop wrote. It is read
    // before stopCapture.
    DebugLog::startCapture();
    c.drop(paths);
    const QStringList log = DebugLog::captured();
    DebugLog::stopCapture();

    QCOMPARE(c.drafts().size(), 4);
    QStringList names;
    for (const AttachmentDraft& d : c.drafts())
        names << d.fileName;
    QCOMPARE(names, QStringList({"n1.md", "n2.md", "n3.md", "n4.md"}));
    QCOMPARE(c.drafts().first().contentType, QStringLiteral("text/markdown"));
    // Bytes read as ISO 8859-1: the two bytes of é stay two characters.
    QCOMPARE(c.drafts().first().content, QStringLiteral("note \u00C3\u00A9"));
    QVERIFY(log.contains(QStringLiteral("[ChatCubit] Max attachments reached (4)")));
    // Only the start of the message is compared, because the text after the colon is the error
    // reported for the failed read.
    QVERIFY(std::any_of(log.begin(), log.end(), [](const QString& l) {
        return l.startsWith(QStringLiteral("[ChatInputField] drop read error for missing.txt: "));
    }));
    // The folder comes last, after the limit has already turned n5.md away, and is still pinned.
    // It becomes neither a draft nor a chip.
    QCOMPARE(c.host.chat->pinnedHostPath(), std::optional<QString>(folder));
    QCOMPARE(c.composer->chipsRow()->chipLabels().size(), 4);
    QVERIFY(c.composer->chipsRow()->isVisible());
}

void TestComposerAttachments::pasteSkipsUnsupportedFilesAndTakesTheImage() {
    TestEnv env;
    env.standin();
    QTemporaryDir dir;
    const QString program = writeFile(dir, QStringLiteral("tool.exe"), QByteArray("MZ"));
    const QString notes = writeFile(dir, QStringLiteral("notes.txt"), QByteArray("hello"));
    QImage shot(16, 9, QImage::Format_RGB32);
    shot.fill(Qt::red);
    Composer c;

    // A supported file attached: the image on the clipboard is left alone.
    auto* both = new QMimeData;
    both->setUrls({QUrl::fromLocalFile(program), QUrl::fromLocalFile(notes)});
    both->setImageData(shot);
    // The clipboard takes ownership of the mime data, which is why it is created with new and
    // never deleted here.
    QGuiApplication::clipboard()->setMimeData(both);
    DebugLog::startCapture();
    c.paste();
    QVERIFY(DebugLog::captured().contains(QStringLiteral(
        "[ChatInputField] paste skipped unsupported type: application/x-msdownload (tool.exe)")));
    DebugLog::stopCapture();
    QCOMPARE(c.drafts().size(), 1);
    QCOMPARE(c.drafts().first().fileName, QStringLiteral("notes.txt"));

    // Only an unsupported file: the image is attached instead.
    auto* imageOnly = new QMimeData;
    imageOnly->setUrls({QUrl::fromLocalFile(program)});
    imageOnly->setImageData(shot);
    QGuiApplication::clipboard()->setMimeData(imageOnly);
    c.paste();
    // Drafts add up across pastes: notes.txt from the first one stays, and the image is appended
    // behind it.
    QCOMPARE(c.drafts().size(), 2);
    const AttachmentDraft image = c.drafts().last();
    QVERIFY2(
        QRegularExpression(QStringLiteral("^pasted-image-\\d{13}\\.png$")).match(image.fileName).hasMatch(),
        qPrintable(image.fileName));
    QCOMPARE(image.contentType, QStringLiteral("image/png"));
    QCOMPARE(image.encoding, QStringLiteral("base64"));
    QCOMPARE(QImage::fromData(QByteArray::fromBase64(image.content.toLatin1())).size(), QSize(16, 9));

    // Plain text only: the field pastes it and nothing is attached.
    c.composer->field()->clear();
    // Setting text replaces the files and image from before. The draft count must stay at 2, and
    // the field, emptied above, must hold exactly this text.
    QGuiApplication::clipboard()->setText(QStringLiteral("just text"));
    c.paste();
    QCOMPARE(c.drafts().size(), 2);
    QCOMPARE(c.composer->field()->toPlainText(), QStringLiteral("just text"));
}

void TestComposerAttachments::chipsShowRejectionAndRemoveByIndex() {
    TestEnv env;
    env.standin();
    QTemporaryDir dir;
    Composer c({writeFile(dir, QStringLiteral("a.txt"), "a"),
                writeFile(dir, QStringLiteral("b.txt"), QByteArray(60'000, 'b')),
                writeFile(dir, QStringLiteral("c.png"), imageBytes(8, 8, "png"))});
    c.pick();
    AttachmentChipsRow* row = c.composer->chipsRow();
    // The rejected file sits between two accepted ones and keeps its place. 60,000 / 1024 is about
    // 58.6, shown as 59 KB.
    QTRY_COMPARE(row->chipLabels(), QStringList({"a.txt", "b.txt — 59 KB — over 50 KB limit", "c.png"}));
    QVERIFY(row->findChild<QLabel*>(QStringLiteral("chipThumbnail")));

    // findChildren also returns hidden buttons, so only those visible within the row are counted,
    // one per chip.
    QList<QToolButton*> closes;
    for (QToolButton* b : row->findChildren<QToolButton*>(QStringLiteral("chipClose")))
        if (b->isVisibleTo(row))
            closes.append(b);
    QCOMPARE(closes.size(), 3);
    // A click lands on whatever is drawn at its point: wait until the row has laid the new
    // chips out, so the first close button is the one under it.
    QToolButton* first = closes.first();
    QTRY_COMPARE(row->childAt(first->mapTo(row, first->rect().center())), first);
    QTest::mouseClick(first, Qt::LeftButton);
    // Removing a.txt must leave the other two in order, which shows that the index of the clicked
    // chip reached the right draft.
    QCOMPARE(c.drafts().size(), 2);
    QTRY_COMPARE(row->chipLabels(), QStringList({"b.txt — 59 KB — over 50 KB limit", "c.png"}));
}

void TestComposerAttachments::rejectedDraftIsNeverSent() {
    TestEnv env;
    env.standin();
    QTemporaryDir dir;
    // The second file is one byte over the 51200 limit, so there is one draft to send and one to
    // hold back.
    Composer c({writeFile(dir, QStringLiteral("ok.txt"), "fine"),
                writeFile(dir, QStringLiteral("huge.txt"), QByteArray(51'201, 'x'))});
    c.pick();
    QCOMPARE(c.drafts().size(), 2);
    c.composer->field()->setPlainText(QStringLiteral("see attached"));
    QTest::keyClick(c.composer->field(), Qt::Key_Return);
    QTRY_COMPARE(env.standin().requestsTo("POST", QStringLiteral("/api/v1/chat/stream")).size(), 1);
    const Json body = json::parseObject(
        env.standin().requestsTo("POST", QStringLiteral("/api/v1/chat/stream")).first().body);
    QVERIFY(body.contains("attachments"));
    QCOMPARE(body["attachments"].size(), size_t(1));
    QCOMPARE(QString::fromStdString(body["attachments"][0]["fileName"].get<std::string>()),
             QStringLiteral("ok.txt"));
    QCOMPARE(QString::fromStdString(body["attachments"][0]["content"].get<std::string>()),
             QStringLiteral("fine"));
    // Sending empties the whole list, so the rejected draft goes as well, although it was not part
    // of the request.
    QTRY_VERIFY(c.drafts().isEmpty());
}

void TestComposerAttachments::theSystemDialogsChoiceBecomesADraft_data() {
    QTest::addColumn<bool>("doubleClick");
    QTest::newRow("typed name and Open") << false;
    QTest::newRow("double-click on the file") << true;
}

void TestComposerAttachments::theSystemDialogsChoiceBecomesADraft() {
    QFETCH(bool, doubleClick);
    TestEnv env;
    env.standin();
    QTemporaryDir dir;
    writeFile(dir, QStringLiteral("ok.txt"), "fine");
    Composer c;
    // No answer through the seam: the real dialog opens and the user answers it.
    ComposerAttachments::setFileDialogForTests({});
    // Set up before the click, like in the helpers, but waited on only at the end: pick() cannot
    // be used here because the dialog must be answered first.
    QSignalSpy done(c.composer->attachments(), &ComposerAttachments::finished);
    QTest::mouseClick(c.attachButton(), Qt::LeftButton);
    QFileDialog* dialog = nullptr;
    // The assignment sits inside the polled condition, so the search is repeated until the dialog
    // exists and is visible.
    QTRY_VERIFY((dialog = c.composer->findChild<QFileDialog*>()) && dialog->isVisible());
    // Both ways of answering rely on this folder: the typed name has no path, and the list must
    // show the file.
    dialog->setDirectory(dir.path());
    if (doubleClick) {
        auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
        QVERIFY(list);
        QModelIndex file;
        // The dialog reads the folder in the background.
        auto listed = [&] {
            // The root index is fetched again on each poll, since the rows and the root can change
            // while the folder loads.
            const QModelIndex root = list->rootIndex();
            for (int row = 0; row < list->model()->rowCount(root); ++row) {
                const QModelIndex i = list->model()->index(row, 0, root);
                if (i.data().toString() == QLatin1String("ok.txt"))
                    file = i;
            }
            return file.isValid();
        };
        QTRY_VERIFY(listed());
        // Scrolling first brings the row into view; visualRect is in viewport coordinates, so the
        // clicks go to the viewport and not to the list.
        list->scrollTo(file);
        const QPoint at = list->visualRect(file).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    } else {
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        QTest::keyClicks(name, QStringLiteral("ok.txt"));
        QPushButton* open = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
        // The button is clicked only once the typed name has enabled it, as a click on a disabled
        // button does nothing.
        QTRY_VERIFY(open->isEnabled());
        QTest::mouseClick(open, Qt::LeftButton);
    }

    QTRY_VERIFY(!done.isEmpty());
    QCOMPARE(c.drafts().size(), 1);
    QCOMPARE(c.drafts().front().fileName, QStringLiteral("ok.txt"));
    QCOMPARE(c.drafts().front().content, QStringLiteral("fine"));
    QTRY_COMPARE(c.composer->chipsRow()->chipLabels(), QStringList{QStringLiteral("ok.txt")});
    // The dialog goes once its choice has been read.
    QTRY_VERIFY(!c.composer->findChild<QFileDialog*>());
}

KS_TEST_MAIN(TestComposerAttachments)
} // namespace KS_TEST_UNIT

#include "tst_composer_attachments.moc"
