#include "main/startup_probe.h"

#include "chat/chat_agents_panel.h"
#include "chat_history_state/chat_history_cubit.h"
#include "chat_state/chat_cubit.h"
#include "main/main_window.h"
#include "services/app_lifecycle_service.h"
#include "services/diagram_engine.h"
#include "shared/cubit.h"
#include "ui/provider_set.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QHash>
#include <QPointer>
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
        } else if (isFirstScreen(widget)) {
            if (!m_screenSeen) {
                m_screenSeen = true;
                report("screen-frame");
            }
            // The first screen the user can work in (sign-in or home), past the progress ring
            // shown while start-up runs its steps.
            if (!m_usableSeen && !isSplash(widget)) {
                m_usableSeen = true;
                report("usable-frame");
                if (m_quitAfter)
                    QTimer::singleShot(200, qApp, [] { AppLifecycleService::instance().quit(); });
            }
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

    static bool isSplash(QWidget* widget) {
        for (QWidget* w = widget; w; w = w->parentWidget())
            if (w->objectName() == QLatin1String("startupSplash"))
                return true;
        return false;
    }

    static void report(const char* what) {
        std::fprintf(stderr, "startup-probe %s %lld\n", what,
                     static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
        std::fflush(stderr);
    }

    bool m_quitAfter;
    bool m_windowSeen = false;
    bool m_screenSeen = false;
    bool m_usableSeen = false;
};

// The "Pss:" and "Rss:" totals (kB) of this process and every process below it (the web
// engine's, when it runs).
std::pair<qint64, qint64> treeMemoryKb(int* processes) {
    QHash<int, int> parent;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const int pid = entry.toInt(&ok);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!ok || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        parent[pid] = text.mid(text.lastIndexOf(')') + 2).split(' ').value(1).toInt();
    }
    const int self = static_cast<int>(QCoreApplication::applicationPid());
    qint64 pss = 0, rss = 0;
    *processes = 0;
    for (auto it = parent.cbegin(); it != parent.cend(); ++it) {
        int p = it.key();
        while (p > 1 && p != self)
            p = parent.value(p, 0);
        if (p != self)
            continue;
        ++*processes;
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(it.key()));
        if (!rollup.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : rollup.readAll().split('\n')) {
            if (line.startsWith("Pss:"))
                pss += line.mid(4).trimmed().split(' ').value(0).toLongLong();
            else if (line.startsWith("Rss:"))
                rss += line.mid(4).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return {pss, rss};
}

// KS_STARTUP_PROBE=idle-memory: signs in (the stand-in's sign-in needs no browser), opens the
// newest stored chat in the docked panel, lets the app settle and reports its memory at rest:
// "startup-probe idle-memory <PSS kB> <RSS kB> <processes> engine=<0|1>", then quits.
class IdleMemoryProbe : public QObject {
public:
    IdleMemoryProbe() {
        m_poll.setInterval(200);
        connect(&m_poll, &QTimer::timeout, this, &IdleMemoryProbe::step);
        m_poll.start();
    }

private:
    void step() {
        const QList<QWidget*> windows = QApplication::topLevelWidgets();
        auto find = [&](const char* name) -> QWidget* {
            for (QWidget* w : windows)
                if (auto* found = w->findChild<QWidget*>(QLatin1String(name)); found && found->isVisible())
                    return found;
            return nullptr;
        };
        if (m_stage == 0) {
            if (auto* button = qobject_cast<QAbstractButton*>(find("signInButton"))) {
                button->click();
                m_stage = 1;
            }
            return;
        }
        if (m_stage == 1) {
            ChatAgentsPanel* panel = nullptr;
            for (QWidget* w : windows)
                if ((panel = w->findChild<ChatAgentsPanel*>()))
                    break;
            if (!panel)
                return;
            m_chat = lookup<ChatCubit>(panel);
            m_history = lookup<ChatHistoryCubit>(panel);
            if (!m_chat || !m_history)
                return;
            m_history->initChatHistory();
            m_stage = 2;
            return;
        }
        if (m_stage == 2) {
            const auto repository = m_history ? m_history->repository() : nullptr;
            if (!repository || repository->sessions.isEmpty())
                return;
            const ChatSession session = repository->sessions.values().front();
            m_chat->loadChatSession(session.id, session.agentName, session.title);
            m_stage = 3;
            // Long enough for the messages to arrive, every row to be built and caches to settle.
            QTimer::singleShot(15'000, this, &IdleMemoryProbe::report);
            m_poll.stop();
        }
    }

    void report() {
        int processes = 0;
        const auto [pss, rss] = treeMemoryKb(&processes);
        std::fprintf(stderr, "startup-probe idle-memory %lld %lld %d engine=%d\n",
                     static_cast<long long>(pss), static_cast<long long>(rss), processes,
                     DiagramEngine::isLoaded() ? 1 : 0);
        std::fflush(stderr);
        AppLifecycleService::instance().quit();
    }

    QTimer m_poll;
    int m_stage = 0;
    QPointer<ChatCubit> m_chat;
    QPointer<ChatHistoryCubit> m_history;
};

} // namespace

namespace StartupProbe {
void installIfRequested() {
    const QByteArray mode = qgetenv("KS_STARTUP_PROBE");
    if (mode.isEmpty())
        return;
    if (mode == "idle-memory") {
        new IdleMemoryProbe();
        return;
    }
    qApp->installEventFilter(new ProbeFilter(mode == "quit"));
}
} // namespace StartupProbe

} // namespace ks::inline main
