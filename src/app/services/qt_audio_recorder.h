#pragma once

#include "services/audio_recorder.h"

class QAudioInput;
class QMediaCaptureSession;
class QMediaRecorder;

namespace ks::inline services {

// The microphone through Qt Multimedia.
class QtAudioRecorder : public AudioRecorder {
    Q_OBJECT
public:
    explicit QtAudioRecorder(QObject* parent = nullptr);
    ~QtAudioRecorder() override;

    QCoro::Task<bool> requestPermission() override;
    QCoro::Task<void> start(QString path) override;
    QCoro::Task<std::optional<QString>> stop() override;
    void discard() override;

private:
    QCoro::Task<void> waitUntilStopped();

    QMediaCaptureSession* m_session;
    QAudioInput* m_input;
    QMediaRecorder* m_recorder;
    QString m_path;
};

} // namespace ks::inline services
