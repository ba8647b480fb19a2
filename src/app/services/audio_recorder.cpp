/*
 * Decides which recorder a caller gets. An installed test factory comes first, then the prepared
 * clip if KS_FAKE_MICROPHONE is not empty, and otherwise the Qt recorder; the choice is made anew
 * on each create().
 */
#include "services/audio_recorder.h"

#include "services/clip_audio_recorder.h"
#include "services/qt_audio_recorder.h"
#include "shared/debug_log.h"

#include <QFile>

namespace ks::inline services {

namespace {
AudioRecorder::Factory& testFactory() {
    static AudioRecorder::Factory factory;
    return factory;
}
} // namespace

std::unique_ptr<AudioRecorder> AudioRecorder::create() {
    if (testFactory())
        return testFactory()();
    const QString fake = qEnvironmentVariable("KS_FAKE_MICROPHONE");
    if (!fake.isEmpty()) {
        ClipAudioRecorder::Script script;
        QFile clip(fake);
        if (clip.open(QIODevice::ReadOnly)) {
            script.clip = clip.readAll();
        } else {
            // Any failure to open the path lands here, an unreadable file included, so the byte
            // count logged below is the hint to which clip is in use.
            script.clip = ClipAudioRecorder::toneWav(1000);
        }
        DebugLog::line(
            QStringLiteral("[AudioRecorder] using the prepared clip instead of the microphone (%1 bytes)")
                .arg(script.clip->size()));
        return std::make_unique<ClipAudioRecorder>(std::move(script));
    }
    return std::make_unique<QtAudioRecorder>();
}

void AudioRecorder::setFactoryForTesting(Factory factory) {
    testFactory() = std::move(factory);
}

} // namespace ks::inline services

#include "moc_audio_recorder.cpp"
