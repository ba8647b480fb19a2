#pragma once

#include "shared/not_null.h"
#include "ui/dictation.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

namespace ks::inline services {
class AudioRecorder;
}
class QPlainTextEdit;
class QWidget;

namespace ks::inline api {
class BackendSession;
}

namespace ks::inline widgets {

// Dictation for one composer: records a clip and has the backend transcribe it; when the
// configured model cannot, falls back to the platform's on-device recognition, and says so
// when neither is there. The way that worked is remembered for the selected provider.
class ComposerVoiceInput final : public Dictation {
    Q_OBJECT
public:
    struct Deps {
        // Recognised text is appended here.
        NotNull<QPlainTextEdit> field;
        // Where the messages are shown; without it none is.
        MaybeNull<QWidget> messageAnchor = nullptr;
        std::function<std::optional<QString>()> selectedProvider = {};
        std::function<std::optional<QString>()> sessionId = {};
        // The user's backend session, which transcribes; without one only the device can.
        QPointer<BackendSession> backend = {};
    };

    explicit ComposerVoiceInput(Deps deps, QObject* parent = nullptr);
    ~ComposerVoiceInput() override;

    bool recording() const override { return m_recording; }
    bool listening() const override { return m_listening; }
    bool transcribing() const override { return m_transcribing; }
    Mode voiceMode() const override { return m_voiceMode; }
    int elapsed() const override { return m_elapsed; }

    void _onMicTap() override;
    void abandon() override;

private:
    QCoro::Task<void> _startServerRecording();
    QCoro::Task<void> _stopServerRecordingAndTranscribe();
    QCoro::Task<void> _fallbackToOnDeviceOrUnavailable();
    QCoro::Task<void> _startOnDeviceListening();
    void _insertTranscript(const QString& text);
    void _showVoiceMessage(const QString& text);
    void stopTicking();
    void releaseRecorder();

    Deps m_deps;
    std::unique_ptr<AudioRecorder> m_recorder;
    QTimer m_tick;
    bool m_recording = false;
    bool m_listening = false;
    bool m_transcribing = false;
    // A start is under way (permission, opening the device): taps wait for it.
    bool m_starting = false;
    Mode m_voiceMode = Mode::None;
    std::optional<QString> m_voiceModeProvider;
    int m_elapsed = 0;
};

} // namespace ks::inline widgets
