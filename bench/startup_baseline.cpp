// The baseline of the cold-start probe: a bare Qt Widgets program that shows an empty
// QMainWindow and reports its first painted frame the way ks_chat does under
// KS_STARTUP_PROBE, then quits. bench/startup_probe.sh runs both in the same run. With
// --memory it stays up for a while instead and reports its memory at rest the way ks_chat
// does under KS_STARTUP_PROBE=idle-memory (bench/idle_memory_probe.sh).
#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QFile>
#include <QMainWindow>
#include <QTimer>
#include <cstdio>

// Nothing of the application here: the baseline links Qt Widgets alone.
namespace {
class FirstFrame : public QObject {
public:
    bool quitAfterFrame = true;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_seen &&
            watched->objectName() == QLatin1String("mainWindow")) {
            m_seen = true;
            std::fprintf(stderr, "startup-probe window-frame %lld\n",
                         static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
            std::fflush(stderr);
            if (quitAfterFrame)
                QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return false;
    }

private:
    bool m_seen = false;
};

// "Pss:" and "Rss:" of this process, in kB.
void reportMemory() {
    long long pss = 0, rss = 0;
    QFile rollup(QStringLiteral("/proc/self/smaps_rollup"));
    if (rollup.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : rollup.readAll().split('\n')) {
            if (line.startsWith("Pss:"))
                pss = line.mid(4).trimmed().split(' ').value(0).toLongLong();
            else if (line.startsWith("Rss:"))
                rss = line.mid(4).trimmed().split(' ').value(0).toLongLong();
        }
    }
    std::fprintf(stderr, "startup-probe idle-memory %lld %lld 1\n", pss, rss);
    std::fflush(stderr);
}
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    FirstFrame probe;
    app.installEventFilter(&probe);
    if (app.arguments().contains(QStringLiteral("--memory"))) {
        probe.quitAfterFrame = false;
        QTimer::singleShot(5000, &app, [] {
            reportMemory();
            QCoreApplication::quit();
        });
    }
    QMainWindow window;
    window.setObjectName(QStringLiteral("mainWindow"));
    window.resize(1200, 800);
    window.show();
    return app.exec();
}
