#include "services/audio_player.h"

#include "services/audio_capture.h"
#include "services/audio_engine_loader.h"
#include "shared/clock.h"
#include "shared/errors.h"

#include <QCoro/QCoroSignal>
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
        if (!m_playback) {
            const KsAudioEngineApi* engine = loadAudioEngine();
            if (!engine)
                throw PlainException(QStringLiteral("Audio playback is not available on this machine"));
            m_playback.reset(engine->createPlayback());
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
        connect(limit, &KsTimer::timeout, this, [this] {
            m_error = QStringLiteral("Playback did not start");
            Q_EMIT settled();
        });
        limit->start(kStartWaitMs);
        m_playback->play(url);
        co_await qCoro(this, &PlatformAudioPlayer::settled);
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

} // namespace

std::unique_ptr<AudioPlayer> AudioPlayer::create() {
    if (factory())
        return factory()();
    return std::make_unique<PlatformAudioPlayer>();
}

void AudioPlayer::setFactoryForTesting(Factory f) {
    factory() = std::move(f);
}

} // namespace ks::inline services

#include "audio_player.moc"
