// The plans board at 50 and 500 plans: opening it (the workspace's state handed to the tab, up
// to the first painted frame), a refresh in which one plan changed, and a page of scrolling.
// Each figure is measured against a baseline in the same run: the board as it was built before
// it kept its cards, every card built and measured in grids as tall as their content, and
// every refresh building the board again. Beside the wall-clock figures, `cpu_ms` is the UI
// thread's own time, which a loaded machine does not inflate.
//
// On the road the app takes (the project holder's new state reaching the tab), with the large
// project of the stand-in (every status, milestones, dead plans folded away, a long timeline):
// opening the tab of 50 and of 500 plans from its construction to its first frame (the goal:
// 500 within twice 50), and the refreshes that change the board's shape at 500 (a plan added at
// the top, one moved to another status, five changed at once, one replaced by another), beside
// one title changed, each up to its repaint (the goal: a frame, 16 ms).
#include "api/backend_session.h"
#include "models/progress_log.h"
#include "models/project_plan.h"
#include "plans/plan_card.h"
#include "plans/plans_tab.h"
#include "project_state/project_cubit.h"
#include "shared/json.h"
#include "ui/masonry_grid.h"
#include "widget_bench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <benchmark/benchmark.h>

using namespace ks;
using namespace ks::bench;

namespace {
std::vector<ProjectPlan> makePlans(int n) {
    std::vector<ProjectPlan> plans;
    plans.reserve(n);
    const QStringList statuses{QStringLiteral("draft"), QStringLiteral("needs_review"),
                               QStringLiteral("ready"), QStringLiteral("ai-proposed")};
    for (int i = 0; i < n; ++i) {
        ProjectPlan p;
        p.projectPlanId = QStringLiteral("plan-%1").arg(i);
        p.title = QStringLiteral("Plan %1: move the staging servers to the new region").arg(i);
        p.description =
            QStringLiteral("Cut over the staging fleet, keep the old one warm for a week, then retire it. "
                           "Plan %1 of the migration.")
                .arg(i);
        p.objectives = {QStringLiteral("Provision the new hosts"), QStringLiteral("Copy the data"),
                        QStringLiteral("Switch the DNS"), QStringLiteral("Retire the old fleet")};
        p.status = statuses.at(i % statuses.size());
        p.priority = i % 3 == 0 ? QStringLiteral("HIGH") : QStringLiteral("MEDIUM");
        p.tags = {QStringLiteral("ops")};
        p.createdAt = QDateTime::fromMSecsSinceEpoch(1741183389000LL + i * 60000LL);
        plans.push_back(p);
    }
    return plans;
}

const QSize kWindow(1200, 800); // four columns

// The board as it was: one grid as tall as its content in a scrolling page, every card built
// once to be measured and once to be shown.
struct BaselineBoard {
    QScrollArea area;
    void build(const std::vector<ProjectPlan>& plans) {
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        auto* grid = new MasonryGrid(content);
        MasonryGrid::Metrics metrics;
        metrics.columnUnit = 280;
        metrics.maxColumns = 0;
        grid->setMetrics(metrics);
        grid->setFitsContent(true);
        QStringList keys;
        for (const ProjectPlan& p : plans)
            keys << p.projectPlanId + p.title;
        auto factory = [plans](int i) -> QWidget* {
            PlanCard::Inputs in;
            in.plan = plans.at(size_t(i));
            in.number = i + 1;
            return new PlanCard(std::move(in));
        };
        grid->setItems(int(plans.size()), factory, {}, keys);
        column->addWidget(grid);
        column->addStretch(1);
        area.setWidgetResizable(true);
        area.setWidget(content); // the earlier page goes with it
    }
};

void BM_Open(benchmark::State& state) {
    app();
    const bool kept = state.range(0) == 1;
    const auto plans = makePlans(int(state.range(1)));
    double cpuTotal = 0;
    for (auto _ : state) {
        double ms = 0;
        double cpu = 0;
        if (kept) {
            PlansTab tab(PlansTab::Inputs{});
            tab.resize(kWindow);
            tab.show();
            ms = msOf(
                [&] {
                    tab.setData(plans, {}, std::nullopt);
                    benchmark::DoNotOptimize(tab.grab());
                },
                &cpu);
            state.counters["cards_built"] = double(tab.cards().size());
        } else {
            BaselineBoard board;
            board.area.resize(kWindow);
            board.area.show();
            ms = msOf(
                [&] {
                    board.build(plans);
                    benchmark::DoNotOptimize(board.area.grab());
                },
                &cpu);
        }
        cpuTotal += cpu;
        state.SetIterationTime(ms / 1000.0);
        drain();
    }
    state.counters["cpu_ms"] = cpuTotal / double(state.iterations());
}
BENCHMARK(BM_Open)
    ->ArgsProduct({{0, 1}, {50, 500}})
    ->ArgNames({"kept", "plans"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Shows the board (the app's, or the baseline) at the window's size with the plans on it.
void showBoard(PlansTab& tab, BaselineBoard& board, bool kept, const std::vector<ProjectPlan>& plans) {
    QWidget* shown = kept ? static_cast<QWidget*>(&tab) : static_cast<QWidget*>(&board.area);
    shown->resize(kWindow);
    shown->show();
    if (kept)
        tab.setData(plans, {}, std::nullopt);
    else
        board.build(plans);
    drain();
}

// The UI thread's time from a refresh to the end of the repaint it asks for, over a benchmark's
// iterations.
struct RefreshTimes {
    double updating = 0;
    double drawing = 0;
    double cpu = 0;
    // Times `refresh`, then the repaint it asks for (what changed, as the window would draw it).
    template <typename Refresh> void time(benchmark::State& state, Refresh refresh) {
        QElapsedTimer t;
        t.start();
        const double cpuStart = threadMs();
        refresh();
        const qint64 updated = t.nsecsElapsed();
        QApplication::sendPostedEvents();
        QApplication::processEvents();
        const qint64 drawn = t.nsecsElapsed();
        cpu += threadMs() - cpuStart;
        updating += double(updated) / 1e6;
        drawing += double(drawn - updated) / 1e6;
        state.SetIterationTime(double(drawn) / 1e9);
    }
    void report(benchmark::State& state) const {
        state.counters["update_ms"] = updating / double(state.iterations());
        state.counters["draw_ms"] = drawing / double(state.iterations());
        state.counters["cpu_ms"] = cpu / double(state.iterations());
    }
};

// One plan's title changes and the board is refreshed, then painted.
void BM_RefreshOneChanged(benchmark::State& state) {
    app();
    const bool kept = state.range(0) == 1;
    auto plans = makePlans(500);
    PlansTab tab(PlansTab::Inputs{});
    BaselineBoard board;
    showBoard(tab, board, kept, plans);
    int round = 0;
    RefreshTimes times;
    for (auto _ : state) {
        plans[3].title = QStringLiteral("Renamed %1").arg(++round);
        times.time(state, [&] {
            if (kept)
                tab.setData(plans, {}, std::nullopt);
            else
                board.build(plans);
        });
        drain();
    }
    times.report(state);
}
BENCHMARK(BM_RefreshOneChanged)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("kept")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// A page down the board of 500, up to its frame drawn; the p95 of the pages is reported as a
// counter, and the longest turn of the event loop after it (where the board builds the next
// page's cards in idle slices): both are what a user feels as a frame.
void BM_ScrollPage(benchmark::State& state) {
    app();
    const bool kept = state.range(0) == 1;
    const auto plans = makePlans(500);
    PlansTab tab(PlansTab::Inputs{});
    BaselineBoard board;
    showBoard(tab, board, kept, plans);
    QScrollArea* area = kept ? tab.boardScroll() : &board.area;
    QScrollBar* bar = area->verticalScrollBar();
    std::vector<double> pages;
    std::vector<double> cpuPages;
    std::vector<double> slices;
    for (auto _ : state) {
        int next = bar->value() + bar->pageStep();
        if (next >= bar->maximum())
            next = 0;
        // The scroll and the frame it asks for (the window's update request, handled with the
        // events the scroll posted): what the user waits for.
        QElapsedTimer wall;
        wall.start();
        const double cpuStart = threadMs();
        bar->setValue(next);
        QApplication::sendPostedEvents();
        const double cpu = threadMs() - cpuStart;
        const double ms = double(wall.nsecsElapsed()) / 1e6;
        pages.push_back(ms);
        cpuPages.push_back(cpu);
        state.SetIterationTime(ms / 1000.0);
        // The pause before the next page: each later turn of the event loop (the board builds
        // the cards a page away in short slices) is timed on its own.
        for (int turn = 0; turn < 500; ++turn) {
            double sliceCpu = 0;
            msOf([] {}, &sliceCpu);
            slices.push_back(sliceCpu);
            const QList<MasonryGrid*> grids = kept ? tab.grids() : QList<MasonryGrid*>{};
            if (std::none_of(grids.begin(), grids.end(), [](MasonryGrid* g) { return g->isBuildingAhead(); }))
                break;
        }
        drain();
    }
    std::sort(pages.begin(), pages.end());
    state.counters["p95_ms"] = pages.empty() ? 0.0 : pages.at(size_t(double(pages.size() - 1) * 0.95));
    std::sort(cpuPages.begin(), cpuPages.end());
    state.counters["cpu_p95_ms"] =
        cpuPages.empty() ? 0.0 : cpuPages.at(size_t(double(cpuPages.size() - 1) * 0.95));
    state.counters["idle_turn_max_ms"] =
        slices.empty() ? 0.0 : *std::max_element(slices.begin(), slices.end());
}
BENCHMARK(BM_ScrollPage)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("kept")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);

// The stand-in's large project: statuses in a cycle of eight (two drafts, one each of
// needs_review, ready, active, ai-proposed, completed and archived), priorities in a cycle of
// three, one plan in four in one of five milestones, and four timeline entries per plan.
ProjectPlan scalePlan(int i, const QString& id) {
    static const char* statuses[] = {"draft",       "needs_review", "ready", "active",
                                     "ai-proposed", "completed",    "draft", "archived"};
    static const char* priorities[] = {"HIGH", "MEDIUM", "LOW"};
    ProjectPlan p;
    p.projectPlanId = id;
    p.title = QStringLiteral("Plan %1: move the staging servers to region %2").arg(i + 1).arg(i % 17 + 1);
    p.description = QStringLiteral("Cut over the staging fleet, keep the old one warm for a week, then "
                                   "retire it. Step %1 of the migration.")
                        .arg(i + 1);
    p.objectives = {QStringLiteral("Provision the new hosts"), QStringLiteral("Copy the data"),
                    QStringLiteral("Switch the DNS"), QStringLiteral("Retire the old fleet")};
    p.status = QString::fromLatin1(statuses[i % 8]);
    p.priority = QString::fromLatin1(priorities[i % 3]);
    p.tags = {QStringLiteral("ops")};
    if (i % 4 == 1)
        p.milestoneId = QStringLiteral("M%1").arg(i % 5 + 1);
    p.createdAt = QDateTime::fromMSecsSinceEpoch(1741183389000LL + qint64(i) * 60000LL);
    return p;
}

ProjectDetailLoaded scaleProject(int plans) {
    ProjectDetailLoaded detail;
    detail.project.projectId = QStringLiteral("p-scale");
    detail.project.name = QStringLiteral("Scale");
    for (int i = 0; i < plans; ++i)
        detail.plans.push_back(scalePlan(i, QStringLiteral("plan-%1").arg(i)));
    static const char* types[] = {"TASK_STARTED", "TASK_COMPLETED", "DECISION_MADE", "MICRO_LOG",
                                  "PLAN_CREATED"};
    for (int i = 0; i < plans * 4; ++i) {
        Json json{{"logId", QStringLiteral("log-%1").arg(i).toStdString()},
                  {"type", types[i % 5]},
                  {"content", QStringLiteral("Step %1 of the route cache").arg(i + 1).toStdString()},
                  {"createdAt", 1741183389000LL - qint64(i) * 1200000LL}};
        detail.logs.push_back(ProgressLog::fromJson(json));
    }
    return detail;
}

PlansTab::Inputs scaleInputs(ProjectCubit& projects) {
    PlansTab::Inputs in;
    in.project = std::get<ProjectDetailLoaded>(projects.state()).project;
    in.projects = &projects;
    return in;
}

// The tab made for the open project (which builds its board from the holder's state), shown and
// painted once.
void BM_OpenTab(benchmark::State& state) {
    app();
    BackendSession backend;
    ProjectCubit projects(backend);
    projects.emitState(scaleProject(int(state.range(0))));
    double cpuTotal = 0;
    for (auto _ : state) {
        std::unique_ptr<PlansTab> tab;
        double cpu = 0;
        const double ms = msOf(
            [&] {
                tab = std::make_unique<PlansTab>(scaleInputs(projects));
                tab->resize(kWindow);
                tab->show();
                benchmark::DoNotOptimize(tab->grab());
            },
            &cpu);
        cpuTotal += cpu;
        state.SetIterationTime(ms / 1000.0);
        state.counters["cards_built"] = double(tab->cards().size());
        tab.reset();
        drain();
    }
    state.counters["cpu_ms"] = cpuTotal / double(state.iterations());
}
BENCHMARK(BM_OpenTab)
    ->Arg(50)
    ->Arg(500)
    ->ArgName("plans")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

enum class Change { Title, AddedAtTop, Moved, FiveChanged, Replaced };

// Each round changes the plans one way and the next round back, so the board keeps its size.
void change(std::vector<ProjectPlan>& plans, Change kind, int round) {
    const bool there = round % 2 == 1;
    switch (kind) {
    case Change::Title:
        plans[3].title = QStringLiteral("Renamed %1").arg(round);
        return;
    case Change::AddedAtTop:
        // A plan of a milestone the board does not show yet: a header and a grid more.
        if (there) {
            ProjectPlan added = scalePlan(0, QStringLiteral("plan-new"));
            added.milestoneId = QStringLiteral("M9");
            plans.insert(plans.begin(), added);
        } else {
            plans.erase(plans.begin());
        }
        return;
    case Change::Moved:
        // A draft is archived, then drafted again: it leaves its grid for the fold and back.
        plans[6].status = there ? QStringLiteral("archived") : QStringLiteral("draft");
        return;
    case Change::FiveChanged: {
        // Across the board: a proposal approved, a plan started, one done, one archived and one
        // brought back from the archive; then all five back.
        static const std::pair<int, std::pair<const char*, const char*>> moves[] = {
            {4, {"ai-proposed", "draft"}},
            {2, {"ready", "active"}},
            {3, {"active", "completed"}},
            {8, {"draft", "archived"}},
            {15, {"archived", "draft"}}};
        for (const auto& [index, statuses] : moves)
            plans[size_t(index)].status = QString::fromLatin1(there ? statuses.second : statuses.first);
        return;
    }
    case Change::Replaced:
        // An archived plan gives way to another: the fold lists a new plan.
        plans[7].projectPlanId = there ? QStringLiteral("plan-7-b") : QStringLiteral("plan-7");
        plans[7].title = there ? QStringLiteral("Plan 7, written again") : QStringLiteral("Plan 7");
        return;
    }
}

// At 500 plans, the holder's new state after a change, handed to the shown tab, and the repaint
// it asks for.
void BM_RefreshShape(benchmark::State& state) {
    app();
    const auto kind = Change(state.range(0));
    BackendSession backend;
    ProjectCubit projects(backend);
    ProjectDetailLoaded detail = scaleProject(500);
    projects.emitState(detail);
    PlansTab tab(scaleInputs(projects));
    tab.resize(kWindow);
    tab.show();
    benchmark::DoNotOptimize(tab.grab());
    drain();
    int round = 0;
    RefreshTimes times;
    for (auto _ : state) {
        change(detail.plans, kind, ++round);
        ProjectDetailLoaded next = detail;
        times.time(state, [&] { projects.emitState(std::move(next)); });
        drain();
    }
    times.report(state);
}
BENCHMARK(BM_RefreshShape)
    ->DenseRange(0, 4)
    ->ArgName("change") // 0 title, 1 added at the top, 2 moved, 3 five changed, 4 replaced
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
} // namespace

BENCHMARK_MAIN();
