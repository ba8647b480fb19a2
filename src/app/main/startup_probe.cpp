#include "main/startup_probe.h"

#include "main/main_window.h"
#include "services/app_lifecycle_service.h"

#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace ks::inline main {

namespace {

class ProbeFilter : public QObject {
public:
    explicit ProbeFilter(bool quitAfter) : m_quitAfter(quitAfter) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (!m_windowSeen && widget->objectName() == QLatin1String("mainWindow")) {
            m_windowSeen = true;
            report("window-frame");
        } else if (!m_screenSeen && isFirstScreen(widget)) {
            m_screenSeen = true;
            report("screen-frame");
            if (m_quitAfter)
                QTimer::singleShot(200, qApp, [] { AppLifecycleService::instance().quit(); });
        }
        return false;
    }

private:
    // Whatever the root view shows first (the sign-in screen, home, a progress page): any
    // widget painted inside the window's content. Which screen it is depends on the stored
    // session, and the one underneath may never be painted at all.
    static bool isFirstScreen(QWidget* widget) {
        auto* window = qobject_cast<MainWindow*>(widget->window());
        QWidget* content = window ? window->content() : nullptr;
        return content && (widget == content || content->isAncestorOf(widget));
    }

    static void report(const char* what) {
        std::fprintf(stderr, "startup-probe %s %lld\n", what,
                     static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
        std::fflush(stderr);
    }

    bool m_quitAfter;
    bool m_windowSeen = false;
    bool m_screenSeen = false;
};

} // namespace

namespace StartupProbe {
void installIfRequested() {
    const QByteArray mode = qgetenv("KS_STARTUP_PROBE");
    if (mode.isEmpty())
        return;
    qApp->installEventFilter(new ProbeFilter(mode == "quit"));
}
} // namespace StartupProbe

} // namespace ks::inline main
