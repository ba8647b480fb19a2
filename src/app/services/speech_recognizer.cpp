#include "services/speech_recognizer.h"

#include <QPointer>
#include <stdexcept>

namespace ks::inline services {

namespace {
// Linux desktops offer no system dictation service, so this platform has none to offer.
class UnavailableSpeechRecognizer : public SpeechRecognizer {
public:
    QCoro::Task<bool> initialize() override { co_return false; }
    QCoro::Task<void> listen() override {
        throw std::runtime_error("on-device speech recognition is not available on this platform");
        co_return;
    }
    void stop() override {}
    void cancel() override {}
};

QPointer<SpeechRecognizer>& testInstance() {
    static QPointer<SpeechRecognizer> instance;
    return instance;
}
} // namespace

SpeechRecognizer& SpeechRecognizer::instance() {
    if (testInstance())
        return *testInstance();
    static UnavailableSpeechRecognizer platform;
    return platform;
}

void SpeechRecognizer::setInstanceForTesting(SpeechRecognizer* recognizer) {
    testInstance() = recognizer;
}

} // namespace ks::inline services
