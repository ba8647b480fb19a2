// Diagram figures, run by hand under a virtual X display (bench/diagram_probe.sh), on the path
// the application takes: replies with a mermaid block each, shown by the reply view and the
// chat transcript, their diagrams drawn by the diagram host program.
//
// 1. The first diagram of the session: a finished reply with a diagram is shown, and the UI
//    thread is watched from then until the picture is on screen. Its longest stall is given
//    twice: as wall time between two turns of the event loop, and as the UI thread's own CPU
//    time in that stall (what the application did, whatever else the machine ran meanwhile).
// 2. A chat of N such replies, scrolled through from its end to its start a page at a time,
//    each page waiting until its diagrams are drawn. Its memory is the proportional set size
//    (PSS) of this process and every process it started: the diagram host and the web
//    engine's own processes below it, so that memory shared between them is counted once.
//    It is taken twice: right after the last page's pictures came, the host still running,
//    and once the host has ended for want of work and the pictures scrolled away have gone.
//    The baseline is the same chat, in a process of its own started by this one, with every
//    diagram block replaced by its source as plain text (`--none`): same replies, same
//    transcript widgets, no diagram.
// Not a Google Benchmark: the first diagram is a first-time cost that a loop would hide.
#include "api/backend_session.h"
#include "auth/id_token_source.h"
#include "chat/chat_transcript_source.h"
#include "chat_state/chat_cubit.h"
#include "main/chat_machine_services.h"
#include "services/mermaid_page.h"
#include "services/mermaid_pictures.h"
#include "shared/app_services.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "thread_time.h"
#include "transcript/chat_lists.h"
#include "transcript/llm_response_widget.h"
#include "transcript/message_row.h"
#include "widgets/mermaid_renderer.h"
#include "widgets/reply_diagrams.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace ks;
using bench::threadCpuMs;

