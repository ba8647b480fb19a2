/*
 * Checks the MCP settings section and its voice panel, from the plain input checks up to clicks on
 * real widgets. The import and form checks run as data tables against functions that need no
 * window. The widget tests load a SettingsCubit over a recording bridge, drive the section by
 * object name, and read results back from the cubit, the bridge's call list and the labels. The
 * playground tests put a local fake tool server behind the panel. Much of the work finishes
 * asynchronously, so results are polled with the QTRY macros or awaited.
 */
#include "fake_tool_server.h"
#include "services/audio_player.h"
#include "settings/mcp_section.h"
#include "settings/mcp_voice_panel.h"
#include "settings_state/settings_cubit.h"
#include "shared/desktop_bridge_settings.h"
#include "shared/preferences.h"
#include "support/shown_dialog.h"
#include "support/test_env.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

// Stands in for the desktop bridge and writes each call down as one string, in call order, so a
// test can compare the latest request with plain text. Neither coroutine suspends, so both are
// finished when the call returns.
class FakeBridge : public DesktopBridgeSettings {
public:
    QStringList calls;
    QCoro::Task<void> setDesktopCapabilities(bool read, bool write, bool exec) override {
        // The flags become digits in the order read, write, exec: read and write on with exec off
        // gives "caps 110".
        calls << QStringLiteral("caps %1%2%3").arg(int(read)).arg(int(write)).arg(int(exec));
        co_return;
    }
    QCoro::Task<void> setSandboxMode(QString mode) override {
        calls << QStringLiteral("mode ") + mode;
        co_return;
    }
};

// Records what it was asked to play; playback "starts" at once.
class RecordingPlayer : public AudioPlayer {
public:
    // Static because the factory creates the player and the test holds no pointer to it. The list
    // therefore outlives each player and has to be cleared before a test counts its entries.
    static inline QStringList played;
    void stop() override {}
    QCoro::Task<void> play(QString url) override {
        played << url;
        co_return;
    }
};

// Collects the non-empty label texts below root. isVisibleTo asks whether a label would show if
// root did, so hidden parts are left out whatever the state of the window itself.
QStringList labelsOf(QWidget* root) {
    QStringList out;
    for (QLabel* l : root->findChildren<QLabel*>()) {
        if (l->isVisibleTo(root) && !l->text().isEmpty())
            out << l->text();
    }
    return out;
}

// Gives the custom servers as "name=url" in stored order, leaving out the other server types.
// Comparing the whole list checks order as well as content.
QStringList customNames(const SettingsCubit& s) {
    QStringList out;
    for (const McpServerEntry& e : s.state().mcpServers) {
        if (e.serverType == McpServerType::custom)
            out << e.name + QLatin1Char('=') + e.url;
    }
    return out;
}

} // namespace

