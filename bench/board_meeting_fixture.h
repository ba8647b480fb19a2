#pragma once

// What the meeting benchmarks share: the board meeting they show (four members taking turns
// round by round, each message a short markdown paragraph and a list), the live meeting view
// and the meeting detail set up over it, and pages of scrolling timed.
#include "groups/group_chat_widget.h"
#include "groups/meeting_detail_view.h"
#include "groups_state/board_meeting.h"
#include "groups_state/board_meeting_cubit.h"
#include "transcript/chat_lists.h"
#include "widget_bench.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QStringList>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <utility>
#include <vector>

namespace ks::bench {

inline BoardMessage said(int i) {
    static const QStringList members{QStringLiteral("ceo-agent"), QStringLiteral("cto-agent"),
                                     QStringLiteral("qa-lead"), QStringLiteral("product-manager")};
    BoardMessage m;
    m.role = members.at(i % members.size());
    m.roleLabel = m.role;
    m.round = 1 + i / int(members.size());
    m.content = QStringLiteral("Point %1: the **rollout** should wait for the migration. We keep the old "
                               "servers warm for a week and move the traffic in steps.\n\n- first the "
                               "staging fleet\n- then one region at a time")
                    .arg(i);
    m.timestamp = QDateTime::fromMSecsSinceEpoch(1741183389000LL + i * 30000LL);
    return m;
}

// A meeting under way that has said `count` messages.
inline BoardMeeting meetingOf(int count) {
    BoardMeeting meeting;
    meeting.meetingId = QStringLiteral("m-1");
    meeting.groupName = QStringLiteral("Launch board");
    meeting.topic = QStringLiteral("Is the next release ready?");
    meeting.status = QStringLiteral("running");
    meeting.startedAt = QDateTime::fromMSecsSinceEpoch(1741183389000LL);
    for (int i = 0; i < count; ++i)
        meeting.transcript << said(i);
    return meeting;
}

// The live meeting as the chat side panel shows it: the window's meeting holder with a meeting
// under way, and the view over it in the panel's column, shown and painted.
struct LiveMeeting {
    static constexpr QSize kPanel{480, 800};
    BoardMeetingCubit meetings;
    std::unique_ptr<GroupChatWidget> view;
    explicit LiveMeeting(const BoardMeeting& meeting) {
        meetings.emitState(BoardMeetingRunning{meeting});
        view = std::make_unique<GroupChatWidget>(
            meetings, [] {}, false);
        view->resize(kPanel);
        view->show();
        view->transcript()->flush();
        drain();
    }
    ChatLists* transcript() const { return view->transcript(); }
};

// The Groups tab's size.
inline constexpr QSize kTab{900, 760};

// A meeting opened in detail in the Groups tab, shown and painted.
inline std::unique_ptr<MeetingDetailView> openDetail(const BoardMeeting& meeting) {
    auto view = std::make_unique<MeetingDetailView>(meeting, false, std::function<void()>(), true);
    view->resize(kTab);
    view->show();
    drain();
    return view;
}

// Pages of scrolling up a scroll area from its end (back to its end once at the top), each
// timed from the scroll until what it posted is handled; the p95 of the pages. `pause` runs
// between the pages, untimed.
template <typename AfterScroll, typename Pause>
void scrollPages(benchmark::State& state, QScrollBar* bar, AfterScroll&& afterScroll, Pause&& pause) {
    std::vector<double> pages;
    std::vector<double> cpuPages;
    bar->setValue(bar->maximum());
    drain();
    for (auto _ : state) {
        int next = bar->value() - bar->pageStep();
        if (bar->value() <= bar->minimum())
            next = bar->maximum();
        double cpu = 0;
        const double ms = msOf(
            [&] {
                bar->setValue(next);
                afterScroll();
                QApplication::sendPostedEvents();
            },
            &cpu);
        pages.push_back(ms);
        cpuPages.push_back(cpu);
        state.SetIterationTime(ms / 1000.0);
        drain();
        pause();
    }
    state.counters["p95_ms"] = percentile(pages, 0.95);
    state.counters["cpu_p95_ms"] = percentile(cpuPages, 0.95);
}

// Pages scrolled one right after the other.
template <typename AfterScroll>
void scrollPages(benchmark::State& state, QScrollBar* bar, AfterScroll&& afterScroll) {
    scrollPages(state, bar, std::forward<AfterScroll>(afterScroll), [] {});
}

// The pause a reader makes before the next page: once the view is still, the transcript builds
// the rows a page away, one per turn of the event loop. Each turn's UI-thread time is kept: every
// one must fit in a frame.
struct ReadingPause {
    ChatLists* list;
    std::vector<double> turns;
    void operator()() {
        QElapsedTimer waited;
        waited.start();
        while (list->buildsAhead() && waited.elapsed() < 5000) {
            const double start = threadMs();
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
            turns.push_back(threadMs() - start);
        }
    }
    double longestTurn() const { return turns.empty() ? 0.0 : *std::max_element(turns.begin(), turns.end()); }
};

} // namespace ks::bench
