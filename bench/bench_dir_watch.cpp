// The folder watch of a linked project: setting up a watch of 20,000 files in 2,000 folders
// against the baseline of merely walking the same tree, and a burst of 10,000 file changes,
// which must leave exactly one pending re-index (the debounce) once the events are in.
#include "api/backend_session.h"
#include "project_state/project_reindex_watcher.h"
#include "shared/clock.h"
#include "shared/recursive_dir_watcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace ks;

namespace {
QCoreApplication* app() {
    static int argc = 1;
    static char name[] = "bench_dir_watch";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* instance = new QCoreApplication(argc, argv);
    return instance;
}

// 2,000 folders (40 top folders of 49 each, plus the 40 and the root's own files) holding
// 20,000 files in all.
struct Tree {
    QTemporaryDir dir;
    QStringList files;
    Tree() {
        for (int top = 0; top < 40; ++top) {
            for (int sub = 0; sub < 50; ++sub) {
                const QString folder = sub == 0 ? dir.path() + QStringLiteral("/m%1").arg(top)
                                                : dir.path() + QStringLiteral("/m%1/s%2").arg(top).arg(sub);
                QDir().mkpath(folder);
                for (int f = 0; f < 10; ++f) {
                    const QString path = folder + QStringLiteral("/f%1.txt").arg(f);
                    QFile file(path);
                    file.open(QIODevice::WriteOnly);
                    files << path;
                }
            }
        }
    }
};

long residentKb() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLong() * 4;
}

Tree& tree() {
    static Tree t;
    return t;
}

void BM_WalkTreeBaseline(benchmark::State& state) {
    app();
    const QString root = tree().dir.path();
    for (auto _ : state) {
        int folders = 0;
        QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            ++folders;
        }
        benchmark::DoNotOptimize(folders);
    }
}
BENCHMARK(BM_WalkTreeBaseline)->Unit(benchmark::kMillisecond);

void BM_WatchSetup(benchmark::State& state) {
    app();
    const QString root = tree().dir.path();
    int watched = 0;
    long rssDeltaKb = 0;
    for (auto _ : state) {
        RecursiveDirWatcher watcher;
        const long before = residentKb();
        watcher.start(root);
        rssDeltaKb = residentKb() - before;
        watched = watcher.watchedFolderCount();
        state.PauseTiming();
        watcher.stop();
        state.ResumeTiming();
    }
    state.counters["folders"] = watched;
    state.counters["rss_delta_kb"] = rssDeltaKb;
    state.counters["files"] = tree().files.size();
}
BENCHMARK(BM_WatchSetup)->Unit(benchmark::kMillisecond);

void BM_BurstOfChanges(benchmark::State& state) {
    app();
    auto owned = std::make_unique<VirtualClock>();
    VirtualClock* clock = owned.get();
    Clock::setInstance(std::move(owned));
    const QString root = tree().dir.path();
    const QStringList& files = tree().files;
    int pending = 0;
    int events = 0;
    for (auto _ : state) {
        BackendSession backend;
        ProjectReindexWatcher watcher(backend);
        watcher.watch(QStringLiteral("p1"), root);
        RecursiveDirWatcher counter;
        counter.start(root);
        int seen = 0;
        QObject::connect(&counter, &RecursiveDirWatcher::changed, [&seen] { ++seen; });
        for (int i = 0; i < 10000; ++i) {
            QFile file(files[i]);
            file.open(QIODevice::Append);
            file.write("x");
        }
        // Take events until none has come for half a second (the kernel may drop some of a
        // burst this size and report an overflow instead).
        QElapsedTimer quiet;
        quiet.start();
        int last = -1;
        while (quiet.elapsed() < 500) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (seen != last) {
                last = seen;
                quiet.restart();
            }
        }
        events = seen;
        pending = clock->activeTimerCount();
        watcher.stop();
    }
    state.counters["events"] = events;
    state.counters["pending_reindex_timers"] = pending;
    Clock::setInstance(std::make_unique<SystemClock>());
}
BENCHMARK(BM_BurstOfChanges)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace

BENCHMARK_MAIN();
