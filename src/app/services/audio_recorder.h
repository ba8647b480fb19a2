#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace ks::inline services {

// Records the microphone into a WAV file. One recorder belongs to one composer; it serialises
// its own operations, so a start waits until a stop that is under way has finished.
class AudioRecorder : public QObject {
    Q_OBJECT
public:
    // WAV at 44,100 Hz, two channels, 128,000 bit/s, from the default input device, with no
    // gain control, echo cancellation or noise suppression.
    static constexpr int kSampleRate = 44100;
    static constexpr int kChannels = 2;
    static constexpr int kBitRate = 128000;

    using QObject::QObject;

    // Whether the microphone may be used, asking the user when the platform wants that.
    virtual QCoro::Task<bool> requestPermission() = 0;
    // Starts recording into `path` (an existing file is overwritten); throws when it cannot.
    virtual QCoro::Task<void> start(QString path) = 0;
    // Ends the recording: the written file's path, or none when nothing was captured.
    virtual QCoro::Task<std::optional<QString>> stop() = 0;
    // Ends any recording, removes its file once the recorder has let go of it and then
    // deletes this object. The owner hands the recorder over with this call.
    virtual void discard() = 0;

    // The platform recorder, or the prepared clip of KS_FAKE_MICROPHONE (a WAV file's path,
    // or any other value for a generated tone) on machines without a microphone.
    static std::unique_ptr<AudioRecorder> create();
    using Factory = std::function<std::unique_ptr<AudioRecorder>()>;
    // Tests make every composer's recorder here (empty: back to the platform's).
    static void setFactoryForTesting(Factory factory);
};

} // namespace ks::inline services
