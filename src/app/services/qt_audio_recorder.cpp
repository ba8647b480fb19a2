#include "services/qt_audio_recorder.h"

#include "shared/debug_log.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QCoro/QCoroSignal>
#include <QFile>
#include <QFileInfo>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QUrl>
#include <chrono>
#include <stdexcept>

namespace ks::inline services {

namespace {
// A recorder that never reports its stop is given up on rather than waited for forever.
constexpr std::chrono::milliseconds kStopWait{5000};
} // namespace

QtAudioRecorder::QtAudioRecorder(QObject* parent)
    : AudioRecorder(parent), m_session(new QMediaCaptureSession(this)), m_input(new QAudioInput(this)),
      m_recorder(new QMediaRecorder(this)) {
    m_session->setAudioInput(m_input);
    m_session->setRecorder(m_recorder);
    connect(m_recorder, &QMediaRecorder::errorOccurred, this, [](QMediaRecorder::Error, const QString& text) {
        DebugLog::line(QStringLiteral("[AudioRecorder] recorder error: ") + text);
    });
}

QtAudioRecorder::~QtAudioRecorder() = default;

QCoro::Task<bool> QtAudioRecorder::requestPermission() {
    // The desktop systems this runs on have no per-application microphone permission: every
    // program may open the input device, and a missing device fails the start instead.
    co_return true;
}

QCoro::Task<void> QtAudioRecorder::waitUntilStopped() {
    if (m_recorder->recorderState() == QMediaRecorder::StoppedState)
        co_return;
    const auto stopped = [this] { return m_recorder->recorderState() == QMediaRecorder::StoppedState; };
    while (!stopped()) {
        const auto changed = co_await qCoro(m_recorder, &QMediaRecorder::recorderStateChanged, kStopWait);
        if (!changed)
            break;
    }
}

QCoro::Task<void> QtAudioRecorder::start(QString path) {
    co_await waitUntilStopped();
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        throw std::runtime_error("no audio input device");
    m_input->setDevice(device);
    // Gain control, echo cancellation and noise suppression are off: Qt's input applies none.
    QMediaFormat format(QMediaFormat::Wave);
    format.setAudioCodec(QMediaFormat::AudioCodec::Wave);
    m_recorder->setMediaFormat(format);
    m_recorder->setAudioSampleRate(kSampleRate);
    m_recorder->setAudioChannelCount(kChannels);
    m_recorder->setAudioBitRate(kBitRate);
    m_recorder->setEncodingMode(QMediaRecorder::ConstantBitRateEncoding);
    m_recorder->setOutputLocation(QUrl::fromLocalFile(path));
    m_path = path;
    m_recorder->record();
    if (m_recorder->error() != QMediaRecorder::NoError) {
        m_path.clear();
        throw std::runtime_error(m_recorder->errorString().toStdString());
    }
}

QCoro::Task<std::optional<QString>> QtAudioRecorder::stop() {
    const QString expected = std::exchange(m_path, QString());
    if (expected.isEmpty())
        co_return std::nullopt;
    m_recorder->stop();
    co_await waitUntilStopped();
    const QUrl actual = m_recorder->actualLocation();
    const QString path = actual.isLocalFile() ? actual.toLocalFile() : expected;
    if (!QFileInfo::exists(path))
        co_return std::nullopt;
    co_return path;
}

void QtAudioRecorder::discard() {
    const QString path = std::exchange(m_path, QString());
    if (m_recorder->recorderState() == QMediaRecorder::StoppedState) {
        if (!path.isEmpty())
            QFile::remove(path);
        deleteLater();
        return;
    }
    // The file is complete only once the recorder has stopped; removing it earlier would
    // leave the rest of the recording behind.
    connect(m_recorder, &QMediaRecorder::recorderStateChanged, this,
            [this, path](QMediaRecorder::RecorderState s) {
                if (s != QMediaRecorder::StoppedState)
                    return;
                const QUrl actual = m_recorder->actualLocation();
                QFile::remove(actual.isLocalFile() ? actual.toLocalFile() : path);
                deleteLater();
            });
    m_recorder->stop();
}

} // namespace ks::inline services