// Where a test uses TestEnv, it is declared first: locals are destroyed in reverse order, so it
// outlives the cubit and the widgets. The slots ending in _data only supply rows to the slot of
// the same name.
class TestMcpSection : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row holds the pasted text, the expected error (empty when the import succeeds) and the
    // "name=url" pairs expected to reach the callback.
    void pasteJson_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("added");
        // Text made only of white space counts as nothing pasted, not as bad JSON.
        QTest::newRow("empty") << "  \n "
                               << "Paste a JSON block first" << QStringList();
        QTest::newRow("array") << "[1]"
                               << "Expected an object — e.g. { \"mcpServers\": { … } }" << QStringList();
        QTest::newRow("lone brace") << "{"
                                    << "Invalid JSON — check for syntax errors" << QStringList();
        // A missing key and an empty one share a message, as this row and the next show.
        QTest::newRow("no key") << "{\"servers\":{}}"
                                << "No \"mcpServers\" key found or it is empty" << QStringList();
        QTest::newRow("empty key") << "{\"mcpServers\":{}}"
                                   << "No \"mcpServers\" key found or it is empty" << QStringList();
        // Both entries are passed over, one for its ftp scheme and one for being a string instead
        // of an object. With none left, the import reports an error.
        QTest::newRow("other scheme and a string")
            << "{\"mcpServers\":{\"a\":{\"url\":\"ftp://x\"},\"b\":\"http://y\"}}"
            << "No valid entries found — each server needs a \"url\" starting with http://" << QStringList();
        QTest::newRow("two, in the block's order, untrimmed prefix test")
            << "{\"mcpServers\":{\"zeta\":{\"url\":\"https://z/sse\"},\"alpha\":{\"url\":\"http://a/"
               "sse\"},\"c\":{\"url\":\" http://c\"},\"\":{\"url\":\"http://e\"}}}"
            << "" << QStringList{"zeta=https://z/sse", "alpha=http://a/sse"};
        // A non-string URL ends the import, unlike a non-object entry, which is skipped. "a" has
        // already been handed over by then and stays added, while "c" is never reached.
        QTest::newRow("a number URL stops after what came before")
            << "{\"mcpServers\":{\"a\":{\"url\":\"http://a\"},\"b\":{\"url\":5},\"c\":{\"url\":\"http://"
               "c\"}}}"
            << "Failed to parse — check the format and try again" << QStringList{"a=http://a"};
        // Escaped quotes in a name or URL are ordinary characters. The text yields one server with
        // an odd name and URL, not extra fields or a second server.
        QTest::newRow("quotes stay inside their value")
            << "{\"mcpServers\":{\"x\\\", \\\"url\\\": "
               "\\\"http://evil\":{\"url\":\"http://good/sse\\\",\\\"name\\\":\\\"y\"}}}"
            << "" << QStringList{"x\", \"url\": \"http://evil=http://good/sse\",\"name\":\"y"};
    }
    void pasteJson() {
        QFETCH(QString, text);
        QFETCH(QString, message);
        QFETCH(QStringList, added);
        QStringList got;
        const auto result = McpSection::importFromJson(
            text, [&got](QString n, QString u) { got << n + QLatin1Char('=') + u; });
        // No error comes back as nullopt, which value_or turns into the empty message used by the
        // success rows.
        QCOMPARE(result.value_or(QString()), message);
        // Compared on failure too, since entries accepted before an error count as added.
        QCOMPARE(got, added);
    }

    void addFormChecks_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("message");
        // Both inputs are bad, and the name's message wins, so the name is checked first.
        QTest::newRow("blank name, bad URL") << "   "
                                             << "x"
                                             << "Name is required";
        QTest::newRow("no scheme") << "A"
                                   << "localhost:3000/sse"
                                   << "Enter a valid URL (http://…)";
        QTest::newRow("empty URL") << "A"
                                   << " "
                                   << "Enter a valid URL (http://…)";
        // Spaces around the URL are accepted here, whereas the JSON import rejects a leading one.
        QTest::newRow("https") << "A"
                               << " https://a/sse "
                               << "";
    }
    void addFormChecks() {
        QFETCH(QString, name);
        QFETCH(QString, url);
        QFETCH(QString, message);
        QCOMPARE(McpSection::checkNewServer(name, url).value_or(QString()), message);
    }

    // A new user's first look: nothing is written just by showing the section.
    void freshSection() {
        TestEnv env;
        FakeBridge bridge;
        SettingsCubit settings(bridge, &Preferences::instance());
        // The load is awaited first, so that the section is built from loaded settings.
        await(settings.load());
        McpSection section(&settings);
        section.resize(900, 1400);
        section.show();
        const QStringList labels = labelsOf(&section);
        QVERIFY(labels.contains(QStringLiteral("No custom servers yet.")));
        QVERIFY(labels.contains(QStringLiteral("File System")));
        QVERIFY(
            labels.contains(QStringLiteral("Built-in · read, write, search, move files & dirs · localhost")));
        QCOMPARE(section.findChild<QWidget*>(QStringLiteral("desktopChip"))->property("chipText").toString(),
                 QStringLiteral("Active"));
        // Without stored settings, read starts on and write starts off.
        QVERIFY(section.findChild<QAbstractButton*>(QStringLiteral("capSwitch_read"))->isChecked());
        QVERIFY(!section.findChild<QAbstractButton*>(QStringLiteral("capSwitch_write"))->isChecked());
        QVERIFY(!section.findChild<QWidget*>(QStringLiteral("desktopWarning")));
        // The built-in row has no remove button; nothing offers one yet.
        QVERIFY(!section.findChild<QWidget*>(QStringLiteral("removeServerButton")));
        QVERIFY(!Preferences::instance().contains(QStringLiteral("mcpServers")));

        // Write on: pushed to the bridge, the warning shows. Then everything off.
        section.findChild<QAbstractButton*>(QStringLiteral("capSwitch_write"))->click();
        // The warning is looked up afresh on each poll, because it does not exist until the change
        // has gone through.
        QTRY_VERIFY(section.findChild<QWidget*>(QStringLiteral("desktopWarning")));
        QCOMPARE(bridge.calls.last(), QStringLiteral("caps 110"));
        section.findChild<QAbstractButton*>(QStringLiteral("capSwitch_write"))->click();
        section.findChild<QAbstractButton*>(QStringLiteral("capSwitch_read"))->click();
        // Two clicks lead here, write off and then read off, so the last call is polled until both
        // have arrived.
        QTRY_COMPARE(bridge.calls.last(), QStringLiteral("caps 000"));
        QCOMPARE(section.findChild<QWidget*>(QStringLiteral("desktopChip"))->property("chipText").toString(),
                 QStringLiteral("Off"));
    }

    // The steps build on each other: the form adds Docs, the paste adds Voice after it, and the
    // removal takes Docs away again.
    void addPasteRemove() {
        TestEnv env;
        FakeBridge bridge;
        SettingsCubit settings(bridge, &Preferences::instance());
        await(settings.load());
        McpSection section(&settings);
        section.resize(900, 1400);
        section.show();
        // The form: its error, then a good save.
        section.findChild<QPushButton*>(QStringLiteral("addServerButton"))->click();
        // Opening the form is enough to hide the empty-list text, before anything is saved.
        QVERIFY(!labelsOf(&section).contains(QStringLiteral("No custom servers yet.")));
        QTest::keyClicks(section.findChild<QLineEdit*>(QStringLiteral("addNameField")),
                         QStringLiteral("Docs"));
        QTest::keyClicks(section.findChild<QLineEdit*>(QStringLiteral("addUrlField")),
                         QStringLiteral("docs/sse"));
        section.findChild<QPushButton*>(QStringLiteral("addSaveButton"))->click();
        QCOMPARE(section.findChild<QLabel*>(QStringLiteral("addFormError"))->text(),
                 QStringLiteral("Enter a valid URL (http://…)"));
        QLineEdit* url = section.findChild<QLineEdit*>(QStringLiteral("addUrlField"));
        // A rejected save keeps what was typed, so the user can correct it.
        QCOMPARE(url->text(), QStringLiteral("docs/sse"));
        url->setText(QStringLiteral("http://127.0.0.1:1/sse"));
        // Return in the URL field saves just as the button does.
        QTest::keyClick(url, Qt::Key_Return);
        QTRY_COMPARE(customNames(settings), QStringList{"Docs=http://127.0.0.1:1/sse"});
        QVERIFY(!section.findChild<QWidget*>(QStringLiteral("addServerForm")));
        // Its row carries a playground and a remove button.
        QTRY_VERIFY(section.findChild<McpVoicePanel*>());
        // Paste JSON through the dialog: an error first, then an import that closes it.
        section.showPasteJsonDialog();
        auto* dialog = shownDialog(QStringLiteral("pasteJsonDialog"));
        QVERIFY(dialog);
        auto* field = dialog->findChild<QPlainTextEdit*>(QStringLiteral("pasteJsonField"));
        field->setPlainText(QStringLiteral("[]"));
        dialog->findChild<QPushButton*>(QStringLiteral("pasteJsonImport"))->click();
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("pasteJsonError"))->text(),
                 QStringLiteral("Expected an object — e.g. { \"mcpServers\": { … } }"));
        field->setPlainText(QStringLiteral("{\"mcpServers\":{\"Voice\":{\"url\":\"http://v/sse\"}}}"));
        dialog->findChild<QPushButton*>(QStringLiteral("pasteJsonImport"))->click();
        // findChild also finds hidden widgets, so this waits until the dialog has left the
        // section's children. The dialog and field pointers must not be used after this.
        QTRY_VERIFY(!section.findChild<QDialog*>(QStringLiteral("pasteJsonDialog")));
        QTRY_COMPARE(customNames(settings),
                     (QStringList{"Docs=http://127.0.0.1:1/sse", "Voice=http://v/sse"}));
        // Stored as the settings store writes it.
        QVERIFY(Preferences::instance()
                    .getString(QStringLiteral("mcpServers"))
                    .contains(QStringLiteral("http://v/sse")));
        // Remove the first custom row.
        auto removes = section.findChildren<QAbstractButton*>(QStringLiteral("removeServerButton"));
        // Two buttons for two custom servers: the well-known entries offer no removal.
        QCOMPARE(removes.size(), 2);
        removes.first()->click();
        QTRY_COMPARE(customNames(settings), QStringList{"Voice=http://v/sse"});
    }

    void ideConnect() {
        TestEnv env;
        FakeBridge bridge;
        SettingsCubit settings(bridge, &Preferences::instance());
        await(settings.load());
        McpSection section(&settings);
        section.show();
        auto fields = section.findChildren<QLineEdit*>(QStringLiteral("ideUrlField"));
        auto buttons = section.findChildren<QPushButton*>(QStringLiteral("ideConnectButton"));
        QCOMPARE(fields.size(), 2);
        // With no URL entered there is nothing to connect to, so the button starts disabled.
        QVERIFY(!buttons.first()->isEnabled());
        // No scheme: nothing happens.
        fields.first()->setText(QStringLiteral("localhost:63342/mcp/sse"));
        buttons.first()->click();
        // Lets pending events run, so a queued save would have its chance before the check that
        // nothing was stored.
        QTest::qWait(0);
        // Reads the entry from the current state on each call, so polling sees updates. If the id
        // is absent it returns a blank entry, whose URL is empty too.
        const auto intellij = [&] {
            for (const McpServerEntry& e : settings.state().mcpServers)
                if (e.id == QLatin1String(SettingsCubit::kIntellijId))
                    return e;
            return McpServerEntry{};
        };
        QVERIFY(intellij().url.isEmpty());
        // The widgets are looked up again rather than reused, so the test does not rely on the
        // section keeping the same ones.
        fields = section.findChildren<QLineEdit*>(QStringLiteral("ideUrlField"));
        fields.first()->setText(QStringLiteral(" http://localhost:63342/mcp/sse "));
        section.findChildren<QPushButton*>(QStringLiteral("ideConnectButton")).first()->click();
        // Connecting both enables the entry and stores its URL, with the surrounding spaces
        // trimmed.
        QTRY_VERIFY(intellij().enabled);
        QCOMPARE(intellij().url, QStringLiteral("http://localhost:63342/mcp/sse"));
        QTRY_COMPARE(section.findChildren<QPushButton*>(QStringLiteral("ideConnectButton")).first()->text(),
                     QStringLiteral("Update"));
    }

    // The playground against the speech server: discovery, a language change, save, test.
    void voicePlayground() {
        TestEnv env;
        // Set before the panel exists, so that playback goes to the recorder. The factory is
        // shared by the whole class, which is why the test ends by resetting it.
        AudioPlayer::setFactoryForTesting([] { return std::make_unique<RecordingPlayer>(); });
        RecordingPlayer::played.clear();
        tools::FakeToolServer speech;
        speech.makeSpeechServer();
        QVERIFY(speech.listen());
        FakeBridge bridge;
        SettingsCubit settings(bridge, &Preferences::instance());
        await(settings.load());
        await(settings.addServer(QStringLiteral("Voice"), speech.sseUrl().toString()));
        // Added after the four well-known entries.
        McpServerEntry entry = settings.state().mcpServers.last();
        QCOMPARE(entry.name, QStringLiteral("Voice"));
        QCOMPARE(entry.serverType, McpServerType::custom);
        McpVoicePanel panel(entry, &settings);
        panel.show();
        // The title reads "Voice & config", its ampersand shown, not taken for a shortcut.
        auto* header = panel.findChild<QPushButton*>(QStringLiteral("voiceHeader"));
        QVERIFY(header->text().startsWith(QStringLiteral("Voice && config")));
        // Qt draws "&&" as one ampersand and takes a single "&" as a shortcut marker, so an empty
        // mnemonic shows the escape works.
        QVERIFY(QKeySequence::mnemonic(header->text()).isEmpty());
        // Expanding the panel is what starts discovery; the long timeout leaves room for the
        // exchange with the server.
        panel.setExpanded(true);
        QTRY_VERIFY_WITH_TIMEOUT(panel.isDiscovered(), 10000);
        QCOMPARE(panel.error(), std::nullopt);
        QCOMPARE(panel.language(), std::optional<QString>(QStringLiteral("English")));
        QCOMPARE(panel.speakers(), (QStringList{"Ana Florence", "Craig Gutsy", "Daisy Studious"}));
        QCOMPARE(panel.sampleText(), QStringLiteral("This is a test of the selected voice."));
        auto* speed = panel.findChild<QComboBox*>(QStringLiteral("voiceOption_speed"));
        QVERIFY(speed);
        // "Default" comes first, followed by three choices. Speed gets a combo box, pitch a text
        // field, and format no control at all.
        QCOMPARE(speed->count(), 4);
        QCOMPARE(speed->itemText(0), QStringLiteral("Default"));
        QVERIFY(panel.findChild<QLineEdit*>(QStringLiteral("voiceOption_pitch")));
        QVERIFY(!panel.findChild<QWidget*>(QStringLiteral("voiceOption_format")));

        panel.chooseLanguage(QStringLiteral("French"));
        // The sample text empties at once on a language change, while the new speakers arrive
        // later and have to be polled for.
        QCOMPARE(panel.sampleText(), QString());
        QTRY_COMPARE(panel.speakers(), (QStringList{"Camille", "Louis"}));
        // With no sample text, the test only sets a status naming the language. Nothing is played,
        // which the count of one further down confirms.
        await(panel.test());
        QCOMPARE(panel.status(),
                 std::optional<QString>(QStringLiteral("Type sample text in French to test the voice.")));
        panel.chooseSpeaker(QStringLiteral("Louis"));
        panel.setOptionChoice(QStringLiteral("speed"), QStringLiteral("fast"));
        panel.setSampleText(QStringLiteral("Bonjour"));
        await(panel.test());
        QCOMPARE(panel.status(), std::optional<QString>(QStringLiteral("Played · French · Louis")));
        QCOMPARE(RecordingPlayer::played.size(), 1);
        QVERIFY(RecordingPlayer::played.first().endsWith(QStringLiteral(".wav")));
        await(panel.save());
        QCOMPARE(panel.status(), std::optional<QString>(QStringLiteral("Saved (playground memory).")));
        const McpServerEntry saved = settings.state().mcpServers.last();
        // The same id shows that saving updates the existing entry instead of adding another.
        QCOMPARE(saved.id, entry.id);
        QVERIFY(saved.voice);
        // The comparison is exact: the untouched pitch and the sample text "Bonjour" are not
        // stored.
        QCOMPARE(*saved.voice, (Json{{"language", "French"}, {"speaker", "Louis"}, {"speed", "fast"}}));
        AudioPlayer::setFactoryForTesting({});
    }

    void voicePlaygroundWithoutSpeech() {
        TestEnv env;
        tools::FakeToolServer plain;
        // The server answers, but its single tool has nothing to do with speech.
        plain.tools = Json::array({Json{{"name", "search"}}});
        QVERIFY(plain.listen());
        McpServerEntry entry;
        entry.id = QStringLiteral("p");
        entry.name = QStringLiteral("Plain");
        entry.url = plain.sseUrl().toString();
        // Discovery works without a cubit, and this test never saves.
        McpVoicePanel panel(entry, nullptr);
        panel.setExpanded(true);
        QTRY_VERIFY_WITH_TIMEOUT(panel.isDiscovered(), 10000);
        // isDiscovered turns true here although an error is set: it means the attempt has ended,
        // not that a voice tool was found.
        QCOMPARE(panel.error(), std::optional<QString>(
                                    QStringLiteral("This server does not expose a text-to-speech tool.")));
        // Collapsing and opening again does not ask again.
        panel.setExpanded(false);
        panel.setExpanded(true);
        // The count stays at one because the panel keeps its first result, even when that result
        // was an error.
        QCOMPARE(plain.streamsOpened, 1);

        McpServerEntry gone = entry;
        // Nothing is expected to listen on this port, so the connection fails.
        gone.url = QStringLiteral("http://127.0.0.1:1/sse");
        McpVoicePanel unreachable(gone, nullptr);
        unreachable.setExpanded(true);
        QTRY_VERIFY_WITH_TIMEOUT(unreachable.isDiscovered(), 10000);
        // Only the fixed start of the message is compared; the detail after it is left open.
        QVERIFY(unreachable.error()->startsWith(QStringLiteral("Could not reach the server: ")));
    }
};

// Placed inside the namespace so that the class name resolves without a qualifier.
KS_TEST_MAIN(TestMcpSection)
} // namespace KS_TEST_UNIT

#include "tst_mcp_section.moc"
