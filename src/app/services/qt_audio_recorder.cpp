#include "services/qt_audio_recorder.h"

#include "services/audio_capture.h"
#include "services/audio_engine_loader.h"
#include "shared/debug_log.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <chrono>
#include <stdexcept>

namespace ks::inline services {

namespace {
// A recorder that never reports its stop is given up on rather than waited for forever.
constexpr std::chrono::milliseconds kStopWait{5000};

} // namespace

QtAudioRecorder::QtAudioRecorder(QObject* parent) : AudioRecorder(parent) {}

QtAudioRecorder::~QtAudioRecorder() = default;

ks::AudioCapture* QtAudioRecorder::capture() {
    if (m_capture)
        return m_capture.get();
    const ks::KsAudioEngineApi* engine = loadAudioEngine();
    if (!engine)
        return nullptr;
    m_capture.reset(engine->createCapture());
    ks::AudioCapture::Handlers handlers;
    handlers.onStateChanged = [this] { Q_EMIT captureStateChanged(); };
    handlers.onError = [](const QString& text) {
        DebugLog::line(QStringLiteral("[AudioRecorder] recorder error: ") + text);
    };
    m_capture->setHandlers(std::move(handlers));
    return m_capture.get();
}

bool QtAudioRecorder::isStopped() const {
    return !m_capture || m_capture->isStopped();
}

QCoro::Task<bool> QtAudioRecorder::requestPermission() {
    // The desktop systems this runs on have no per-application microphone permission: every
    // program may open the input device, and a missing device fails the start instead.
    co_return true;
}

QCoro::Task<void> QtAudioRecorder::waitUntilStopped() {
    while (!isStopped()) {
        const auto changed = co_await qCoro(this, &QtAudioRecorder::captureStateChanged, kStopWait);
        if (!changed)
            break;
    }
}

QCoro::Task<void> QtAudioRecorder::start(QString path) {
    co_await waitUntilStopped();
    ks::AudioCapture* recorder = capture();
    if (!recorder)
        throw std::runtime_error("audio recording is not available");
    const QString failure = recorder->start(path, kSampleRate, kChannels, kBitRate);
    if (!failure.isEmpty())
        throw std::runtime_error(failure.toStdString());
    m_path = path;
}

QString QtAudioRecorder::writtenPath(const QString& expected) const {
    const QString actual = m_capture ? m_capture->actualPath() : QString();
    return actual.isEmpty() ? expected : actual;
}

QCoro::Task<std::optional<QString>> QtAudioRecorder::stop() {
    const QString expected = std::exchange(m_path, QString());
    if (expected.isEmpty())
        co_return std::nullopt;
    if (m_capture)
        m_capture->stop();
    co_await waitUntilStopped();
    const QString path = writtenPath(expected);
    if (!QFileInfo::exists(path))
        co_return std::nullopt;
    co_return path;
}

void QtAudioRecorder::discard() {
    const QString path = std::exchange(m_path, QString());
    if (isStopped()) {
        if (!path.isEmpty())
            QFile::remove(path);
        deleteLater();
        return;
    }
    // The file is complete only once the recorder has stopped; removing it earlier would
    // leave the rest of the recording behind.
    connect(this, &QtAudioRecorder::captureStateChanged, this, [this, path] {
        if (!isStopped())
            return;
        QFile::remove(writtenPath(path));
        deleteLater();
    });
    m_capture->stop();
}

} // namespace ks::inline services

#include "moc_qt_audio_recorder.cpp"
