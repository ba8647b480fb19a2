#pragma once

#include "services/audio_recorder.h"

#include <memory>

namespace ks::inline services {

class AudioCapture;

// The microphone through Qt Multimedia, from the audio library loaded on the first recording.
class QtAudioRecorder : public AudioRecorder {
    Q_OBJECT
public:
    explicit QtAudioRecorder(QObject* parent = nullptr);
    ~QtAudioRecorder() override;

    QCoro::Task<bool> requestPermission() override;
    QCoro::Task<void> start(QString path) override;
    QCoro::Task<std::optional<QString>> stop() override;
    void discard() override;

Q_SIGNALS:
    void captureStateChanged();

private:
    QCoro::Task<void> waitUntilStopped();
    bool isStopped() const;
    // The library's recorder, made on first use; null when the library cannot be loaded.
    AudioCapture* capture();
    QString writtenPath(const QString& expected) const;

    std::unique_ptr<AudioCapture> m_capture;
    QString m_path;
};

} // namespace ks::inline services
