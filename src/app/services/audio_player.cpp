/*
 * Provides the players behind AudioPlayer::create(): one that plays through the audio library and
 * one that only logs URLs, unless a test factory takes over. The library player funnels its
 * callbacks and a time limit into one signal, settled(), on which play() waits. The outcome
 * travels in m_error, where no value means that playback began.
 */
#include "services/audio_player.h"

#include "services/audio_capture.h"
#include "services/audio_engine_loader.h"
#include "shared/clock.h"
#include "shared/errors.h"

#include <QCoro/QCoroSignal>
#include <QFile>
#include <QIODevice>
#include <optional>

namespace ks::inline services {

namespace {

AudioPlayer::Factory& factory() {
    static AudioPlayer::Factory f;
    return f;
}

// A stream that never starts is given up on rather than waited for forever.
constexpr int kStartWaitMs = 30'000;

class PlatformAudioPlayer final : public AudioPlayer {
    Q_OBJECT
public:
    using AudioPlayer::AudioPlayer;

    void stop() override {
        if (m_playback)
            m_playback->stop();
    }

    QCoro::Task<void> play(QString url) override {
        // The playback object is made on the first play and reused. If the library or the output
        // is missing, m_playback stays null and the next call tries again.
        if (!m_playback) {
            const KsAudioEngineApi* engine = loadAudioEngine();
            if (!engine)
                throw PlainException(QStringLiteral("Audio playback is not available on this machine"));
            m_playback.reset(engine->createPlayback());
            if (!m_playback)
                throw PlainException(QStringLiteral("No audio output on this machine"));
            AudioPlayback::Handlers handlers;
            handlers.onPlaying = [this] {
                m_error.reset();
                Q_EMIT settled();
            };
            handlers.onError = [this](const QString& text) {
                m_error = text;
                Q_EMIT settled();
            };
            m_playback->setHandlers(std::move(handlers));
        }
        m_error.reset();
        KsTimer* limit = Clock::instance().createTimer(this);
        limit->setSingleShot(true);
        // The limit reports the same way as a playback error, so the code after the wait handles
        // both alike.
        connect(limit, &KsTimer::timeout, this, [this] {
            m_error = QStringLiteral("Playback did not start");
            Q_EMIT settled();
        });
        limit->start(kStartWaitMs);
        m_playback->play(url);
        co_await qCoro(this, &PlatformAudioPlayer::settled);
        // Deletion is deferred because the timer's own timeout may be what resumed this coroutine,
        // and a sender must not be destroyed inside its signal.
        limit->deleteLater();
        if (m_error)
            throw PlainException(*m_error);
    }

Q_SIGNALS:
    void settled();

private:
    std::unique_ptr<AudioPlayback> m_playback;
    std::optional<QString> m_error;
};

// A machine without sound (a development run on a server): what would have been played is
// written to a file, one URL a line, so a run can be checked without speakers.
class RecordingAudioPlayer final : public AudioPlayer {
public:
    RecordingAudioPlayer(QString path) : m_path(std::move(path)) {}

    void stop() override {}
    QCoro::Task<void> play(QString url) override {
        // Append mode keeps the lines of earlier plays. A failed open or write fails the play, as
        // missing sound output does in the platform player.
        QFile file(m_path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(url.toUtf8() + '\n') < 0)
            throw PlainException(QStringLiteral("Could not record the played audio in ") + m_path);
        co_return;
    }

private:
    QString m_path;
};

} // namespace

// An installed factory wins over KS_PLAYED_AUDIO_LOG, so tests get their own player whatever the
// environment says. An empty variable counts as unset.
std::unique_ptr<AudioPlayer> AudioPlayer::create() {
    if (factory())
        return factory()();
    if (const QString log = qEnvironmentVariable("KS_PLAYED_AUDIO_LOG"); !log.isEmpty())
        return std::make_unique<RecordingAudioPlayer>(log);
    return std::make_unique<PlatformAudioPlayer>();
}

void AudioPlayer::setFactoryForTesting(Factory f) {
    factory() = std::move(f);
}

} // namespace ks::inline services

#include "audio_player.moc"
#include "moc_audio_player.cpp"
