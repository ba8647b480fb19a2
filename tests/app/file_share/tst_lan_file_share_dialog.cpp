/*
 * Drives the folder sharing dialog through its own buttons and checks that the view, the link, the
 * QR code and the server agree at each step. A replaced folder picker and a fixed address list
 * stand in for the user and the network, while the server really listens, so links can be tried
 * with a socket. A test sets the picker first, then builds a window and presses share. Starting
 * runs through a coroutine, so its outcome is polled for; stopping is checked at once.
 */
#include "file_share/lan_file_share_dialog.h"
#include "file_share/qr_code_view.h"
#include "file_share_state/lan_file_share_server.h"
#include "main/main_window.h"
#include "main/title_bar.h"
#include "ui/host_pickers.h"
#include "ui/icon_button.h"
#include "ui/snack.h"

#include <QClipboard>
#include <QComboBox>
#include <QCoro/QCoroSignal>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

// Holds the folder picker open until the test lets it answer.
class PickerGate : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void opened();
};

namespace {
// The picker answers at once with `folder` (none: cancelled).
void answerPicker(std::optional<QString> folder) {
    // The lambda keeps its own copy of the answer, because the dialog calls the picker after this
    // function has returned.
    HostPickers::setFolderPickerForTests(
        [folder](QWidget*) -> QCoro::Task<std::optional<QString>> { co_return folder; });
}

struct Window {
    QWidget window;
    LanFileShareServer server;
    LanFileShareDialog* dialog = nullptr;

    explicit Window(QStringList addresses = {QStringLiteral("127.0.0.1")}) {
        // The window is shown before the dialog opens: a child widget counts as visible only while
        // its ancestors are, and the tests rely on isVisible().
        window.resize(900, 700);
        window.show();
        dialog = LanFileShareDialog::open(&window, server);
        // Must be in place before a test presses share, or the dialog would work with the
        // machine's own addresses. An empty list plays a computer without a network.
        dialog->setAddressSource([addresses] { return addresses; });
    }
};

// Takes everything after the first "?t=": a link ending in "/?t=abc" gives "abc", and a link
// without the marker gives an empty string.
QString tokenOf(const QString& link) {
    return link.section(QStringLiteral("?t="), 1);
}

// True when something answers on the link's address and port.
bool reachable(const QString& link) {
    const QUrl url(link);
    QTcpSocket socket;
    socket.connectToHost(url.host(), quint16(url.port()));
    // This blocks the thread the server also lives on. The connection still succeeds, because the
    // system completes the handshake for a listening socket before the application accepts it. No
    // request is sent, so this proves only that the port listens.
    return socket.waitForConnected(3000);
}
} // namespace

class TstLanFileShareDialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs after each test and each data row. The picker is global, so one left behind would
    // answer in the next test, or use a PickerGate that is already destroyed.
    void cleanup() { HostPickers::setFolderPickerForTests({}); }

    // One address: no chooser. The QR code reads as the link.
    void sharesAFolder() {
        QTemporaryDir folder;
        answerPicker(folder.path());
        Window w;
        QVERIFY(w.dialog->idleView()->isVisible());
        QVERIFY(!w.dialog->sharingView()->isVisible());
        QCOMPARE(w.dialog->shareButtonLabel()->text(), QStringLiteral("Choose folder & share"));
        // Enter presses the focused button.
        w.dialog->shareButton()->setFocus();
        QTest::keyClick(w.dialog->shareButton(), Qt::Key_Return);
        QTRY_VERIFY(w.dialog->link().has_value());
        const QString link = *w.dialog->link();
        // The token comes from the link itself, so this line checks the scheme, host, port and
        // layout but not the token's value.
        QCOMPARE(link, QStringLiteral("http://127.0.0.1:%1/?t=%2").arg(w.server.port()).arg(tokenOf(link)));
        QVERIFY(w.dialog->sharingView()->isVisible());
        QVERIFY(!w.dialog->idleView()->isVisible());
        QCOMPARE(w.dialog->linkField()->toPlainText(), link);
        // The whole link is in view: it wraps inside the field, and the field is as tall as its lines.
        QPlainTextEdit* field = w.dialog->linkField();
        QCOMPARE(field->horizontalScrollBar()->maximum(), 0);
        QTextCursor end(field->document());
        end.movePosition(QTextCursor::End);
        QTRY_VERIFY(field->cursorRect(end).bottom() <= field->viewport()->height());
        QCOMPARE(field->verticalScrollBar()->maximum(), 0);
        QVERIFY(!w.dialog->addressBox()->isVisible());
        QCOMPARE(*w.dialog->sharedFolder(), folder.path());
        QVERIFY(reachable(link));
        // The sheet is as tall as its rows: the address chooser, hidden just before the sheet
        // was measured, leaves no gap.
        QCOMPARE(w.dialog->height(), w.dialog->layout()->totalHeightForWidth(w.dialog->width()));
        // The keyboard is back in the sheet after the folder picker, on its main button.
        QCOMPARE(w.window.focusWidget(), w.dialog->stopButton());

        const QString zbar = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
        QVERIFY2(!zbar.isEmpty(), "zbarimg (zbar-tools) is needed to read the QR code");
        const QString png = folder.filePath(QStringLiteral("qr.png"));
        // The widget is drawn to an image and decoded by an outside program, so the check covers
        // the pixels a phone would see, not just the text the widget was given.
        QVERIFY(w.dialog->qrCode()->grab().toImage().save(png));
        QProcess reader;
        reader.start(zbar, {QStringLiteral("--raw"), QStringLiteral("-q"), png});
        QVERIFY(reader.waitForFinished(20000));
        QCOMPARE(QString::fromUtf8(reader.readAllStandardOutput()).trimmed(), link);

        w.dialog->copyButton()->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), link);
        QCOMPARE(Snack::lastText(), QStringLiteral("Copied share link"));
    }

    // Two addresses: the chooser preselects the best-ranked one; choosing the other moves the
    // share there with the same port and token.
    void choosesAnotherAddress() {
        QTemporaryDir folder;
        answerPicker(folder.path());
        Window w({QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")});
        w.dialog->shareButton()->click();
        QTRY_VERIFY(w.dialog->link().has_value());
        const QString first = *w.dialog->link();
        QVERIFY(w.dialog->addressBox()->isVisible());
        QCOMPARE(w.dialog->addressBox()->count(), 2);
        QCOMPARE(w.dialog->addressBox()->currentText(), QStringLiteral("127.0.0.1"));
        const QString qrBefore = w.dialog->qrCode()->text();
        QCOMPARE(qrBefore, first);

        // A combo box emits activated only when a user picks an entry, so setting the index from
        // code would not do. Index 1 is the second address. The link is read right after, without
        // polling, so the move has to finish within the signal.
        Q_EMIT w.dialog->addressBox()->activated(1);
        const QString second = *w.dialog->link();
        QCOMPARE(second, QString(first).replace(QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")));
        QCOMPARE(tokenOf(second), tokenOf(first));
        QCOMPARE(w.dialog->qrCode()->text(), second);
        QCOMPARE(w.dialog->linkField()->toPlainText(), second);
        QVERIFY(reachable(second));
    }

    // Stop, then share the same folder again: a new link, and the old one leads nowhere.
    void stopAndShareAgain() {
        QTemporaryDir folder;
        answerPicker(folder.path());
        Window w;
        w.dialog->shareButton()->click();
        QTRY_VERIFY(w.dialog->link().has_value());
        const QString old = *w.dialog->link();
        w.dialog->stopButton()->click();
        QVERIFY(!w.server.isSharing());
        QVERIFY(!w.dialog->link());
        QVERIFY(w.dialog->idleView()->isVisible());
        QVERIFY(!reachable(old));
        w.dialog->shareButton()->click();
        QTRY_VERIFY(w.dialog->link().has_value());
        // Tokens are compared instead of whole links, since a new port alone would make the links
        // differ and hide a reused token.
        QVERIFY(tokenOf(*w.dialog->link()) != tokenOf(old));
    }

    // Closing the dialog while the picker is open leaves no share running, even when the
    // picker answers afterwards.
    void closingWhileStartingLeavesNoShare() {
        QTemporaryDir folder;
        PickerGate gate;
        const QString path = folder.path();
        HostPickers::setFolderPickerForTests([&gate, path](QWidget*) -> QCoro::Task<std::optional<QString>> {
            // The click below returns with the dialog still starting, because the picker is
            // suspended here. path belongs to the lambda object, which therefore has to outlive
            // the wait.
            co_await qCoro(&gate, &PickerGate::opened);
            co_return path;
        });
        Window w;
        QPointer<LanFileShareDialog> dialog = w.dialog;
        dialog->shareButton()->click();
        QVERIFY(dialog->isStarting());
        QVERIFY(!dialog->shareButton()->isEnabled());
        QCOMPARE(dialog->shareButtonLabel()->text(), QStringLiteral("Starting…"));
        QTest::keyClick(dialog->shareButton(), Qt::Key_Escape);
        // The dialog must be gone before the gate opens. The QPointer turns null on deletion, and
        // only then does the late answer test what it should.
        QTRY_VERIFY(!dialog);
        Q_EMIT gate.opened();
        // Gives anything the resumed picker has queued a chance to run; without it the check below
        // could pass too early.
        QCoreApplication::processEvents();
        QVERIFY(!w.server.isSharing());
    }

    // Closing the dialog ends the share.
    void closingEndsTheShare() {
        QTemporaryDir folder;
        answerPicker(folder.path());
        Window w;
        QPointer<LanFileShareDialog> dialog = w.dialog;
        dialog->shareButton()->click();
        QTRY_VERIFY(w.server.isSharing());
        const QString link = *dialog->link();
        dialog->closeButton()->click();
        // The share has to end within the click itself, while the dialog object may be deleted
        // later, hence the polling for it at the end.
        QVERIFY(!w.server.isSharing());
        QVERIFY(!reachable(link));
        QTRY_VERIFY(!dialog);
    }

    // Each row fails at a different step: the folder, the search for an address, and the binding.
    // The temporary path is not known when the rows are built, so failures() fills in {folder}.
    void failures_data() {
        QTest::addColumn<bool>("folderExists");
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QString>("error"); // {folder} stands for the picked path
        QTest::newRow("missing folder")
            << false << QStringList{"127.0.0.1"} << QStringLiteral("Folder does not exist: {folder}");
        QTest::newRow("no address") << true << QStringList{}
                                    << QStringLiteral(
                                           "Could not find a LAN address. Are you connected to Wi-Fi?");
        // The address is from a block reserved for documentation, so no real interface is expected
        // to have it.
        QTest::newRow("address that cannot be bound")
            << true << QStringList{"203.0.113.9"}
            << QStringLiteral("Not an address of this computer: 203.0.113.9");
    }
    void failures() {
        QFETCH(bool, folderExists);
        QFETCH(QStringList, addresses);
        QFETCH(QString, error);
        QTemporaryDir base;
        const QString folder = folderExists ? base.path() : base.filePath(QStringLiteral("gone"));
        answerPicker(folder);
        Window w(addresses);
        w.dialog->shareButton()->click();
        QTRY_VERIFY(w.dialog->errorLabel()->isVisible());
        const QString shown = w.dialog->errorLabel()->text();
        if (error.endsWith(QLatin1String("{any}")))
            QVERIFY2(shown.startsWith(error.chopped(5)), qPrintable(shown));
        else
            QCOMPARE(shown, QString(error).replace(QStringLiteral("{folder}"), folder));
        // After a failure the dialog is back where it began, with the button enabled for another
        // try.
        QVERIFY(!w.server.isSharing());
        QVERIFY(w.dialog->idleView()->isVisible());
        QVERIFY(w.dialog->shareButton()->isEnabled());
    }

    void cancelledPickerStaysIdle() {
        // An empty answer means the user cancelled, which is no error: the dialog returns to idle
        // without a message.
        answerPicker(std::nullopt);
        Window w;
        w.dialog->shareButton()->click();
        QTRY_VERIFY(!w.dialog->isStarting());
        QVERIFY(!w.dialog->errorLabel()->isVisible());
        QVERIFY(w.dialog->idleView()->isVisible());
        QVERIFY(!w.server.isSharing());
    }

    // The title bar's "Share files with phone" opens the dialog over the window.
    void titleBarOpensTheDialog() {
        MainWindow window;
        window.resize(1000, 700);
        window.show();
        QToolButton* button = window.titleBar()->shareFilesButton();
        QCOMPARE(button->toolTip(), QStringLiteral("Share files with phone"));
        button->click();
        // Finding the dialog among the window's children also proves its ownership: it is
        // destroyed with the window.
        auto* dialog = window.findChild<LanFileShareDialog*>();
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());
        QVERIFY(dialog->width() <= LanFileShareDialog::kMaxWidth);
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("shareTitle"))->text(),
                 QStringLiteral("Share files with phone"));
    }
};

KS_TEST_MAIN(TstLanFileShareDialog)
} // namespace KS_TEST_UNIT

#include "tst_lan_file_share_dialog.moc"
