// The voice playground's player: the platform's, loaded with the audio library on first use,
// either plays or says why it cannot (a machine without sound has no output device), and a run
// on such a machine can record what would have been played instead.
#include "services/audio_player.h"
#include "shared/errors.h"
#include "support/test_env.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

QString playFailure(AudioPlayer& player, const QString& url) {
    try {
        await(player.play(url));
    } catch (const PlainException& e) {
        return e.message;
    }
    return {};
}

} // namespace

class TstAudioPlayer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void platformPlayerPlaysOrSaysWhy() {
        TestEnv env;
        qunsetenv("KS_PLAYED_AUDIO_LOG");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("clip.wav"));
        QFile wav(path);
        QVERIFY(wav.open(QIODevice::WriteOnly));
        // A short silent clip: a RIFF header over 800 samples of 8 kHz, 16-bit mono.
        // A hex escape runs on through hex digits, so "data" stands apart from the "\x00" before it.
        QByteArray data("RIFF\x44\x06\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x40\x1f\x00\x00"
                        "\x80\x3e\x00\x00\x02\x00\x10\x00"
                        "data\x40\x06\x00\x00",
                        44);
        QCOMPARE(data.mid(36, 4), QByteArray("data"));
        data.append(QByteArray(1600, '\0'));
        wav.write(data);
        wav.close();
        std::unique_ptr<AudioPlayer> player = AudioPlayer::create();
        const QString failure = playFailure(*player, QUrl::fromLocalFile(path).toString());
        // Test machines usually have no sound: the play says so instead of taking the program down.
        if (!failure.isEmpty())
            QCOMPARE(failure, QStringLiteral("No audio output on this machine"));
        player->stop();
    }

    void recordsWhatWouldHaveBeenPlayed() {
        TestEnv env;
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("played.log"));
        qputenv("KS_PLAYED_AUDIO_LOG", log.toUtf8());
        std::unique_ptr<AudioPlayer> player = AudioPlayer::create();
        QCOMPARE(playFailure(*player, QStringLiteral("http://127.0.0.1:1/a.wav")), QString());
        QCOMPARE(playFailure(*player, QStringLiteral("http://127.0.0.1:1/b.wav")), QString());
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("http://127.0.0.1:1/a.wav\nhttp://127.0.0.1:1/b.wav\n"));
        // A log that cannot be written is a failed play, not a silent one.
        qputenv("KS_PLAYED_AUDIO_LOG", dir.filePath(QStringLiteral("missing/played.log")).toUtf8());
        std::unique_ptr<AudioPlayer> broken = AudioPlayer::create();
        QVERIFY(playFailure(*broken, QStringLiteral("http://127.0.0.1:1/c.wav"))
                    .startsWith(QStringLiteral("Could not record the played audio in ")));
        qunsetenv("KS_PLAYED_AUDIO_LOG");
    }
};

KS_TEST_MAIN(TstAudioPlayer)
} // namespace KS_TEST_UNIT

#include "tst_audio_player.moc"
