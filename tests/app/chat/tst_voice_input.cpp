#include "api/backend_session.h"
#include "chat/chat_input_field.h"
#include "chat/chat_widget.h"
#include "chat/voice_mic_button.h"
#include "chat_screen_host.h"
#include "routes/route_helpers.h"
#include "routes/workspace_store.h"
#include "services/clip_audio_recorder.h"
#include "services/speech_recognizer.h"
#include "support/test_env.h"
#include "ui/icon_button.h"
#include "ui/progress_ring.h"
#include "ui/snack.h"
#include "widgets/composer_voice_input.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <stdexcept>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
const QString kTranscribePath = QStringLiteral("/api/v1/chat/transcribe");
// Compared word for word with the last snack shown, so a change to the wording in the product has
// to be made here too.
const QString kOnDeviceMessage = QStringLiteral("Your configured model doesn't support voice transcription — "
                                                "switching to on-device dictation. Tap the mic again.");
const QString kUnavailableMessage =
    QStringLiteral("Voice input isn't available: your configured model doesn't "
                   "support transcription, and this platform has no built-in dictation.");

using Mode = ComposerVoiceInput::Mode;

// The platform recognizer as the tests script it.
class FakeRecognizer : public SpeechRecognizer {
public:
    // Read each time initialize() runs, so a test can let the recognizer vanish between two taps.
    bool available = false;
    bool listenFails = false;
    int listens = 0;
    int stops = 0;
    int cancels = 0;

    QCoro::Task<bool> initialize() override { co_return available; }
    // The call is counted before the failure, so listens holds attempts, not successes. As this is
    // a coroutine, the exception reaches the caller when it awaits the task.
    QCoro::Task<void> listen() override {
        ++listens;
        if (listenFails)
            throw std::runtime_error("the recognizer is busy");
        co_return;
    }
    void stop() override { ++stops; }
    void cancel() override { ++cancels; }
    // Delivers a result whatever the state, even after stop(), which lets a test send one that
    // comes too late.
    void say(const QString& words, bool isFinal) { Q_EMIT resultArrived(words, isFinal); }
};

// The folder is looked up on each call, so the listing follows a TMPDIR changed during the test.
QStringList recordingFiles() {
    return QDir(QDir::tempPath()).entryList({QStringLiteral("ks_voice_*.wav")}, QDir::Files);
}

// A docked composer whose microphone is a prepared clip, against the stand-in backend.
struct Rig {
    // The fakes go in before the host and the chat widget are built, so no real microphone or
    // recognizer is picked up on the way. The factory captures this, so a Rig must stay where it
    // was constructed.
    Rig() : standin(env.standin()) {
        script.clip = ClipAudioRecorder::toneWav(200);
        AudioRecorder::setFactoryForTesting([this] {
            auto recorder = std::make_unique<ClipAudioRecorder>(script);
            // Ownership goes to the caller; the Rig keeps a QPointer, which turns null when the
            // recorder is deleted.
            last = recorder.get();
            return recorder;
        });
        SpeechRecognizer::setInstanceForTesting(&recognizer);
        host = std::make_unique<ChatScreenHost>();
        window = new ChatWidget(host->deps(), QStringLiteral("user"), false, host.get());
        host->show();
        composer = window->composer();
        voice = composer->voice();
    }
    // The host goes first, while the script and the recognizer its voice input may still use are
    // alive. Only then are the globals cleared, because the factory's captured pointer and the
    // recognizer's address are about to become invalid. Where a test has already reset the host,
    // the first line does nothing.
    ~Rig() {
        host.reset();
        AudioRecorder::setFactoryForTesting({});
        SpeechRecognizer::setInstanceForTesting(nullptr);
    }

