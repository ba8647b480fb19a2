#include "shared/preferences.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

using namespace ks;

// A second copy of this program writes large values to the preferences file without pause
// until it is killed; the file it leaves must always read back whole.
namespace {
constexpr const char* kWriterEnv = "KS_PREFS_WRITER_FILE";
constexpr int kValueLength = 400000;

QString valueFor(int round) {
    return QString(kValueLength, QChar(u'a' + round % 26));
}

int runWriter(const QString& path) {
    Preferences prefs(path);
    for (int round = 1;; ++round) {
        prefs.setString(QStringLiteral("big"), valueFor(round));
        prefs.setInt(QStringLiteral("round"), round);
    }
}
} // namespace

class TstPreferencesFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aKilledWriterLeavesTheFileWhole();
};

void TstPreferencesFile::aKilledWriterLeavesTheFileWhole() {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/preferences.ini");
    {
        Preferences seed(path);
        seed.setString(QStringLiteral("keep"), QStringLiteral("settings of the user"));
    }
    for (int kill = 0; kill < 6; ++kill) {
        const qint64 sizeBefore = QFileInfo(path).size();
        QProcess writer;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kWriterEnv), path);
        writer.setProcessEnvironment(env);
        writer.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(writer.waitForStarted());
        // Let it get some writes done (the file changes size or content), then stop it hard
        // wherever it happens to be; each round spends most of its time writing. A loaded
        // machine can take long to start the writer, hence the generous bound.
        const QDateTime stamp = QFileInfo(path).lastModified();
        QTRY_VERIFY_WITH_TIMEOUT(
            QFileInfo(path).lastModified() != stamp || QFileInfo(path).size() != sizeBefore, 120000);
        ::kill(pid_t(writer.processId()), SIGKILL);
        QVERIFY(writer.waitForFinished());

        Preferences prefs(path);
        QCOMPARE(prefs.getString(QStringLiteral("keep")), QStringLiteral("settings of the user"));
        const auto big = prefs.readString(QStringLiteral("big"));
        if (big.ok()) {
            QCOMPARE(big.value.size(), kValueLength);
            QCOMPARE(big.value.count(big.value.at(0)), kValueLength);
        }
    }
}

int main(int argc, char** argv) {
    const QString writerFile = qEnvironmentVariable(kWriterEnv);
    QCoreApplication app(argc, argv);
    if (!writerFile.isEmpty())
        return runWriter(writerFile);
    TstPreferencesFile test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_preferences_file.moc"