namespace {

// A diagram of another shape for every reply: no two draw the same picture.
QString diagramNumber(int i) {
    switch (i % 4) {
    case 0:
        return QStringLiteral("flowchart LR\n  A%1[Request %1] --> B{Cached?}\n  B -->|yes| C[Answer]\n"
                              "  B -->|no| D[Render]\n  D --> C\n")
            .arg(i);
    case 1:
        return QStringLiteral("sequenceDiagram\n  participant U as User %1\n  participant K as Kestrova\n"
                              "  U->>K: Draw step %1\n  K-->>U: Diagram\n  Note right of K: drawn locally\n")
            .arg(i);
    case 2:
        return QStringLiteral("classDiagram\n  class Reply%1 {\n    +String text\n    +render()\n  }\n"
                              "  Reply%1 <|-- Diagram%1\n")
            .arg(i);
    default:
        return QStringLiteral("stateDiagram-v2\n  [*] --> Waiting%1\n  Waiting%1 --> Drawing : turn\n"
                              "  Drawing --> Shown : picture\n  Shown --> [*]\n")
            .arg(i);
    }
}

// Reply `i`: a paragraph, the diagram (or its source as plain text) and a closing line.
QString replyText(int i, bool none) {
    const QString diagram = none ? diagramNumber(i).split(QLatin1Char('\n')).join(QLatin1Char(' '))
                                 : QStringLiteral("```mermaid\n") + diagramNumber(i) + QStringLiteral("```");
    return QStringLiteral("Here are the release steps of build %1 as a diagram.\n\n").arg(i) + diagram +
           QStringLiteral("\n\nEach step waits for the one before it.\n");
}

// The "Pss:" total of a process, in kB.
qint64 pssKb(int pid) {
    QFile f(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

struct TreeMemory {
    qint64 appKb = 0;
    qint64 othersKb = 0; // the diagram host and the web engine's processes below it
    int processes = 0;
    qint64 totalKb() const { return appKb + othersKb; }
};

// This process and every process below it.
TreeMemory treeMemory() {
    QHash<int, int> parent;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const int pid = entry.toInt(&ok);
        if (!ok)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        parent[pid] = fields.value(1).toInt();
    }
    const int self = static_cast<int>(QCoreApplication::applicationPid());
    TreeMemory total;
    for (auto it = parent.cbegin(); it != parent.cend(); ++it) {
        int p = it.key();
        while (p > 1 && p != self)
            p = parent.value(p, 0);
        if (p != self)
            continue;
        (it.key() == self ? total.appKb : total.othersKb) += pssKb(it.key());
        ++total.processes;
    }
    return total;
}

// Spins the event loop until `done` holds or `limitMs` pass; gives `done`.
bool spinUntil(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer clock;
    clock.start();
    QTimer tick; // wakes the loop to look again
    tick.start(20);
    while (!done() && clock.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The UI thread's longest stall while it runs: the longest time between two turns of its
// event loop, and the most CPU time the thread spent between two turns.
class StallMeter : public QObject {
public:
    void start() {
        m_longestMs = 0;
        m_longestCpuMs = 0;
        m_since.start();
        m_cpuSince = threadCpuMs();
        connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
                &StallMeter::turn);
        // A timer that keeps the loop turning, so that a stall shows as a late turn.
        m_timer.setInterval(2);
        connect(&m_timer, &QTimer::timeout, this, &StallMeter::turn, Qt::UniqueConnection);
        m_timer.start();
    }
    void stop() {
        turn();
        m_timer.stop();
        disconnect(QAbstractEventDispatcher::instance(), nullptr, this, nullptr);
    }
    double longestMs() const { return m_longestMs; }
    double longestCpuMs() const { return m_longestCpuMs; }

private:
    void turn() {
        const double cpu = threadCpuMs();
        m_longestMs = std::max(m_longestMs, m_since.nsecsElapsed() / 1e6);
        m_longestCpuMs = std::max(m_longestCpuMs, cpu - m_cpuSince);
        m_since.start();
        m_cpuSince = cpu;
    }
    QTimer m_timer;
    QElapsedTimer m_since;
    double m_cpuSince = 0;
    double m_longestMs = 0;
    double m_longestCpuMs = 0;
};

QList<MermaidRenderer*> diagramsOnScreen(QWidget* in) {
    QList<MermaidRenderer*> out;
    for (MermaidRenderer* view : in->findChildren<MermaidRenderer*>())
        if (view->isVisible() && !view->visibleRegion().isEmpty())
            out << view;
    return out;
}

// The view shows its picture, or what kept it from being drawn.
bool drawn(MermaidRenderer* view) {
    const MermaidPicture& picture = view->picture();
    return picture.state == MermaidPicture::State::Failed ||
           (picture.state == MermaidPicture::State::Drawn && !picture.image.isNull());
}

struct FirstDiagram {
    double ms = 0;
    double stallMs = 0;
    double stallCpuMs = 0;
};

// A finished reply with a diagram, shown in a window: the first diagram of the session.
FirstDiagram firstDiagram(bool none) {
    QWidget window;
    window.resize(820, 700);
    auto* column = new QVBoxLayout(&window);
    column->setAlignment(Qt::AlignTop);
    window.show();
    settle(300);
    StallMeter stall;
    QElapsedTimer clock;
    stall.start();
    clock.start();
    auto* view = new LLMResponseWidget(QString(), std::nullopt, &window);
    view->setLayoutWidth(800);
    view->setContent(replyText(0, none));
    column->addWidget(view);
    if (!none)
        spinUntil(
            [&] {
                const QList<MermaidRenderer*> views = window.findChildren<MermaidRenderer*>();
                return !views.isEmpty() && drawn(views.first()) && views.first()->isCurrent();
            },
            60'000);
    else
        settle(300);
    FirstDiagram result{clock.nsecsElapsed() / 1e6, 0, 0};
    settle(50);
    stall.stop();
    result.stallMs = stall.longestMs();
    result.stallCpuMs = stall.longestCpuMs();
    return result;
}

std::shared_ptr<ChatRepository> session(int count, bool none) {
    auto repo = std::make_shared<ChatRepository>();
    for (int i = 0; i < count; ++i) {
        Message question;
        question.id = QString::number(2 * i);
        question.senderId = QStringLiteral("user");
        question.messageType = QStringLiteral("user");
        question.content = QStringLiteral("Draw the release steps of build %1 as a diagram").arg(i + 1);
        repo->messages.insert(question.id, question);
        Message reply;
        reply.id = QString::number(2 * i + 1);
        reply.senderId = QStringLiteral("agent");
        reply.messageType = QStringLiteral("agent");
        reply.content = replyText(i + 1, none);
        repo->messages.insert(reply.id, reply);
    }
    return repo;
}

struct ChatRun {
    // Right after the last page's pictures came, the diagram host still running.
    TreeMemory running;
    // Once the host has ended for want of work, those scrolled away having let their
    // pictures go.
    TreeMemory idle;
    // From the scroll's end until the host had ended; negative when it did not end.
    double hostEndedAfterMs = -1;
    int diagramsSeen = 0;
};

// The chat of `count` replies, scrolled through from its end to its start a page at a time.
ChatRun scrollChat(int count, bool none, const QString& shot) {
    BackendSession backend; // nobody signed in: the replies come from the repository
    QWidget host;
    ChatCubit chat(session(count, none), {backend, chatMachineServices(), idTokenSourceOf(nullptr), {}});
    host.resize(900, 800);
    auto* lists = new ChatLists(new ChatTranscriptSource(&chat, QStringLiteral("user"), &host), false, &host);
    lists->resize(900, 800);
    host.show();
    lists->flush();
    settle(200);
    if (MessageRow* toggle = lists->rowWidget(QStringLiteral("__previous")))
        toggle->findChild<QPushButton*>()->click();
    settle(200);
    ChatRun run;
    QSet<MermaidRenderer*> seen;
    QScrollBar* bar = lists->verticalScrollBar();
    bar->setValue(bar->maximum());
    for (int at = bar->maximum();; at = std::max(0, at - bar->pageStep())) {
        bar->setValue(at);
        settle(30);
        if (!none) {
            spinUntil(
                [&] {
                    const QList<MermaidRenderer*> views = diagramsOnScreen(lists->viewport());
                    return std::all_of(views.begin(), views.end(),
                                       [](MermaidRenderer* v) { return drawn(v); });
                },
                30'000);
            for (MermaidRenderer* view : diagramsOnScreen(lists->viewport()))
                seen.insert(view);
        }
        if (at == 0)
            break;
    }
    QElapsedTimer sinceEnd;
    sinceEnd.start();
    run.diagramsSeen = int(seen.size());
    run.running = treeMemory();
    if (!shot.isEmpty())
        host.grab().save(shot);
    if (!none) {
        // Polled a few times a second: reading every process's status is not free.
        QTimer poll;
        poll.start(250);
        bool ended = false;
        QObject::connect(&poll, &QTimer::timeout, [&] { ended = treeMemory().processes == 1; });
        spinUntil([&] { return ended; }, MermaidPage::kIdleMs + 15'000);
        if (ended)
            run.hostEndedAfterMs = sinceEnd.nsecsElapsed() / 1e6;
    }
    // Those scrolled away let their pictures go.
    settle(std::max(0, int(2 * MermaidRenderer::kDropAfterMs + 500 - sinceEnd.elapsed())));
    run.idle = treeMemory();
    return run;
}

void printMemory(const char* what, const TreeMemory& m) {
    std::printf("%-44s %7lld kB PSS (app %lld kB, host %lld kB, %d process(es))\n", what,
                static_cast<long long>(m.totalKb()), static_cast<long long>(m.appKb),
                static_cast<long long>(m.othersKb), m.processes);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int countAt = static_cast<int>(args.indexOf(QStringLiteral("--diagrams")));
    const int count = countAt > 0 ? std::max(2, args.value(countAt + 1).toInt()) : 50;
    const int outAt = static_cast<int>(args.indexOf(QStringLiteral("--out")));
    const QString outDir = outAt > 0 ? args.value(outAt + 1) : QString();
    const bool dark = args.contains(QStringLiteral("--dark"));
    const bool none = args.contains(QStringLiteral("--none"));
    AppServices owned;
    AppliedTheme::instance().apply(AppTheme::build(dark, 900));
    ReplyDiagrams::setFactory([](const QString& source, bool isDark, QWidget* parent) -> QWidget* {
        return MermaidRenderer::forCodeBlock(source, isDark, parent);
    });

    const FirstDiagram first = firstDiagram(none);
    const QString shot = outDir.isEmpty()
                             ? QString()
                             : outDir + QStringLiteral("/diagram_chat_%1.png").arg(dark ? "dark" : "light");
    const ChatRun chat = scrollChat(count, none, none ? QString() : shot);
    if (none) {
        // The baseline's figures, for the process that started this one.
        std::printf("baseline %lld\n", static_cast<long long>(chat.idle.totalKb()));
        return 0;
    }

    // The same chat without diagrams, in a process of its own.
    QProcess baseline;
    baseline.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList childArgs{QStringLiteral("--none"), QStringLiteral("--diagrams"), QString::number(count)};
    if (dark)
        childArgs << QStringLiteral("--dark");
    baseline.start(QCoreApplication::applicationFilePath(), childArgs);
    baseline.waitForFinished(600'000);
    qint64 baseKb = 0;
    for (const QByteArray& line : baseline.readAllStandardOutput().split('\n'))
        if (line.startsWith("baseline "))
            baseKb = line.mid(9).toLongLong();

    std::printf("first diagram: picture after %.1f ms; longest UI-thread stall meanwhile %.1f ms wall, "
                "%.1f ms of UI-thread CPU (÷ a 16 ms frame: %.2f)\n",
                first.ms, first.stallMs, first.stallCpuMs, first.stallCpuMs / 16.0);
    std::printf("chat of %d replies with a diagram each, %d diagrams drawn while scrolling through\n", count,
                chat.diagramsSeen);
    std::printf("%-44s %7lld kB PSS\n", "the same chat with none:", static_cast<long long>(baseKb));
    printMemory("with diagrams, the host still running:", chat.running);
    printMemory("with diagrams, after the host's idle end:", chat.idle);
    if (chat.hostEndedAfterMs >= 0)
        std::printf("the host ended %.1f s after the scroll's end (it ends %.1f s after its last picture)\n",
                    chat.hostEndedAfterMs / 1e3, MermaidPage::kIdleMs / 1e3);
    else
        std::printf("the host did not end\n");
    const double base = double(std::max<qint64>(1, baseKb));
    std::printf("kept pictures: %.1f MB decoded, %.1f MB of PNG\n",
                MermaidPictures::instance().keptImageBytes() / 1048576.0,
                MermaidPictures::instance().keptPngBytes() / 1048576.0);
    std::printf("the host still running ÷ the chat with none: %.2f (app process alone: %.2f)\n",
                chat.running.totalKb() / base, chat.running.appKb / base);
    std::printf("after the host's idle end ÷ the chat with none: %.2f\n", chat.idle.totalKb() / base);
    return 0;
}
