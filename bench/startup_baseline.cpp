// The baseline of the cold-start probe: a bare Qt Widgets program that shows an empty
// QMainWindow and reports its first painted frame the way ks_chat does under
// KS_STARTUP_PROBE, then quits. bench/startup_probe.sh runs both in the same run.
#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QMainWindow>
#include <QTimer>
#include <cstdio>

// Nothing of the application here: the baseline links Qt Widgets alone.
namespace {
class FirstFrame : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_seen &&
            watched->objectName() == QLatin1String("mainWindow")) {
            m_seen = true;
            std::fprintf(stderr, "startup-probe window-frame %lld\n",
                         static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
            std::fflush(stderr);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return false;
    }

private:
    bool m_seen = false;
};
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    FirstFrame probe;
    app.installEventFilter(&probe);
    QMainWindow window;
    window.setObjectName(QStringLiteral("mainWindow"));
    window.resize(1200, 800);
    window.show();
    return app.exec();
}
