// The live board meeting at 50 and 500 messages, on the path the app takes: the window's
// meeting holder hands its state to the meeting view the chat panel shows. Opening it (the view
// built over a meeting under way, up to its first painted frame), and one message arriving
// with a poll at 500 messages (the holder's new state, the view's update and the frame it
// paints), and a page of scrolling up (p95 of the pages). The arrival is measured against the
// opening of the same meeting in the same run.
#include "board_meeting_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <benchmark/benchmark.h>

using namespace ks;
using namespace ks::bench;

namespace {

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
            view.resize(LiveMeeting::kPanel);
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
    BoardMeeting meeting = meetingOf(count);
    LiveMeeting live(meeting);
    int next = count;
    for (auto _ : state) {
        meeting.transcript << said(next++);
        QElapsedTimer t;
        t.start();
        live.meetings.emitState(BoardMeetingRunning{meeting});
        live.transcript()->flush();
        QApplication::processEvents();
        benchmark::DoNotOptimize(live.view->grab());
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        drain();
    }
    state.counters["full_relists"] = double(live.transcript()->fullRebuilds());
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
    const BoardMeeting meeting = meetingOf(int(state.range(0)));
    LiveMeeting live(meeting);
    const int built = live.transcript()->builtCount();
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        live.meetings.emitState(BoardMeetingRunning{meeting});
        live.transcript()->flush();
        QApplication::processEvents();
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    }
    state.counters["rows_built"] = double(live.transcript()->builtCount() - built);
}
BENCHMARK(BM_PollNothingNew)
    ->Arg(500)
    ->ArgName("messages")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// A page of scrolling up from the end of a meeting of 500 messages, as a reader goes back
// over what was said: the scroll and the frame it paints, with the p95 of the pages.
void BM_ScrollPage(benchmark::State& state) {
    app();
    LiveMeeting live(meetingOf(int(state.range(0))));
    scrollPages(state, live.transcript()->verticalScrollBar(), [&live] { live.transcript()->flush(); });
    state.counters["rows_built"] = double(live.transcript()->builtCount());
}
BENCHMARK(BM_ScrollPage)
    ->Arg(50)
    ->Arg(500)
    ->ArgName("messages")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60);

} // namespace

BENCHMARK_MAIN();
