/*
 * Plays the part of a microphone from a Script: start() creates an empty file at the given path
 * and remembers it, stop() fills that file with the prepared clip and hands the path back, and
 * discard() removes it. The remembered path is the sole mark of a running recording, so start()
 * must come before stop() for a file to result.
 */
#include "services/clip_audio_recorder.h"

#include <QFile>
#include <QtEndian>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace ks::inline services {

ClipAudioRecorder::ClipAudioRecorder(Script script, QObject* parent)
    : AudioRecorder(parent), m_script(std::move(script)) {}

ClipAudioRecorder::~ClipAudioRecorder() = default;

QCoro::Task<bool> ClipAudioRecorder::requestPermission() {
    co_return m_script.permission;
}

QCoro::Task<void> ClipAudioRecorder::start(QString path) {
    if (m_script.startError)
        throw std::runtime_error(m_script.startError->toStdString());
    // A real recorder holds its output file open from the start.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(("cannot write " + path).toStdString());
    m_path = path;
    co_return;
}

QCoro::Task<std::optional<QString>> ClipAudioRecorder::stop() {
    // Taking the path also clears it, so a second stop() without a new start() finds nothing and
    // returns no file.
    const QString path = std::exchange(m_path, QString());
    if (path.isEmpty())
        co_return std::nullopt;
    // start() has already created the file, so with no clip to write the empty one is removed.
    if (!m_script.clip) {
        QFile::remove(path);
        co_return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        co_return std::nullopt;
    file.write(*m_script.clip);
    co_return path;
}

void ClipAudioRecorder::discard() {
    if (!m_path.isEmpty())
        QFile::remove(std::exchange(m_path, QString()));
    deleteLater();
}

QByteArray ClipAudioRecorder::toneWav(int ms) {
    const int frames = kSampleRate * ms / 1000;
    const int bytesPerFrame = kChannels * 2;
    QByteArray data(frames * bytesPerFrame, Qt::Uninitialized);
    auto* out = reinterpret_cast<uchar*>(data.data());
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / kSampleRate;
        // The peak of 3000 is about 9% of the 16-bit maximum of 32767, which keeps the tone quiet
        // and clear of clipping.
        const auto sample = qint16(std::lround(3000.0 * std::sin(2.0 * std::numbers::pi * 440.0 * t)));
        for (int c = 0; c < kChannels; ++c)
            qToLittleEndian<qint16>(sample, out + i * bytesPerFrame + c * 2);
    }
    QByteArray wav;
    auto u32 = [&wav](quint32 v) {
        uchar b[4];
        qToLittleEndian(v, b);
        wav.append(reinterpret_cast<const char*>(b), 4);
    };
    auto u16 = [&wav](quint16 v) {
        uchar b[2];
        qToLittleEndian(v, b);
        wav.append(reinterpret_cast<const char*>(b), 2);
    };
    wav.append("RIFF");
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 8 + 16 for the format chunk
    // and 8 for the data chunk's header make 36, then the samples.
    u32(quint32(36 + data.size()));
    wav.append("WAVEfmt ");
    u32(16);
    u16(1); // PCM
    u16(quint16(kChannels));
    u32(quint32(kSampleRate));
    u32(quint32(kSampleRate * bytesPerFrame));
    u16(quint16(bytesPerFrame));
    u16(16);
    wav.append("data");
    u32(quint32(data.size()));
    wav.append(data);
    return wav;
}

} // namespace ks::inline services

#include "moc_clip_audio_recorder.cpp"
