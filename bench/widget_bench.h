#pragma once

// What the widget benchmarks share: one offscreen application in the light theme, the posted
// work and deferred deletions handled between steps, and the UI thread's own time, which a
// loaded machine does not inflate as it does the wall clock.
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "thread_time.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <ctime>
#include <vector>

namespace ks::bench {

// The one application of the program, made on first use with the theme the window starts in.
inline QApplication* app() {
    static int argc = 1;
    static char name[] = "ks_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        auto* made = new QApplication(argc, argv);
        AppliedTheme::instance().apply(AppTheme::build(false, 1200));
        return made;
    }();
    return instance;
}

// Handles what a step posted and deletes what it let go, so the next step starts clean.
inline void drain() {
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

inline double threadMs() {
    return threadCpuMs();
}

// Wall time of one step on the UI thread, with the events it posted handled (and its UI-thread
// time in `cpu`).
template <typename F> double msOf(F&& step, double* cpu = nullptr) {
    QElapsedTimer t;
    t.start();
    const double start = threadMs();
    step();
    QApplication::processEvents();
    if (cpu)
        *cpu = threadMs() - start;
    return double(t.nsecsElapsed()) / 1e6;
}

// The value below which `share` of the samples lie (0.95: the 95th percentile).
inline double percentile(std::vector<double> samples, double share) {
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    return samples.at(size_t(double(samples.size() - 1) * share));
}

} // namespace ks::bench
