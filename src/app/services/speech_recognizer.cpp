#include "services/speech_recognizer.h"

#include "shared/app_services.h"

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

// A recognizer a test put in place of the platform's.
struct TestRecognizer {
    QPointer<SpeechRecognizer> recognizer;
};
} // namespace

SpeechRecognizer& SpeechRecognizer::instance() {
    AppServices& services = AppServices::current();
    if (const TestRecognizer* test = services.find<TestRecognizer>(); test && test->recognizer)
        return *test->recognizer;
    if (SpeechRecognizer* platform = services.find<SpeechRecognizer>())
        return *platform;
    return services.put<SpeechRecognizer>(std::make_unique<UnavailableSpeechRecognizer>());
}

void SpeechRecognizer::setInstanceForTesting(SpeechRecognizer* recognizer) {
    AppServices::current().get<TestRecognizer>().recognizer = recognizer;
}

} // namespace ks::inline services

#include "moc_speech_recognizer.cpp"
