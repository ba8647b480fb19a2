#pragma once

#include <QString>
#include <functional>

namespace ks::inline services {

// The microphone recording into a WAV file, as the audio library offers it. Qt Multimedia lives
// in a library loaded at run time (AudioEngine), so that it stays off the program's start-up
// path; this seam is plain C++, and no Qt Multimedia type crosses it.
class AudioCapture {
public:
    struct Handlers {
        // Every change of the recorder's state.
        std::function<void()> onStateChanged;
        std::function<void(const QString& text)> onError;
    };

    virtual ~AudioCapture() = default;

    virtual void setHandlers(Handlers handlers) = 0;
    // Starts recording from the default input device into `path`, as WAV with these figures and
    // no gain control, echo cancellation or noise suppression. An empty result: recording;
    // otherwise why it could not start.
    virtual QString start(const QString& path, int sampleRate, int channels, int bitRate) = 0;
    virtual void stop() = 0;
    virtual bool isStopped() const = 0;
    // Where the recorder says it wrote, when that is a local file; empty otherwise.
    virtual QString actualPath() const = 0;
};

// Playback of an audio URL, as the audio library offers it.
class AudioPlayback {
public:
    struct Handlers {
        // Playback has begun.
        std::function<void()> onPlaying;
        std::function<void(const QString& text)> onError;
    };

    virtual ~AudioPlayback() = default;

    virtual void setHandlers(Handlers handlers) = 0;
    virtual void play(const QString& url) = 0;
    virtual void stop() = 0;
};

// The entry points of the audio library. Bump `version` whenever this changes.
struct KsAudioEngineApi {
    int version;
    AudioCapture* (*createCapture)();
    AudioPlayback* (*createPlayback)();
};
inline constexpr int kKsAudioEngineApiVersion = 2;

} // namespace ks::inline services

#define KS_AUDIO_ENGINE_ENTRY "ks_audio_engine_api"