    // One and the same click starts and stops: what it does depends on the state the voice input
    // is in.
    void tap() { QTest::mouseClick(composer->micButton()->button(), Qt::LeftButton); }
    // Starts a recording and gives its file.
    QString record() {
        // Gives an empty string when recording has not begun within five seconds or the recorder
        // is already gone, so callers that need the file should check the result.
        tap();
        if (!QTest::qWaitFor([this] { return voice->recording(); }, 5000))
            return {};
        return last ? last->currentPath() : QString();
    }
    QString field() const { return composer->field()->toPlainText(); }
    int uploads() const {
        int n = 0;
        for (const HttpRequest& r : standin.requests())
            n += r.path() == kTranscribePath;
        return n;
    }
    // Covers all three activities, because a tap can leave the voice input recording, listening or
    // waiting for an answer.
    bool idle() const { return !voice->recording() && !voice->listening() && !voice->transcribing(); }

    // The order of the members matters: standin refers into env, and on destruction, which runs
    // backwards, the host goes before the recognizer and the environment it was built on.
    TestEnv env;
    BackendStandin& standin;
    FakeRecognizer recognizer;
    ClipAudioRecorder::Script script;
    QPointer<ClipAudioRecorder> last;
    std::unique_ptr<ChatScreenHost> host;
    // This pointer and the two below do not own anything and dangle once host is reset.
    ChatWidget* window = nullptr;
    ChatInputField* composer = nullptr;
    Dictation* voice = nullptr;
};
} // namespace

