#pragma once

#include "services/audio_recorder.h"

#include <QByteArray>

namespace ks::inline services {

// A recorder that "captures" a prepared clip: what stop() writes is the clip, whatever was
// said. Machines without a microphone (and the tests) record through it.
class ClipAudioRecorder : public AudioRecorder {
    Q_OBJECT
public:
    struct Script {
        bool permission = true;
        // Thrown by start() when set.
        std::optional<QString> startError;
        // Written by stop(); none: stop() captures nothing and gives no file.
        std::optional<QByteArray> clip;
    };

    explicit ClipAudioRecorder(Script script, QObject* parent = nullptr);
    ~ClipAudioRecorder() override;

    QCoro::Task<bool> requestPermission() override;
    QCoro::Task<void> start(QString path) override;
    QCoro::Task<std::optional<QString>> stop() override;
    void discard() override;

    // The path of the running recording, empty when none runs.
    QString currentPath() const { return m_path; }

    // A WAV file of `ms` milliseconds of a quiet 440 Hz tone in the recording format
    // (16-bit samples).
    static QByteArray toneWav(int ms);

private:
    Script m_script;
    QString m_path;
};

} // namespace ks::inline services
