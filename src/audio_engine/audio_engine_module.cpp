// Entry points of the audio library, loaded at run time by AudioEngine.
#include "services/audio_capture.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QAudioOutput>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaPlayer>
#include <QMediaRecorder>
#include <QObject>
#include <QUrl>

namespace ks::inline audio_engine {
namespace {

// Records the default microphone to a WAV file. The session joins input and recorder, and the
// recorder's signals are passed on to whichever handlers are set at that moment.
class MultimediaCapture final : public AudioCapture {
public:
    MultimediaCapture() {
        m_session.setAudioInput(&m_input);
        m_session.setRecorder(&m_recorder);
        // The recorder is also the context object, so these lambdas, which capture this, are
        // disconnected when it is destroyed.
        QObject::connect(&m_recorder, &QMediaRecorder::errorOccurred, &m_recorder,
                         [this](QMediaRecorder::Error, const QString& text) {
                             if (m_handlers.onError)
                                 m_handlers.onError(text);
                         });
        QObject::connect(&m_recorder, &QMediaRecorder::recorderStateChanged, &m_recorder, [this] {
            if (m_handlers.onStateChanged)
                m_handlers.onStateChanged();
        });
    }

    void setHandlers(Handlers handlers) override { m_handlers = std::move(handlers); }

    QString start(const QString& path, int sampleRate, int channels, int bitRate) override {
        // Looked up at each start, so a changed default device is used from the next recording on.
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull())
            return QStringLiteral("no audio input device");
        m_input.setDevice(device);
        // Gain control, echo cancellation and noise suppression are off: Qt's input applies none.
        QMediaFormat format(QMediaFormat::Wave);
        format.setAudioCodec(QMediaFormat::AudioCodec::Wave);
        m_recorder.setMediaFormat(format);
        m_recorder.setAudioSampleRate(sampleRate);
        m_recorder.setAudioChannelCount(channels);
        m_recorder.setAudioBitRate(bitRate);
        m_recorder.setEncodingMode(QMediaRecorder::ConstantBitRateEncoding);
        m_recorder.setOutputLocation(QUrl::fromLocalFile(path));
        m_recorder.record();
        // Catches only a failure already known when record() returns; a later one arrives through
        // onError. An empty string means that no error is known yet.
        if (m_recorder.error() != QMediaRecorder::NoError)
            return m_recorder.errorString();
        return QString();
    }

    void stop() override { m_recorder.stop(); }

    // Also true before the first start, as a new recorder is in the stopped state.
    bool isStopped() const override { return m_recorder.recorderState() == QMediaRecorder::StoppedState; }

    QString actualPath() const override {
        // Qt may settle on another location than the one asked for, so callers should read the
        // path here. The result is empty when there is no local file, as before any recording.
        const QUrl actual = m_recorder.actualLocation();
        return actual.isLocalFile() ? actual.toLocalFile() : QString();
    }

private:
    // Declared before the recorder and so destroyed after it: a signal sent during teardown still
    // finds the handlers.
    Handlers m_handlers;
    // Declared in this order so that the session goes first and lets go of the others.
    QAudioInput m_input;
    QMediaRecorder m_recorder;
    QMediaCaptureSession m_session;
};

// Plays one source at a time through the output chosen by QAudioOutput, reporting errors and the
// change to playing.
class MultimediaPlayback final : public AudioPlayback {
public:
    MultimediaPlayback() {
        m_player.setAudioOutput(&m_output);
        QObject::connect(&m_player, &QMediaPlayer::errorOccurred, &m_player,
                         [this](QMediaPlayer::Error, const QString& text) {
                             if (m_handlers.onError)
                                 m_handlers.onError(text);
                         });
        QObject::connect(&m_player, &QMediaPlayer::playbackStateChanged, &m_player,
                         [this](QMediaPlayer::PlaybackState state) {
                             // Only the change to playing is passed on; pausing and stopping call
                             // no handler.
                             if (state == QMediaPlayer::PlayingState && m_handlers.onPlaying)
                                 m_handlers.onPlaying();
                         });
    }

    void setHandlers(Handlers handlers) override { m_handlers = std::move(handlers); }
    void play(const QString& url) override {
        // Takes a URL, not a file path: a local file needs its file scheme. play() returns without
        // waiting for the media to load, so failures come through onError.
        m_player.setSource(QUrl(url));
        m_player.play();
    }
    void stop() override { m_player.stop(); }

private:
    Handlers m_handlers;
    QAudioOutput m_output;
    // Declared after the output, so the player is destroyed first and does not outlast what it
    // plays into.
    QMediaPlayer m_player;
};

// Nothing here keeps or deletes the object; the caller takes it over.
AudioCapture* createCapture() {
    return new MultimediaCapture();
}

AudioPlayback* createPlayback() {
    // Without an output device the media backend cannot build its pipeline (and may abort the
    // whole program trying): no player, which the caller reports.
    if (QMediaDevices::audioOutputs().isEmpty())
        return nullptr;
    return new MultimediaPlayback();
}

// Has static storage, so the pointer handed out holds for as long as the library stays loaded.
const KsAudioEngineApi kApi{kKsAudioEngineApiVersion, &createCapture, &createPlayback};

} // namespace
} // namespace ks::inline audio_engine

// C linkage keeps the symbol's name unmangled, so it can be looked up by this exact name at run
// time.
extern "C" Q_DECL_EXPORT const ks::KsAudioEngineApi* ks_audio_engine_api() {
    return &ks::audio_engine::kApi;
}
