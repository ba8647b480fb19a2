#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

namespace ks::inline services {

// The platform's on-device speech recognition, shared by every composer. Where the platform
// has none it reports itself unavailable.
class SpeechRecognizer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether recognition can be used here.
    virtual QCoro::Task<bool> initialize() = 0;
    // Starts listening with the default options; results arrive through `resultArrived`.
    // Throws when listening cannot start.
    virtual QCoro::Task<void> listen() = 0;
    virtual void stop() = 0;
    virtual void cancel() = 0;

    static SpeechRecognizer& instance();
    // Tests put their recognizer here (not owned; null: back to the platform's).
    static void setInstanceForTesting(SpeechRecognizer* recognizer);

Q_SIGNALS:
    void resultArrived(const QString& words, bool isFinal);
};

} // namespace ks::inline services
