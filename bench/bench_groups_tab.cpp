// The Groups tab at scale, on the path the app takes. The meeting detail at 50 and 500
// messages: opening it, its 3 s refresh that brings nothing new (rows rebuilt, and whether the
// reader was moved), and a page of scrolling; the opening and the scrolling also against every
// row built at once in a scrolling column. The past-meetings list at 50 and
// 500 meetings, read from the stand-in over loopback: a reload in which one meeting changed (cards built
// again) and a page of scrolling. Each 500 figure is read against its 50 in the same run;
// `cpu_*` is the UI thread's own time.
#include "api/backend_session.h"
#include "backend_standin.h"
#include "board_meeting_fixture.h"
#include "config/env.h"
#include "groups/meeting_detail_source.h"
#include "groups/meeting_detail_view.h"
#include "groups/project_groups_panel.h"
#include "routes/group_store.h"
#include "transcript/chat_lists.h"
#include "transcript/message_row.h"
#include "ui/masonry_grid.h"
#include "widget_bench.h"
#include "workspace/workspace_deps.h"
#include "workspace/workspace_tab_spec.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

using namespace ks;
using namespace ks::bench;

namespace {

QSet<QWidget*> childrenNamed(const QWidget& root, const QString& name) {
    const QList<QWidget*> found = root.findChildren<QWidget*>(name);
    return QSet<QWidget*>(found.begin(), found.end());
}

// Every row of the list built at once, in a scrolling column (as the detail was built before it
// listed its rows through the transcript).
struct EveryRowBuilt {
    QScrollArea area;
    MeetingDetailSource source{false};
    explicit EveryRowBuilt(const BoardMeeting& meeting) {
        source.show(meeting.transcript, meeting.artifacts);
        auto* list = new QWidget;
        auto* column = new QVBoxLayout(list);
        const int width = kTab.width() - 24;
        for (const auto& [key, m] : source.messages()) {
            TranscriptRow row;
            row.key = key;
            row.message = &m;
            row.source = &source;
            if (source.roleOf(m) == TranscriptSource::Role::Reply) {
                row.kind = TranscriptRow::Kind::Finished;
                row.agentName = source.speakerName(m);
                row.look = source.speakerLook(m);
            } else {
                row.kind = TranscriptRow::Kind::Aside;
            }
            auto* widget = new MessageRow(row, list);
            widget->setAvailableWidth(width);
            column->addWidget(widget);
        }
        column->addStretch(1);
        area.setWidgetResizable(true);
        area.setWidget(list);
    }
};

// The rows of the detail that show a message.
QSet<MessageRow*> messageRows(const MeetingDetailView& view) {
    QSet<MessageRow*> out;
    for (MessageRow* row : view.findChildren<MessageRow*>())
        if (row->kind() == TranscriptRow::Kind::Finished)
            out.insert(row);
    return out;
}

// Opening a meeting in detail, to its first painted frame (kept 0: every row built).
void BM_DetailOpen(benchmark::State& state) {
    app();
    const BoardMeeting meeting = meetingOf(int(state.range(0)));
    const bool kept = state.range(1) == 1;
    double cpuTotal = 0;
    for (auto _ : state) {
        double cpu = 0;
        double ms = 0;
        if (kept) {
            std::unique_ptr<MeetingDetailView> view;
            ms = msOf(
                [&] {
                    view = std::make_unique<MeetingDetailView>(meeting, false, std::function<void()>(), true);
                    view->resize(kTab);
                    view->show();
                    QApplication::sendPostedEvents();
                },
                &cpu);
            state.counters["rows_built"] = double(view->list()->builtCount());
        } else {
            std::unique_ptr<EveryRowBuilt> view;
            ms = msOf(
                [&] {
                    view = std::make_unique<EveryRowBuilt>(meeting);
                    view->area.resize(kTab);
                    view->area.show();
                    QApplication::sendPostedEvents();
                },
                &cpu);
        }
        cpuTotal += cpu;
        state.SetIterationTime(ms / 1000.0);
        drain();
    }
    state.counters["cpu_ms"] = cpuTotal / double(state.iterations());
}
BENCHMARK(BM_DetailOpen)
    ->ArgsProduct({{50, 500}, {0, 1}})
    ->ArgNames({"messages", "kept"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The tab's 3 s refresh of a running meeting that brings nothing new, with the reader in the
// middle of the transcript: the rows it built again and how far it moved the reader.
void BM_DetailRefreshNothingNew(benchmark::State& state) {
    app();
    const BoardMeeting meeting = meetingOf(int(state.range(0)));
    const auto opened = openDetail(meeting);
    MeetingDetailView& view = *opened;
    QScrollBar* bar = view.list()->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    drain();
    const int reading = bar->value();
    const QSet<MessageRow*> before = messageRows(view);
    const int built = view.list()->builtCount();
    double cpuTotal = 0;
    for (auto _ : state) {
        double cpu = 0;
        const double ms = msOf(
            [&] {
                view.setMeeting(meeting, true);
                QApplication::sendPostedEvents();
            },
            &cpu);
        cpuTotal += cpu;
        state.SetIterationTime(ms / 1000.0);
        drain();
    }
    const QSet<MessageRow*> after = messageRows(view);
    state.counters["rows_rebuilt"] = double((after - before).size());
    state.counters["rows_built"] = double(view.list()->builtCount() - built);
    state.counters["moved_px"] = double(std::abs(bar->value() - reading));
    state.counters["cpu_ms"] = cpuTotal / double(state.iterations());
}
BENCHMARK(BM_DetailRefreshNothingNew)
    ->Arg(500)
    ->ArgName("messages")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// A page of scrolling, drawn: pages one right after the other (kept 1), and pages with the pause
// of a reader between them (kept 2: the rows a page away are built meanwhile, and the longest
// turn of the event loop in those pauses is `idle_turn_max_ms`).
void BM_DetailScrollPage(benchmark::State& state) {
    app();
    const BoardMeeting meeting = meetingOf(int(state.range(0)));
    if (state.range(1) >= 1) {
        const auto view = openDetail(meeting);
        ChatLists* list = view->list();
        ReadingPause pause{list, {}};
        const bool reads = state.range(1) == 2;
        scrollPages(
            state, list->verticalScrollBar(), [list] { list->flush(); },
            [&] {
                if (reads)
                    pause();
            });
        state.counters["rows_built"] = double(list->builtCount());
        if (reads)
            state.counters["idle_turn_max_ms"] = pause.longestTurn();
    } else {
        EveryRowBuilt view(meeting);
        view.area.resize(kTab);
        view.area.show();
        drain();
        scrollPages(state, view.area.verticalScrollBar(), [] {});
    }
}
BENCHMARK(BM_DetailScrollPage)
    ->ArgsProduct({{50, 500}, {0, 1, 2}})
    ->ArgNames({"messages", "kept"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60);

// ---- past meetings ----------------------------------------------------------------------

// The stand-in of the run, with `count` ended meetings of project "p1" (newest first on the
// wire) and, newest of all, one that runs.
struct PastMeetings {
    BackendStandin standin;
    BackendSession backend;
    GroupStore* store = nullptr;
    explicit PastMeetings(int count) {
        if (!standin.start())
            std::abort();
        Env::setOverride("KS_BASE_URL", standin.baseUrl());
        backend.setToken(QStringLiteral("bench"));
        store = &GroupStore::of(standin);
        store->meetings.clear();
        const Json group{{"groupId", "g-1"},
                         {"name", "Launch board"},
                         {"memberAgentNames", Json::array({"ceo-agent", "cto-agent"})},
                         {"discussionRounds", 2}};
        for (int i = 0; i <= count; ++i) {
            StandinMeeting& m = store->startMeeting(
                QStringLiteral("p1"), group,
                QStringLiteral("Release review %1: is the next release ready?").arg(i), Json::array());
            m.record["startedAt"] = 1741183389000LL + qint64(i) * 3600000LL;
            for (Json& entry : m.pending)
                m.record["transcript"].push_back(entry);
            m.pending.clear();
            if (i < count) {
                m.record["status"] = "complete";
                m.record["artifacts"] = Json::array(
                    {Json{{"artifactType", "plan"}, {"artifactId", "plan-1"}, {"title", "Flagged release"}},
                     Json{{"artifactType", "decision"}, {"artifactId", "dec-1"}, {"title", "Ship it"}}});
            }
        }
    }
    StandinMeeting& running() { return store->meetings.back(); }
};

std::unique_ptr<ProjectGroupsPanel> openPanel(PastMeetings& past, int count) {
    WorkspaceTabContext context{WorkspaceDeps(past.backend)};
    context.project.projectId = QStringLiteral("p1");
    auto panel = std::make_unique<ProjectGroupsPanel>(context, nullptr, nullptr);
    panel->resize(kTab);
    panel->show();
    while (panel->meetings().size() != size_t(count + 1))
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    drain();
    // The cards a page away are built in idle time: wait for them, so that what a step builds is
    // what the step itself asked for.
    if (auto* grid = panel->findChild<MasonryGrid*>(QStringLiteral("historyGrid")))
        while (grid->isBuildingAhead())
            drain();
    return panel;
}

// The reload a running meeting asks for every 2 s, in which that one meeting said one more
// thing: the read over loopback, the list's update and its frame; the cards built again.
void BM_PastMeetingsReload(benchmark::State& state) {
    app();
    const int count = int(state.range(0));
    PastMeetings past(count);
    auto panel = openPanel(past, count);
    const QSet<QWidget*> before = childrenNamed(*panel, QStringLiteral("meetingHistoryCard"));
    int round = 0;
    double cpuTotal = 0;
    for (auto _ : state) {
        past.running().record["transcript"].push_back(
            Json{{"role", "ceo-agent"},
                 {"round", 1},
                 {"content", QStringLiteral("More %1").arg(++round).toStdString()}});
        double cpu = 0;
        const double ms = msOf(
            [&] {
                QCoro::Task<void> reading = panel->loadMeetings();
                while (!reading.isReady())
                    QApplication::processEvents(QEventLoop::WaitForMoreEvents);
                QApplication::sendPostedEvents();
            },
            &cpu);
        cpuTotal += cpu;
        state.SetIterationTime(ms / 1000.0);
        drain();
    }
    const QSet<QWidget*> after = childrenNamed(*panel, QStringLiteral("meetingHistoryCard"));
    state.counters["cards_rebuilt"] = double((after - before).size());
    state.counters["cards_live"] = double(after.size());
    state.counters["cpu_ms"] = cpuTotal / double(state.iterations());
}
BENCHMARK(BM_PastMeetingsReload)
    ->Arg(50)
    ->Arg(500)
    ->ArgName("meetings")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

void BM_PastMeetingsScrollPage(benchmark::State& state) {
    app();
    const int count = int(state.range(0));
    PastMeetings past(count);
    auto panel = openPanel(past, count);
    auto* page = panel->findChild<QScrollArea*>(QStringLiteral("groupsPage"));
    scrollPages(state, page->verticalScrollBar(), [] {});
    state.counters["cards_live"] = double(childrenNamed(*panel, QStringLiteral("meetingHistoryCard")).size());
}
BENCHMARK(BM_PastMeetingsScrollPage)
    ->Arg(50)
    ->Arg(500)
    ->ArgName("meetings")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60);

} // namespace

BENCHMARK_MAIN();
