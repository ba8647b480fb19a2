#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace ks::inline services {

// Plays an audio URL (the voice playground's samples). The platform player comes from the
// audio library, loaded on first use; tests install a recording fake.
class AudioPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void stop() = 0;
    // Completes once playback has begun; fails when it cannot.
    virtual QCoro::Task<void> play(QString url) = 0;

    static std::unique_ptr<AudioPlayer> create();
    using Factory = std::function<std::unique_ptr<AudioPlayer>()>;
    // Empty: back to the platform's.
    static void setFactoryForTesting(Factory factory);
};

} // namespace ks::inline services