class TstVoiceInput : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void elapsedText_data() {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("start") << 0 << "00:00";
        QTest::newRow("65 s") << 65 << "01:05";
        QTest::newRow("ten minutes") << 600 << "10:00";
        // Minutes do not roll over into hours: 3600 seconds are 60 full minutes with none left
        // over, hence 60:00.
        QTest::newRow("an hour") << 3600 << "60:00";
    }
    void elapsedText() {
        QFETCH(int, seconds);
        QTEST(ComposerVoiceInput::elapsedText(seconds), "text");
    }

    // The clip is uploaded, its text lands at the end of the field, and the file is gone.
    void transcriptIsAppended_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<QString>("after");
        QTest::newRow("empty field") << ""
                                     << "hello world"
                                     << "hello world";
        QTest::newRow("one blank between") << "hello"
                                           << "world"
                                           << "hello world";
        // The blank already in the field serves as the separator; adding another would give two
        // between the words.
        QTest::newRow("field ends in a blank") << "hello "
                                               << "world"
                                               << "hello world";
        // Both ends are trimmed before joining: "  there \n" becomes "there", and one blank is put
        // between it and "hi".
        QTest::newRow("transcript trimmed") << "hi"
                                            << "  there \n"
                                            << "hi there";
    }
    void transcriptIsAppended() {
        QFETCH(QString, before);
        QFETCH(QString, transcript);
        Rig rig;
        WorkspaceStore::of(rig.standin).transcript = transcript;
        rig.composer->field()->setPlainText(before);
        // The caret sits at the start: the text still goes to the end.
        rig.composer->field()->moveCursor(QTextCursor::Start);

        const QString path = rig.record();
        QVERIFY(QFile::exists(path));
        QCOMPARE(rig.composer->micButton()->button()->toolTip(), QStringLiteral("Stop"));
        QVERIFY(rig.composer->micButton()->timeLabel()->isVisibleTo(rig.composer->micButton()));
        // Seeing 00:01 shows that the clock is running, not just that the label is visible. It has
        // to be checked before the tap that ends the recording.
        QTRY_COMPARE_WITH_TIMEOUT(rig.composer->micButton()->timeLabel()->text(), QStringLiteral("00:01"),
                                  5000);

        rig.tap();
        // The mode becomes Server once an answer has been accepted, so the checks below need no
        // waiting of their own.
        QTRY_COMPARE(rig.voice->voiceMode(), Mode::Server);
        QVERIFY(rig.idle());
        QTEST(rig.field(), "after");
        QCOMPARE(rig.composer->field()->textCursor().position(), rig.field().size());
        QCOMPARE(rig.voice->voiceMode(), Mode::Server);
        QVERIFY(!QFile::exists(path));
        QCOMPARE(rig.composer->micButton()->button()->toolTip(), QStringLiteral("Speak instead of typing"));

        const HttpRequest* upload = rig.standin.lastRequest();
        QCOMPARE(upload->path(), kTranscribePath);
        const auto parts = standinRoutes::parseMultipart(upload->header("Content-Type"), upload->body);
        QVERIFY(parts);
        // The audio is the last part of the form and must arrive byte for byte as the recorder
        // produced it.
        QCOMPARE(parts->back().body, *rig.script.clip);

        // The next tap records for the server again.
        const QString next = rig.record();
        QVERIFY(!next.isEmpty());
        rig.tap();
        // The mode is already Server from the first round, so it cannot mark the end of this one;
        // idle() does.
        QTRY_VERIFY(rig.idle());
        QVERIFY(!QFile::exists(next));
    }

    // While the clip is transcribed a ring stands in for the button, which does nothing.
    void transcribingShowsTheRing() {
        Rig rig;
        WorkspaceStore::of(rig.standin).transcript = QStringLiteral("later");
        // The held reply keeps the request open, so the transcribing state lasts long enough to be
        // inspected.
        rig.standin.script(
            "POST", kTranscribePath,
            StandinReply::stream({{0, R"({"transcribed":true,"text":"later"})"}}, StandinReply::End::Hold),
            1);
        rig.record();
        rig.tap();
        QTRY_VERIFY(rig.voice->transcribing());
        VoiceMicButton* mic = rig.composer->micButton();
        QVERIFY(mic->ring()->isVisibleTo(mic));
        QVERIFY(!mic->button()->isVisibleTo(mic));
        // Calls the handler directly, since the hidden button cannot be clicked. The tap must
        // neither start a recording nor end the wait.
        rig.voice->_onMicTap();
        QVERIFY(rig.voice->transcribing());
        QVERIFY(!rig.voice->recording());
        QTRY_COMPARE(rig.uploads(), 1);
        // The answer is held once the stand-in has written its head; release until it lands.
        QTRY_VERIFY((rig.standin.releaseHeld(), rig.field() == QLatin1String("later")));
        // Still one upload after the answer: the tap made during the wait was dropped, not queued
        // for later.
        QCOMPARE(rig.uploads(), 1);
        QVERIFY(rig.idle());
        QVERIFY(mic->button()->isVisibleTo(mic));
        QVERIFY(!mic->ring()->isVisibleTo(mic));
    }

    // A transcription that fails in any way falls back, and the mode decides the next tap.
    void failedTranscriptionFallsBack_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("onDevice");
        QTest::addColumn<QString>("message");
        QTest::newRow("not transcribed, dictation here") << "none" << true << kOnDeviceMessage;
        QTest::newRow("server error, dictation here") << "500" << true << kOnDeviceMessage;
        // The request itself succeeds here, but a text of blanks alone counts as a failed
        // transcription.
        QTest::newRow("blank text, no dictation") << "blank" << false << kUnavailableMessage;
        QTest::newRow("server error, no dictation") << "500" << false << kUnavailableMessage;
        QTest::newRow("connection dropped, no dictation") << "drop" << false << kUnavailableMessage;
    }
    void failedTranscriptionFallsBack() {
        QFETCH(QString, answer);
        QFETCH(bool, onDevice);
        Rig rig;
        rig.recognizer.available = onDevice;
        auto& store = WorkspaceStore::of(rig.standin);
        if (answer == QLatin1String("blank"))
            store.transcript = QStringLiteral("   ");
        if (answer == QLatin1String("500"))
            rig.standin.script("POST", kTranscribePath, StandinReply::text(500, "speech service down"));
        if (answer == QLatin1String("drop"))
            rig.standin.script("POST", kTranscribePath, StandinReply::dropConnection());
        rig.composer->field()->setPlainText(QStringLiteral("draft"));

        const QString path = rig.record();
        rig.tap();
        // The answer only says that the server failed; whether the recognizer is available picks
        // the mode. A 500 thus leads to OnDevice in one row and to Unavailable in another.
        QTRY_COMPARE(rig.voice->voiceMode(), onDevice ? Mode::OnDevice : Mode::Unavailable);
        QTEST(Snack::lastText(), "message");
        QVERIFY(rig.idle());
        QCOMPARE(rig.field(), QStringLiteral("draft"));
        QVERIFY(!QFile::exists(path));

        if (!onDevice) {
            // Unavailable: the next tap tries the server again.
            QVERIFY(!rig.record().isEmpty());
            QCOMPARE(rig.recognizer.listens, 0);
            return;
        }
        // On-device: the next tap listens, final results are appended, and a tap stops it.
        rig.tap();
        QTRY_VERIFY(rig.voice->listening());
        QCOMPARE(rig.recognizer.listens, 1);
        QCOMPARE(rig.composer->micButton()->button()->toolTip(), QStringLiteral("Stop"));
        // The interim "half" must leave no trace: only the final result is joined to "draft", with
        // one blank between.
        rig.recognizer.say(QStringLiteral("half"), false);
        rig.recognizer.say(QStringLiteral("spoken words"), true);
        QCOMPARE(rig.field(), QStringLiteral("draft spoken words"));
        rig.tap();
        QVERIFY(!rig.voice->listening());
        QCOMPARE(rig.recognizer.stops, 1);
        // A recognizer may still deliver after it was told to stop; such a result must not change
        // the field.
        rig.recognizer.say(QStringLiteral("too late"), true);
        QCOMPARE(rig.field(), QStringLiteral("draft spoken words"));
        // The one upload is the recording that failed at the start; dictation sends nothing to the
        // backend.
        QCOMPARE(rig.uploads(), 1);
    }

    // Every failure of the recorder ends in its message, sends nothing and leaves no file.
    void recorderFailures_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("message");
        QTest::newRow("permission refused") << "permission"
                                            << "Microphone permission is required for voice input.";
        QTest::newRow("device fails to start") << "start"
                                               << "Could not start recording.";
        QTest::newRow("nothing captured") << "no file"
                                          << "Recording failed — no audio captured.";
        QTest::newRow("empty recording") << "empty"
                                         << "Recording was empty.";
    }
    void recorderFailures() {
        QFETCH(QString, failure);
        QFETCH(QString, message);
        // Recordings go to the temporary folder, which other tests running beside this one
        // record into too: this test counts in a folder of its own.
        QTemporaryDir ownTemp;
        QVERIFY(ownTemp.isValid());
        const QByteArray sharedTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(ownTemp.path()));
        // Declared after ownTemp and before the Rig, so on any exit, a failed check included, the
        // Rig is torn down first, then TMPDIR is restored, and the folder is removed last. An
        // empty saved value is treated as unset.
        const auto restoreTemp = qScopeGuard([&] {
            if (sharedTemp.isEmpty())
                qunsetenv("TMPDIR");
            else
                qputenv("TMPDIR", sharedTemp);
        });
        // Ends the test early if the override did not take effect. The canonical path is used
        // because the folder may be reached through a symbolic link.
        QCOMPARE(QDir::tempPath(), QDir(ownTemp.path()).canonicalPath());
        const QStringList filesBefore = recordingFiles();
        Rig rig;
        if (failure == QLatin1String("permission"))
            rig.script.permission = false;
        if (failure == QLatin1String("start"))
            rig.script.startError = QStringLiteral("no audio input device");
        // No clip at all differs from the clip of zero bytes below: each has its own message.
        if (failure == QLatin1String("no file"))
            rig.script.clip.reset();
        if (failure == QLatin1String("empty"))
            rig.script.clip = QByteArray();
        rig.composer->field()->setPlainText(QStringLiteral("keep me"));

        rig.tap();
        // A refused permission or a failing device shows on the first tap, so recording never
        // begins. The other two failures show only when a second tap ends the recording.
        if (failure == QLatin1String("no file") || failure == QLatin1String("empty")) {
            QTRY_VERIFY(rig.voice->recording());
            rig.tap();
        }
        QTRY_COMPARE(Snack::lastText(), message);
        QVERIFY(rig.idle());
        // A recorder failure says nothing about the server, so the mode stays undecided, unlike
        // after a failed transcription.
        QCOMPARE(rig.voice->voiceMode(), Mode::None);
        QCOMPARE(rig.field(), QStringLiteral("keep me"));
        QCOMPARE(rig.uploads(), 0);
        QCOMPARE(recordingFiles(), filesBefore);
    }

    void onDeviceStartFailures_data() {
        QTest::addColumn<bool>("goneAway");
        QTest::addColumn<QString>("message");
        QTest::newRow("recognizer went away") << true << "On-device dictation is unavailable on this device.";
        QTest::newRow("listening fails") << false << "On-device dictation failed to start.";
    }
    void onDeviceStartFailures() {
        QFETCH(bool, goneAway);
        Rig rig;
        rig.recognizer.available = true;
        rig.record();
        rig.tap();
        QTRY_COMPARE(rig.voice->voiceMode(), Mode::OnDevice);
        // Changed only now, because the recognizer has to be available while the fallback is
        // chosen and must fail when the next tap starts it.
        if (goneAway)
            rig.recognizer.available = false;
        else
            rig.recognizer.listenFails = true;
        rig.tap();
        QTRY_COMPARE(rig.voice->voiceMode(), Mode::Unavailable);
        QTEST(Snack::lastText(), "message");
        QVERIFY(rig.idle());
    }

    // The mode is remembered per provider: another provider starts with the server again.
    void anotherProviderStartsOver() {
        // Works without the Rig: the voice input sits directly on a plain text field, so the test
        // can supply the provider itself.
        TestEnv env;
        env.standin();
        env.backend().setToken(QStringLiteral("tok"));
        FakeRecognizer recognizer;
        recognizer.available = true;
        SpeechRecognizer::setInstanceForTesting(&recognizer);
        AudioRecorder::setFactoryForTesting([] {
            ClipAudioRecorder::Script script;
            script.clip = ClipAudioRecorder::toneWav(50);
            return std::make_unique<ClipAudioRecorder>(script);
        });
        QPlainTextEdit field;
        std::optional<QString> provider = QStringLiteral("openai");
        ComposerVoiceInput::Deps deps{field};
        // The provider is captured by reference and asked for through this function, so assigning
        // the variable below is enough to switch; no signal is sent.
        deps.selectedProvider = [&provider] { return provider; };
        deps.backend = &env.backend();
        {
            // The inner scope destroys the voice input before the fakes it uses are uninstalled.
            ComposerVoiceInput voice(deps);
            voice._onMicTap();
            QTRY_VERIFY(voice.recording());
            voice._onMicTap();
            QTRY_COMPARE(voice.voiceMode(), Mode::OnDevice);

            voice._onMicTap();
            QTRY_VERIFY(voice.listening());
            voice._onMicTap();
            QVERIFY(!voice.listening());

            provider = QStringLiteral("anthropic");
            voice._onMicTap();
            QTRY_VERIFY(voice.recording());
            // Recording instead of listening shows that the OnDevice mode of the first provider
            // was not carried over. The new one stays at None until its own upload is answered,
            // and listens remains at 1.
            QCOMPARE(voice.voiceMode(), Mode::None);
            QCOMPARE(recognizer.listens, 1);
        }
        AudioRecorder::setFactoryForTesting({});
        SpeechRecognizer::setInstanceForTesting(nullptr);
    }

    // A recording never outlives its window or composer, and is never sent then.
    void recordingEndsWithTheWindow_data() {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("window hidden") << false;
        QTest::newRow("composer destroyed") << true;
    }
    void recordingEndsWithTheWindow() {
        QFETCH(bool, destroy);
        Rig rig;
        const QString path = rig.record();
        QVERIFY(QFile::exists(path));
        if (destroy) {
            // Deletes the composer and its voice input too, so idle() must not be called in this
            // branch.
            rig.host.reset();
        } else {
            rig.host->hide();
            QVERIFY(rig.idle());
        }
        QTRY_VERIFY(!QFile::exists(path));
        QCOMPARE(rig.uploads(), 0);
    }
};

KS_TEST_MAIN(TstVoiceInput)
} // namespace KS_TEST_UNIT

#include "tst_voice_input.moc"
