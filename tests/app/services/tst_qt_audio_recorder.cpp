// The platform recorder, whose Qt Multimedia half lives in the audio library loaded on the
// first recording: a start either records into the file or says why it cannot; it never
// fails for want of the library.
#include "services/qt_audio_recorder.h"
#include "shared/debug_log.h"
#include "support/test_env.h"

#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

class TstQtAudioRecorder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startLoadsTheAudioLibrary() {
        TestEnv env;
        DebugLog::startCapture();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("take.wav"));
        QPointer<QtAudioRecorder> recorder = new QtAudioRecorder();

        QString failure;
        try {
            await(recorder->start(path));
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        QVERIFY2(DebugLog::captured().filter(QStringLiteral("audio library")).isEmpty(),
                 qPrintable(DebugLog::captured().join(u'\n')));
        if (failure.isEmpty()) {
            // A machine with a microphone: the take ends as a file.
            const std::optional<QString> written = await(recorder->stop());
            QVERIFY(written && QFileInfo::exists(*written));
        } else {
            // Test machines usually have no input device: the start says so, and nothing was
            // begun that a stop would have to end.
            QCOMPARE(failure, QStringLiteral("no audio input device"));
            QCOMPARE(await(recorder->stop()), std::optional<QString>());
        }
        recorder->discard();
        QTRY_VERIFY(!recorder);
        DebugLog::stopCapture();
    }
};

KS_TEST_MAIN(TstQtAudioRecorder)
} // namespace KS_TEST_UNIT

#include "tst_qt_audio_recorder.moc"
