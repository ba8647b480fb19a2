// The live board meeting at 50 and 500 messages, on the path the app takes: the window's
// meeting holder hands its state to the meeting view the chat panel shows. Opening it (the view
// built over a meeting under way, up to its first painted frame), and one message arriving
// with a poll at 500 messages (the holder's new state, the view's update and the frame it
// paints). The arrival is measured against the opening of the same meeting in the same run.
#include "groups/group_chat_widget.h"
#include "groups_state/board_meeting_cubit.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "transcript/chat_lists.h"

#include <QApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

using namespace ks;

namespace {
QApplication* app() {
    static int argc = 1;
    static char name[] = "bench_live_meeting";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        auto* a = new QApplication(argc, argv);
        AppliedTheme::instance().apply(AppTheme::build(false, 1200));
        return a;
    }();
    return instance;
}

const QStringList kMembers{QStringLiteral("ceo-agent"), QStringLiteral("cto-agent"),
                           QStringLiteral("qa-lead"), QStringLiteral("product-manager")};

BoardMessage said(int i) {
    BoardMessage m;
    m.role = kMembers.at(i % kMembers.size());
    m.roleLabel = m.role;
    m.round = 1 + i / int(kMembers.size());
    m.content = QStringLiteral("Point %1: the **rollout** should wait for the migration. We keep the old "
                               "servers warm for a week and move the traffic in steps.\n\n- first the "
                               "staging fleet\n- then one region at a time")
                    .arg(i);
    m.timestamp = QDateTime::fromMSecsSinceEpoch(1741183389000LL + i * 30000LL);
    return m;
}

BoardMeeting meetingOf(int count) {
    BoardMeeting meeting;
    meeting.meetingId = QStringLiteral("m-1");
    meeting.groupName = QStringLiteral("Launch board");
    meeting.topic = QStringLiteral("Is the next release ready?");
    for (int i = 0; i < count; ++i)
        meeting.transcript << said(i);
    return meeting;
}

const QSize kPanel(480, 800); // the chat side panel's column

void drain() {
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Opening the view over a running meeting, to its first painted frame.
void BM_Open(benchmark::State& state) {
    app();
    const int count = int(state.range(0));
    BoardMeetingCubit meetings;
    meetings.emitState(BoardMeetingRunning{meetingOf(count)});
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        {
            GroupChatWidget view(
                meetings, [] {}, false);
            view.resize(kPanel);
            view.show();
            view.transcript()->flush();
            QApplication::processEvents();
            benchmark::DoNotOptimize(view.grab());
            state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
            state.counters["rows_built"] = double(view.transcript()->builtCount());
        }
        drain();
    }
}
BENCHMARK(BM_Open)
    ->Arg(50)
    ->Arg(500)
    ->ArgName("messages")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// One message arrives with a poll while the reader follows the end: the holder's state, the
// view's update, and the frame it paints.
void BM_OneArrives(benchmark::State& state) {
    app();
    const int count = int(state.range(0));
    BoardMeetingCubit meetings;
    BoardMeeting meeting = meetingOf(count);
    meetings.emitState(BoardMeetingRunning{meeting});
    GroupChatWidget view(
        meetings, [] {}, false);
    view.resize(kPanel);
    view.show();
    view.transcript()->flush();
    drain();
    int next = count;
    for (auto _ : state) {
        meeting.transcript << said(next++);
        QElapsedTimer t;
        t.start();
        meetings.emitState(BoardMeetingRunning{meeting});
        view.transcript()->flush();
        QApplication::processEvents();
        benchmark::DoNotOptimize(view.grab());
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        drain();
    }
    state.counters["full_relists"] = double(view.transcript()->fullRebuilds());
}
BENCHMARK(BM_OneArrives)
    ->Arg(50)
    ->Arg(500)
    ->ArgName("messages")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// A poll that brings nothing new: nothing is built, nothing moves.
void BM_PollNothingNew(benchmark::State& state) {
    app();
    BoardMeetingCubit meetings;
    const BoardMeeting meeting = meetingOf(int(state.range(0)));
    meetings.emitState(BoardMeetingRunning{meeting});
    GroupChatWidget view(
        meetings, [] {}, false);
    view.resize(kPanel);
    view.show();
    view.transcript()->flush();
    drain();
    const int built = view.transcript()->builtCount();
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        meetings.emitState(BoardMeetingRunning{meeting});
        view.transcript()->flush();
        QApplication::processEvents();
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    }
    state.counters["rows_built"] = double(view.transcript()->builtCount() - built);
}
BENCHMARK(BM_PollNothingNew)
    ->Arg(500)
    ->ArgName("messages")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

} // namespace

BENCHMARK_MAIN();
