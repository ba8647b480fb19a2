/*
 * Turns taps on the microphone into text at the end of the composer's field. The server path
 * records to a temporary WAV file, reads and deletes it, and sends the bytes to be transcribed;
 * the on-device path gets its words through the recognizer's signal. The remembered mode picks the
 * path, and a server attempt that yields no text moves it to on-device or unavailable. The work
 * runs in coroutines that hold a guarded pointer to the object and check it after a wait before
 * touching members again.
 */
#include "widgets/composer_voice_input.h"

#include "api/backend_session.h"
#include "api/chat_api.h"
#include "services/audio_recorder.h"
#include "services/speech_recognizer.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "ui/snack.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <stdexcept>

namespace ks::inline widgets {

namespace {
constexpr int kMessageMs = 4000;

// The recording's file, created empty and private to this user before the recorder writes
// it: the temporary folder is shared, and a name there that already exists (a planted link)
// must never receive the recording.
QString createRecordingFile() {
    const QString path = QDir::tempPath() + QStringLiteral("/ks_voice_") +
                         QString::number(QDateTime::currentMSecsSinceEpoch()) + QStringLiteral(".wav");
    QFile file(path);
    // NewOnly makes the open fail when the name is taken, so two recordings begun in the same
    // millisecond end in the exception instead of sharing a file. The handle closes on return and
    // leaves the empty file for the recorder.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw std::runtime_error(("cannot create " + path + ": " + file.errorString()).toStdString());
    return path;
}

// Removes the file when the scope ends, whatever happened in it.
struct RemoveOnExit {
    QString path;
    ~RemoveOnExit() {
        if (!path.isEmpty())
            QFile::remove(path);
    }
};
} // namespace

ComposerVoiceInput::ComposerVoiceInput(Deps deps, QObject* parent)
    : Dictation(parent), m_deps(std::move(deps)) {
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, [this] {
        ++m_elapsed;
        Q_EMIT changed();
    });
    // The recognizer is one shared instance, so its results count only while this object is
    // listening. Interim results are passed over, since inserting them would repeat words the
    // final one brings.
    connect(&SpeechRecognizer::instance(), &SpeechRecognizer::resultArrived, this,
            [this](const QString& words, bool isFinal) {
                if (m_listening && isFinal)
                    _insertTranscript(words);
            });
}

// The shared recognizer is cancelled only if this object is the one listening; otherwise
// destroying it could cut off someone else's dictation.
ComposerVoiceInput::~ComposerVoiceInput() {
    m_tick.stop();
    releaseRecorder();
    if (m_listening)
        SpeechRecognizer::instance().cancel();
}

void ComposerVoiceInput::_onMicTap() {
    if (m_listening) {
        SpeechRecognizer::instance().stop();
        stopTicking();
        m_listening = false;
        Q_EMIT changed();
        return;
    }
    if (m_recording) {
        _stopServerRecordingAndTranscribe();
        return;
    }
    // Tested after the two stopping cases on purpose: m_starting stays set until listen() returns,
    // and a tap during that time must still be able to end the listening.
    if (m_transcribing || m_starting)
        return;
    const std::optional<QString> provider =
        m_deps.selectedProvider ? m_deps.selectedProvider() : std::nullopt;
    // What was learnt with one provider says nothing about another, so a change forgets the mode.
    // None, Server and Unavailable all lead to the server path below; only OnDevice skips it, so a
    // tap after Unavailable tries the server again.
    if (provider != m_voiceModeProvider) {
        m_voiceMode = Mode::None;
        m_voiceModeProvider = provider;
    }
    if (m_voiceMode == Mode::OnDevice)
        _startOnDeviceListening();
    else
        _startServerRecording();
}

void ComposerVoiceInput::abandon() {
    if (m_recording) {
        stopTicking();
        m_recording = false;
        releaseRecorder();
        DebugLog::line(QStringLiteral("[ChatInputField] recording dropped: the window closed"));
        Q_EMIT changed();
    }
    if (m_listening) {
        SpeechRecognizer::instance().cancel();
        stopTicking();
        m_listening = false;
        Q_EMIT changed();
    }
}

QCoro::Task<void> ComposerVoiceInput::_startServerRecording() {
    QPointer<ComposerVoiceInput> self(this);
    m_starting = true;
    // Created on first use and kept for later recordings; after releaseRecorder() the pointer is
    // null and a new one is made here.
    if (!m_recorder)
        m_recorder = AudioRecorder::create();
    AudioRecorder* recorder = m_recorder.get();
    QString path;
    try {
        const bool allowed = co_await recorder->requestPermission();
        if (!self)
            co_return;
        if (!allowed) {
            m_starting = false;
            _showVoiceMessage(QStringLiteral("Microphone permission is required for voice input."));
            co_return;
        }
        path = createRecordingFile();
        co_await recorder->start(path);
        if (!self)
            co_return;
        // The count and the timer start only once the recorder runs, so time spent on the
        // permission prompt is not shown as recorded time.
        m_starting = false;
        m_elapsed = 0;
        m_tick.start();
        m_recording = true;
        Q_EMIT changed();
    } catch (const std::exception& e) {
        // Comes before the check of self because the file must go even if the object was destroyed
        // during the wait; path lives in the coroutine, not in the object.
        if (!path.isEmpty())
            QFile::remove(path);
        if (!self)
            co_return;
        m_starting = false;
        DebugLog::line(QStringLiteral("[ChatInputField] start recording failed: ") + errorText(e));
        _showVoiceMessage(QStringLiteral("Could not start recording."));
    }
}

