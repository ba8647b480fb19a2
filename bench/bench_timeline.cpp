// The Timeline tab with 2,000 log entries against one with 50, in the same run: opening the
// tab (grouping, building and painting the first frame), scrolling one page, and one new entry
// arriving (the refresh and the repaint it asks for). Each 2,000 figure is read as a ratio to
// its 50 baseline; the goal is at most 2x, both within a 16 ms frame, and a new entry within
// 4 ms. (Without work the workspace runs no timer at all: its panel test shows that.)
#include "api/backend_session.h"
#include "project_state/project_cubit.h"
#include "shared/clock.h"
#include "timeline/timeline_tab.h"
#include "ui/lazy_column.h"
#include "widget_bench.h"

#include <QApplication>
#include <QScrollBar>
#include <benchmark/benchmark.h>

using namespace ks;
using namespace ks::bench;

namespace {

// Entries of every kind a timeline shows: plain text of one to three lines, links, pictures
// (which never load here: no host answers), source chips and tags, over many days.
ProjectDetailLoaded projectWith(int count) {
    ProjectDetailLoaded detail;
    detail.project.projectId = QStringLiteral("p-bench");
    detail.project.name = QStringLiteral("Bench");
    const QDateTime now = QDateTime::currentDateTime();
    static const char* types[] = {"TASK_STARTED", "TASK_COMPLETED", "DECISION_MADE", "MICRO_LOG",
                                  "PLAN_CREATED"};
    for (int i = 0; i < count; ++i) {
        Json json{{"logId", QStringLiteral("log-%1").arg(i).toStdString()},
                  {"type", types[i % 5]},
                  {"createdAt", now.addSecs(-qint64(i) * 1800).toMSecsSinceEpoch()}};
        QString content =
            QStringLiteral("Step %1 of the route cache: rebuilt the region graph and checked it").arg(i);
        if (i % 3 == 1)
            content +=
                QStringLiteral(" against the nightly snapshot, then wrote the results to the shared store");
        if (i % 7 == 2)
            content += QStringLiteral(" — https://example.invalid/docs/step-%1").arg(i);
        if (i % 11 == 5)
            content = QStringLiteral("Screenshot — https://example.invalid/shots/%1.png").arg(i);
        json["content"] = content.toStdString();
        if (i % 4 == 0)
            json["planId"] = "plan-1";
        if (i % 6 == 0)
            json["tags"] = Json::array({"type:task", "cache", "perf"});
        detail.logs.push_back(ProgressLog::fromJson(json));
    }
    return detail;
}

const QSize kTab(900, 760);

void BM_OpenTimeline(benchmark::State& state) {
    app();
    BackendSession backend;
    ProjectCubit projects(backend);
    projects.emitState(projectWith(int(state.range(0))));
    const Project project = std::get<ProjectDetailLoaded>(projects.state()).project;
    for (auto _ : state) {
        TimelineTab tab(&projects, project, false);
        tab.resize(kTab);
        tab.show();
        benchmark::DoNotOptimize(tab.grab());
        state.PauseTiming();
        state.counters["live_rows"] = double(tab.list()->liveRowCount());
        tab.hide();
        drain();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenTimeline)
    ->Arg(50)
    ->Arg(2000)
    ->ArgName("entries")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);

void BM_ScrollTimelinePage(benchmark::State& state) {
    app();
    BackendSession backend;
    ProjectCubit projects(backend);
    projects.emitState(projectWith(int(state.range(0))));
    TimelineTab tab(&projects, std::get<ProjectDetailLoaded>(projects.state()).project, false);
    tab.resize(kTab);
    tab.show();
    benchmark::DoNotOptimize(tab.grab());
    QScrollBar* bar = tab.list()->verticalScrollBar();
    // Page down and back up within the first pages, which both lists have.
    int direction = 1;
    std::vector<double> pages;
    std::vector<double> cpuPages;
    for (auto _ : state) {
        int next = bar->value() + direction * bar->pageStep();
        if (next >= std::min(bar->maximum(), 5 * bar->pageStep()) || next < 0) {
            direction = -direction;
            next = bar->value() + direction * bar->pageStep();
        }
        double cpu = 0;
        pages.push_back(msOf(
            [&] {
                bar->setValue(next);
                benchmark::DoNotOptimize(tab.list()->viewport()->grab());
            },
            &cpu));
        cpuPages.push_back(cpu);
        drain();
    }
    state.counters["p95_ms"] = percentile(pages, 0.95);
    state.counters["cpu_p95_ms"] = percentile(cpuPages, 0.95);
}
BENCHMARK(BM_ScrollTimelinePage)
    ->Arg(50)
    ->Arg(2000)
    ->ArgName("entries")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60);

// One entry arrives at the top of a shown timeline: the holder's new state handed to the tab,
// then the repaint it asks for, in UI-thread time. The state is made before the clock starts
// (it is the holder's work, not the tab's).
void BM_NewEntry(benchmark::State& state) {
    app();
    BackendSession backend;
    ProjectCubit projects(backend);
    ProjectDetailLoaded detail = projectWith(int(state.range(0)));
    projects.emitState(detail);
    TimelineTab tab(&projects, detail.project, false);
    tab.resize(kTab);
    tab.show();
    benchmark::DoNotOptimize(tab.grab());
    drain();
    int round = 0;
    double updating = 0;
    double drawing = 0;
    for (auto _ : state) {
        ++round;
        Json json{{"logId", QStringLiteral("log-new-%1").arg(round).toStdString()},
                  {"type", "MICRO_LOG"},
                  {"content", QStringLiteral("New step %1 of the route cache").arg(round).toStdString()},
                  {"createdAt", QDateTime::currentDateTime().toMSecsSinceEpoch()}};
        detail.logs.insert(detail.logs.begin(), ProgressLog::fromJson(json));
        ProjectDetailLoaded next = detail;
        const double start = threadMs();
        projects.emitState(std::move(next));
        const double updated = threadMs();
        QApplication::sendPostedEvents();
        QApplication::processEvents();
        const double drawn = threadMs();
        updating += updated - start;
        drawing += drawn - updated;
        state.SetIterationTime((drawn - start) / 1000.0);
        drain();
    }
    state.counters["update_ms"] = updating / double(state.iterations());
    state.counters["draw_ms"] = drawing / double(state.iterations());
}
BENCHMARK(BM_NewEntry)
    ->Arg(50)
    ->Arg(2000)
    ->ArgName("entries")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100);

} // namespace

BENCHMARK_MAIN();