QCoro::Task<void> ComposerVoiceInput::_stopServerRecordingAndTranscribe() {
    QPointer<ComposerVoiceInput> self(this);
    stopTicking();
    m_recording = false;
    Q_EMIT changed();
    // A handler cannot contain co_await, so the failure is carried out of the try block in this
    // flag and the fallback runs after it.
    bool failed = false;
    try {
        const std::optional<QString> path = co_await m_recorder->stop();
        if (!self)
            co_return;
        if (!path) {
            _showVoiceMessage(QStringLiteral("Recording failed — no audio captured."));
            co_return;
        }
        QByteArray bytes;
        {
            // Declared before the QFile and so destroyed after it: the file is closed first, then
            // removed. The inner scope ends before the upload, so the recording is off the disk by
            // then, also when opening it throws.
            const RemoveOnExit removal{*path};
            QFile file(*path);
            if (!file.open(QIODevice::ReadOnly))
                throw std::runtime_error(("cannot read the recording: " + file.errorString()).toStdString());
            bytes = file.readAll();
        }
        if (bytes.isEmpty()) {
            _showVoiceMessage(QStringLiteral("Recording was empty."));
            co_return;
        }
        m_transcribing = true;
        Q_EMIT changed();
        const QString session = m_deps.sessionId ? m_deps.sessionId().value_or(QString()) : QString();
        // The guarded pointer is null without a session or once it is destroyed. Throwing here
        // takes the same route as a failed request, on to the on-device fallback.
        if (!m_deps.backend)
            throw PlainException(BackendSession::endedText());
        ChatApi& chat = m_deps.backend->client<ChatApi>();
        const std::optional<QString> text = co_await chat.transcribeAudio(bytes, session);
        if (!self)
            co_return;
        m_transcribing = false;
        Q_EMIT changed();
        // An answer of only spaces, such as "  ", trims to nothing and counts as a failure, just
        // like no answer.
        if (text && !text->trimmed().isEmpty()) {
            m_voiceMode = Mode::Server;
            _insertTranscript(text->trimmed());
            co_return;
        }
        failed = true;
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        DebugLog::line(QStringLiteral("[ChatInputField] transcription failed: ") + errorText(e));
        m_transcribing = false;
        Q_EMIT changed();
        failed = true;
    }
    if (failed)
        co_await _fallbackToOnDeviceOrUnavailable();
}

// Only chooses the mode and tells the user; listening begins with the next tap, which finds
// OnDevice set. An exception from initialize() leaves available false and so ends as Unavailable.
QCoro::Task<void> ComposerVoiceInput::_fallbackToOnDeviceOrUnavailable() {
    QPointer<ComposerVoiceInput> self(this);
    bool available = false;
    try {
        available = co_await SpeechRecognizer::instance().initialize();
    } catch (const std::exception& e) {
        DebugLog::line(QStringLiteral("[ChatInputField] on-device recognizer failed to initialise: ") +
                       errorText(e));
    }
    if (!self)
        co_return;
    if (available) {
        m_voiceMode = Mode::OnDevice;
        _showVoiceMessage(QStringLiteral("Your configured model doesn't support voice transcription — "
                                         "switching to on-device dictation. Tap the mic again."));
    } else {
        m_voiceMode = Mode::Unavailable;
        _showVoiceMessage(QStringLiteral("Voice input isn't available: your configured model doesn't support "
                                         "transcription, and this platform has no built-in dictation."));
    }
    Q_EMIT changed();
}

QCoro::Task<void> ComposerVoiceInput::_startOnDeviceListening() {
    QPointer<ComposerVoiceInput> self(this);
    SpeechRecognizer& recognizer = SpeechRecognizer::instance();
    m_starting = true;
    try {
        const bool available = co_await recognizer.initialize();
        if (!self)
            co_return;
        if (!available) {
            m_starting = false;
            m_voiceMode = Mode::Unavailable;
            _showVoiceMessage(QStringLiteral("On-device dictation is unavailable on this device."));
            Q_EMIT changed();
            co_return;
        }
        // Set before listen() is awaited, so that results arriving during the wait are accepted
        // and a tap in that time stops the listening.
        m_listening = true;
        Q_EMIT changed();
        co_await recognizer.listen();
        if (self)
            m_starting = false;
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        m_starting = false;
        DebugLog::line(QStringLiteral("[ChatInputField] on-device listen failed: ") + errorText(e));
        m_listening = false;
        m_voiceMode = Mode::Unavailable;
        _showVoiceMessage(QStringLiteral("On-device dictation failed to start."));
        Q_EMIT changed();
    }
}

void ComposerVoiceInput::_insertTranscript(const QString& text) {
    if (text.isEmpty())
        return;
    const QString old = m_deps.field->toPlainText();
    // A space is added only between words: "Hello" plus "world" gives "Hello world", while an
    // empty field or one ending in a space or line break gets the text as it is.
    const bool blank = !old.isEmpty() && !old.back().isSpace();
    QTextCursor cursor(m_deps.field->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText((blank ? QStringLiteral(" ") : QString()) + text);
    m_deps.field->setTextCursor(cursor);
    // The user goes on from the text: edits it or sends it.
    if (m_deps.field->isVisible())
        m_deps.field->setFocus(Qt::OtherFocusReason);
}

void ComposerVoiceInput::_showVoiceMessage(const QString& text) {
    if (m_deps.messageAnchor)
        Snack::show(m_deps.messageAnchor, text, kMessageMs);
}

// Leaves m_elapsed at its last value; the next recording sets it back to zero.
void ComposerVoiceInput::stopTicking() {
    m_tick.stop();
}

// Gives up ownership before discarding, so the recorder can outlive this object while it finishes
// and m_recorder is null straight away.
void ComposerVoiceInput::releaseRecorder() {
    // The recorder removes an unfinished recording's file once it has let go of it.
    if (m_recorder)
        m_recorder.release()->discard();
}

} // namespace ks::inline widgets

#include "moc_composer_voice_input.cpp"
