// The transcript under load: building a session of 100 and 1,000 messages (time and resident
// memory); scrolling 1,000 and 10,000 messages a page at a time; a 20,000-token reply streamed
// at 200 tokens per second, frame by frame (the worst frame, the total CPU time, and the cost
// per token early and late in the reply); the chat panel streaming a reply after 40 and
// after 10,000 earlier messages (CPU per token, worst frame, and how often the composer and
// the panel header rebuilt while the tokens came); and a reloaded reply of 2,000 code blocks or
// diagrams read from top to bottom (every turn of the event loop, page scrolls, memory) against
// the same text without its fences, in the docked panel and, for diagrams, in the pane beside
// the text of the floating layout's wide transcript; and the same replies streamed into the
// docked panel a piece a frame (the cost of a frame early and late, every turn while it streams
// and while it is scrolled, the memory it takes and gives back, the diagram host's too).
#include "api/backend_session.h"
#include "auth/id_token_source.h"
#include "chat/chat_input_field.h"
#include "chat/chat_surface_panel.h"
#include "chat/chat_transcript_source.h"
#include "chat/chat_widget.h"
#include "chat_state/chat_cubit.h"
#include "chat_state/chat_cubit_test_access.h"
#include "main/chat_machine_services.h"
#include "perf_control.h"
#include "shared/cubit.h"
#include "shared/json.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "thread_time.h"
#include "transcript/chat_lists.h"
#include "transcript/llm_response_widget.h"
#include "transcript/message_row.h"
#include "transcript/reply_diagram_split.h"
#include "ui/lazy_column.h"
#include "widgets/markdown_body.h"
#include "widgets/mermaid_renderer.h"
#include "widgets/reply_diagrams.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <functional>
#include <malloc.h>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

using namespace ks;
using bench::threadCpuNs;

namespace {
QApplication* app() {
    static int argc = 1;
    static char name[] = "bench_transcript";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        auto* made = new QApplication(argc, argv);
        // As the app does before its window shows: its palette, font and style sheet (the
        // transcript's scroll bar, for one, is the style sheet's, not the toolkit style's).
        AppliedTheme::instance().apply(AppTheme::light(1000));
        return made;
    }();
    return instance;
}

long heapKb() {
    return long(mallinfo2().uordblks / 1024);
}

long residentKb() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLong() * 4 : 0;
}

double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// CPU time of the UI thread alone (the raster engine's helper threads not counted).
double threadCpuSeconds() {
    return double(threadCpuNs()) / 1e9;
}

// CPU per token early and late in a reply, each the median of five windows. The early and the
// late tokens are streamed at the same time, frame for frame, into two replies (one fresh, one
// already long), so that a change in the load of a shared machine weighs on both alike.
struct EarlyLate {
    explicit EarlyLate(int span) : m_window(std::max(1, span / 5)) {}

    // The CPU of a frame that ended with `sent` tokens of the span.
    void addEarly(int sent, double cpu) { m_early[index(sent)] += cpu; }
    void addLate(int sent, double cpu) { m_late[index(sent)] += cpu; }
    double earlyUs() const { return median(m_early) * 1e6 / m_window; }
    double lateUs() const { return median(m_late) * 1e6 / m_window; }
    double ratio() const { return lateUs() / std::max(earlyUs(), 1e-9); }
    // The plain sums over the span, bursts included.
    double sumRatio() const { return sum(m_late) / std::max(sum(m_early), 1e-12); }
    // The figures as counters; `span` names the window ("1k", "2k").
    void report(benchmark::State& state, const std::string& span) const {
        state.counters["us_per_token_first_" + span] = earlyUs();
        state.counters["us_per_token_last_" + span] = lateUs();
        state.counters["last_over_first"] = ratio();
        state.counters["sum_last_over_first"] = sumRatio();
    }

private:
    size_t index(int sent) const { return size_t(std::clamp((sent - 1) / m_window, 0, 4)); }
    static double median(std::array<double, 5> v) {
        std::sort(v.begin(), v.end());
        return v[2];
    }
    static double sum(const std::array<double, 5>& v) { return std::accumulate(v.begin(), v.end(), 0.0); }

    int m_window;
    std::array<double, 5> m_early{};
    std::array<double, 5> m_late{};
};

// Feeds a stream frame by frame at 200 tokens per second, a frame every 1/60 s taking the tokens
// that arrived in it; `token(i)` sends token i, `settle()` ends the frame.
template <typename Token, typename Settle> struct FrameFeed {
    Token token;
    Settle settle;
    int sent = 0;
    double carried = 0;
    double worstFrameMs = 0;
    double tokensPerSecond = 200.0;
    // Counts the UI thread alone, not the workers (highlighting, raster jobs) beside it.
    bool uiThreadOnly = false;

    double cpuNow() const { return uiThreadOnly ? threadCpuSeconds() : cpuSeconds(); }
    // Streams one frame; its CPU seconds.
    double frame(int limit) {
        carried += tokensPerSecond / 60.0;
        const int now = std::min(limit - sent, int(carried));
        carried -= now;
        const double c0 = cpuNow();
        QElapsedTimer wall;
        wall.start();
        for (int t = 0; t < now; ++t, ++sent)
            token(sent);
        settle();
        // CPU time: on a shared machine the wall time of a frame includes waiting for a core.
        worstFrameMs = std::max(worstFrameMs, double(wall.nsecsElapsed()) / 1e6);
        return cpuNow() - c0;
    }
};
template <typename Token, typename Settle> FrameFeed<Token, Settle> feed(Token token, Settle settle) {
    return {std::move(token), std::move(settle)};
}

// Streams `late` to `tokens - span` tokens, then `early` and `late` by turns, a frame each, over
// their next `span` tokens.
template <typename Early, typename Late>
EarlyLate earlyAndLate(Early& early, Late& late, int tokens, int span) {
    while (late.sent < tokens - span)
        late.frame(tokens - span);
    const int lateStart = late.sent;
    EarlyLate cost(span);
    while (early.sent < span || late.sent < tokens) {
        if (early.sent < span) {
            const double cpu = early.frame(span);
            cost.addEarly(early.sent, cpu);
        }
        if (late.sent < tokens) {
            const double cpu = late.frame(tokens);
            cost.addLate(late.sent - lateStart, cpu);
        }
    }
    return cost;
}

// Mixed messages: short questions, long answers with paragraphs and code blocks.
std::shared_ptr<ChatRepository> session(int count) {
    auto repo = std::make_shared<ChatRepository>();
    std::mt19937 rng(7);
    for (int i = 0; i < count; ++i) {
        Message m;
        m.id = QString::number(i);
        m.senderId = i % 2 ? QStringLiteral("agent") : QStringLiteral("user");
        if (i % 2 == 0) {
            m.content = QStringLiteral("How do I make step %1 of the build faster? ")
                            .arg(i)
                            .repeated(1 + int(rng() % 3));
        } else {
            QString text;
            const int paragraphs = 1 + int(rng() % 6);
            for (int p = 0; p < paragraphs; ++p)
                text += QStringLiteral("The answer has a paragraph of reasoning about caches and layouts. ")
                            .repeated(2 + int(rng() % 5)) +
                        QStringLiteral("\n\n");
            if (i % 3 == 1)
                text += QStringLiteral("```cpp\nint main() {\n    return build(cache, %1);\n}\n```\n").arg(i);
            m.content = text;
        }
        m.messageType = i % 2 ? QStringLiteral("agent") : QStringLiteral("user");
        repo->messages.insert(m.id, m);
    }
    return repo;
}

struct Screen {
    explicit Screen(std::shared_ptr<ChatRepository> repo)
        : chat(std::move(repo), {backend, chatMachineServices(), idTokenSourceOf(nullptr), {}}) {
        host.resize(900, 800);
        lists = new ChatLists(new ChatTranscriptSource(&chat, QStringLiteral("user"), &host), false, &host);
        lists->resize(900, 800);
        host.show();
        lists->flush();
        QApplication::processEvents();
        // The docked transcript starts at the last question; the whole session is listed.
        if (MessageRow* toggle = lists->rowWidget(QStringLiteral("__previous")))
            toggle->findChild<QPushButton*>()->click();
        QApplication::processEvents();
    }
    BackendSession backend; // nobody signed in: the replies come through the holder
    QWidget host;
    ChatCubit chat;
    ChatLists* lists;
};

void BM_TranscriptBuild(benchmark::State& state) {
    app();
    const int count = int(state.range(0));
    long rssDelta = 0;
    long heapDelta = 0;
    long rssTotal = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QApplication::processEvents();
        const long before = residentKb();
        const long heapBefore = heapKb();
        auto repo = session(count);
        state.ResumeTiming();
        auto screen = std::make_unique<Screen>(repo);
        state.PauseTiming();
        rssDelta = residentKb() - before;
        heapDelta = heapKb() - heapBefore;
        rssTotal = residentKb();
        state.counters["rows_laid_out"] = screen->lists->realizedCount();
        state.counters["rows"] = screen->lists->rowKeys().size();
        screen.reset();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["rss_delta_kb"] = double(rssDelta);
    state.counters["rss_total_kb"] = double(rssTotal);
    state.counters["heap_kb"] = double(heapDelta);
    state.counters["heap_kb_per_msg"] = double(heapDelta) / count;
}
BENCHMARK(BM_TranscriptBuild)->Arg(1000)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(5);

// Times page scrolls: wall and CPU time of moving the bar and handling what that posts.
struct PageTimes {
    double worstMs = 0;
    double totalMs = 0;
    double totalCpuMs = 0;
    int pages = 0;
    std::vector<double> wallMs;
    std::vector<double> cpuMs;

    void scrollTo(QScrollBar* bar, int value) {
        QElapsedTimer page;
        page.start();
        const double cpuBefore = cpuSeconds();
        const double uiBefore = threadCpuSeconds();
        bar->setValue(value);
        QApplication::processEvents();
        // An event loop deletes what the page discarded when control returns to it; a bare
        // processEvents() outside any loop never does, so the discarded rows would pile up
        // among the viewport's children and slow every later page.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const double cpuMsPage = (cpuSeconds() - cpuBefore) * 1000.0;
        totalCpuMs += cpuMsPage;
        const double ms = double(page.nsecsElapsed()) / 1e6;
        worstMs = std::max(worstMs, ms);
        totalMs += ms;
        wallMs.push_back(ms);
        cpuMs.push_back((threadCpuSeconds() - uiBefore) * 1000.0);
        ++pages;
        if (log) {
            const int built = lists ? lists->builtCount() : 0;
            std::fprintf(stderr, "page %d at %d: %.2f ms wall, %.2f ms ui cpu, %d rows built\n", pages, value,
                         ms, cpuMs.back(), built - builtBefore);
            builtBefore = built;
        }
    }
    // KS_BENCH_PAGE_LOG=1: every page's times on stderr, to find what makes the worst ones.
    const bool log = qEnvironmentVariableIsSet("KS_BENCH_PAGE_LOG");
    ChatLists* lists = nullptr;
    int builtBefore = 0;

    static double percentile(std::vector<double> v, double share) {
        if (v.empty())
            return 0;
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, size_t(share * double(v.size() - 1) + 0.5))];
    }
    static double shareOver(const std::vector<double>& v, double ms) {
        return v.empty() ? 0
                         : double(std::count_if(v.begin(), v.end(), [ms](double x) { return x > ms; })) /
                               double(v.size());
    }

    void report(benchmark::State& state) const {
        state.counters["page_ms_mean"] = totalMs / std::max(1, pages);
        // On a shared machine the wall time of a page includes waiting for a core.
        state.counters["page_cpu_ms_mean"] = totalCpuMs / std::max(1, pages);
        state.counters["page_ms_worst"] = worstMs;
        // Against one 16 ms frame: the 95th percentile and the share of pages over it.
        state.counters["page_ms_p50"] = percentile(wallMs, 0.5);
        state.counters["page_ms_p95"] = percentile(wallMs, 0.95);
        // The UI thread's own CPU time, which the load of a shared machine inflates less.
        state.counters["page_ui_cpu_ms_p95"] = percentile(cpuMs, 0.95);
        state.counters["pages_over_16ms"] = shareOver(wallMs, 16.0);
        state.counters["pages_ui_cpu_over_16ms"] = shareOver(cpuMs, 16.0);
        state.counters["pages"] = pages;
    }
};

// Scrolling the session from top to bottom a page (800 px) at a time: the mean and the worst
// page against one 16 ms frame.
void BM_TranscriptScroll(benchmark::State& state) {
    app();
    Screen screen(session(int(state.range(0))));
    QScrollBar* bar = screen.lists->verticalScrollBar();
    state.counters["content_px"] = screen.lists->contentHeight();
    PageTimes times;
    times.lists = screen.lists;
    times.builtBefore = screen.lists->builtCount();
    for (auto _ : state) {
        for (int v = 0; v <= bar->maximum(); v += 800)
            times.scrollTo(bar, v);
        bar->setValue(0);
        QApplication::processEvents();
    }
    times.report(state);
    state.counters["realized_rows"] = screen.lists->realizedCount();
    // Row widgets built over the whole scroll, and those still alive at its end.
    state.counters["rows_built"] = screen.lists->builtCount();
    state.counters["viewport_children"] = double(screen.lists->viewport()->children().size());
}
BENCHMARK(BM_TranscriptScroll)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

// A page scroll as a reader makes it: the view stays still between pages (it builds the rows
// ahead then), and only the scroll itself is timed. The first 300 pages of the session.
void BM_TranscriptScrollSettled(benchmark::State& state) {
    app();
    Screen screen(session(int(state.range(0))));
    QScrollBar* bar = screen.lists->verticalScrollBar();
    auto settle = [&screen] {
        QElapsedTimer waited;
        waited.start();
        QApplication::processEvents();
        while (screen.lists->buildsAhead() && waited.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    PageTimes times;
    for (auto _ : state) {
        bar->setValue(0);
        settle();
        for (int v = 800; v <= bar->maximum() && times.pages < 300; v += 800) {
            times.scrollTo(bar, v);
            settle();
        }
    }
    times.report(state);
    state.counters["pages"] = times.pages;
    state.counters["pooled_rows"] = screen.lists->pooledCount();
}
BENCHMARK(BM_TranscriptScrollSettled)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The docked chat panel (header, transcript, composer) over a session of `history` earlier
// messages, all listed, while a reply streams through the chat holder: 3,000 tokens, a frame
// every 1/60 s taking the tokens that arrived in it at 200 per second.
struct PanelScreen {
    // The docked panel, or (`floating`) the wide transcript of the floating layout in a window of
    // 1280 by 800, where a finished reply's diagrams stand in a pane beside its text.
    explicit PanelScreen(std::shared_ptr<ChatRepository> repo, bool floating = false)
        : chat(new ChatCubit(std::move(repo),
                             {backend, chatMachineServices(), idTokenSourceOf(nullptr), {}})) {
        host.resize(floating ? QSize(1280, 800) : QSize(900, 900));
        chat->setParent(&host);
        ChatPanelDeps deps;
        deps.chat = chat;
        auto* layout = new QVBoxLayout(&host);
        panel = new ChatSurfacePanel(deps, true, floating, &host);
        layout->addWidget(panel);
        host.show();
        QApplication::processEvents();
        lists = panel->chatWindow()->transcript();
        if (MessageRow* toggle = lists->rowWidget(QStringLiteral("__previous")))
            toggle->findChild<QPushButton*>()->click();
        lists->flush();
        QApplication::processEvents();
    }
    BackendSession backend; // nobody signed in: the replies come through the holder
    QWidget host;
    ChatCubit* chat;
    ChatSurfacePanel* panel;
    ChatLists* lists;
};

void BM_StreamAfterHistory(benchmark::State& state) {
    app();
    // The first reply of the process pays for fonts and glyph caches: that goes before either
    // figure is taken.
    static const bool warmed = [] {
        PanelScreen screen(session(40));
        ChatCubitTestAccess::beginReply(*screen.chat, QStringLiteral("Warm up."));
        for (int t = 0; t < 300; ++t) {
            ChatCubitTestAccess::streamText(*screen.chat, t % 40 == 39 ? QStringLiteral(" word.\n\n")
                                                                       : QStringLiteral(" word"));
            if (t % 3 == 2) {
                screen.lists->flush();
                QApplication::processEvents();
            }
        }
        ChatCubitTestAccess::endReply(*screen.chat);
        delete screen.chat;
        return true;
    }();
    Q_UNUSED(warmed);
    const int history = int(state.range(0));
    constexpr int kTokens = 3000;
    constexpr double kPerFrame = 200.0 / 60.0;
    static const char* const words[] = {" the", " layout", " of",     " each", " frame",   " stays", " small",
                                        ",",    " so",     " tokens", " keep", " flowing", "."};
    for (auto _ : state) {
        PanelScreen screen(session(history));
        ChatCubitTestAccess::beginReply(*screen.chat, QStringLiteral("Write a long answer."));
        screen.lists->flush();
        QApplication::processEvents();
        const int composerBefore = screen.panel->chatWindow()->composer()->refreshCount();
        const int headerBefore = screen.panel->headerRebuilds();
        const int rebuildsBefore = screen.lists->fullRebuilds();

        double worstFrameMs = 0;
        double holderNs = 0;
        const double cpuStart = cpuSeconds();
        double carried = 0;
        int sent = 0;
        while (sent < kTokens) {
            carried += kPerFrame;
            const int now = std::min(kTokens - sent, int(carried));
            carried -= now;
            QElapsedTimer frame;
            frame.start();
            for (int t = 0; t < now; ++t, ++sent) {
                QString chunk = QString::fromLatin1(words[sent % 13]);
                if (sent % 40 == 39)
                    chunk += QStringLiteral("\n\n");
                QElapsedTimer one;
                one.start();
                ChatCubitTestAccess::streamText(*screen.chat, chunk);
                holderNs += double(one.nsecsElapsed());
            }
            screen.lists->flush();
            QApplication::processEvents();
            worstFrameMs = std::max(worstFrameMs, double(frame.nsecsElapsed()) / 1e6);
        }
        const double cpu = cpuSeconds() - cpuStart;
        state.counters["cpu_us_per_token"] = cpu * 1e6 / kTokens;
        state.counters["holder_us_per_token"] = holderNs / 1000.0 / kTokens;
        state.counters["worst_frame_ms"] = worstFrameMs;
        state.counters["composer_rebuilds_per_token"] =
            double(screen.panel->chatWindow()->composer()->refreshCount() - composerBefore) / kTokens;
        state.counters["header_rebuilds_per_token"] =
            double(screen.panel->headerRebuilds() - headerBefore) / kTokens;
        state.counters["transcript_full_rebuilds"] = screen.lists->fullRebuilds() - rebuildsBefore;
        ChatCubitTestAccess::endReply(*screen.chat);
        delete screen.chat;
    }
}
BENCHMARK(BM_StreamAfterHistory)->Arg(40)->Arg(10000)->Unit(benchmark::kSecond)->Iterations(1);

// A long thinking block streamed through the chat holder into the docked panel: 20,000 tokens at
// 200 per second, a frame every 1/60 s; the CPU per token over the first and the last 1,000
// tokens (the block must not cost more as it grows).
void BM_StreamThinking(benchmark::State& state) {
    app();
    static const int kTokens = qEnvironmentVariableIntValue("KS_BENCH_TOKENS") > 0
                                   ? qEnvironmentVariableIntValue("KS_BENCH_TOKENS")
                                   : 20000;
    static const char* const words[] = {" weigh", " the",  " cache", " against", " the",  " layout",
                                        ",",      " then", " check", " each",    " step", "."};
    for (auto _ : state) {
        PanelScreen longBlock(session(40));
        PanelScreen freshBlock(session(40));
        auto thinking = [](PanelScreen& screen) {
            ChatCubitTestAccess::beginReply(*screen.chat, QStringLiteral("Think it through."));
            screen.lists->flush();
            QApplication::processEvents();
            return feed(
                [&screen](int i) {
                    ChatCubitTestAccess::streamThinking(*screen.chat, QString::fromLatin1(words[i % 12]));
                },
                [&screen] {
                    screen.lists->flush();
                    QApplication::processEvents();
                });
        };
        auto late = thinking(longBlock);
        auto early = thinking(freshBlock);
        const EarlyLate cost = earlyAndLate(early, late, kTokens, 1000);
        cost.report(state, "1k");
        state.counters["worst_frame_ms"] = late.worstFrameMs;
        for (PanelScreen* screen : {&longBlock, &freshBlock}) {
            ChatCubitTestAccess::endReply(*screen->chat);
            delete screen->chat;
        }
    }
}
BENCHMARK(BM_StreamThinking)->Unit(benchmark::kSecond)->Iterations(1);

// A reply of 20,000 tokens streamed through the chat holder into the docked panel at 200 per
// second, a frame every 1/60 s taking the tokens that arrived in it: the CPU per token over the
// first and the last 2,000 tokens.
void BM_StreamLongReply(benchmark::State& state) {
    app();
    static const int kTokens = qEnvironmentVariableIntValue("KS_BENCH_TOKENS") > 0
                                   ? qEnvironmentVariableIntValue("KS_BENCH_TOKENS")
                                   : 20000;
    static const char* const words[] = {" the", " layout", " of",     " each", " frame",   " stays", " small",
                                        ",",    " so",     " tokens", " keep", " flowing", "."};
    for (auto _ : state) {
        PanelScreen longReply(session(40));
        PanelScreen freshReply(session(40));
        // Through the chat holder, as the stream reader hands it the text.
        auto replying = [](PanelScreen& screen) {
            ChatCubitTestAccess::beginReply(*screen.chat, QStringLiteral("Write a very long answer."));
            screen.lists->flush();
            QApplication::processEvents();
            return feed(
                [&screen](int i) {
                    QString chunk = QString::fromLatin1(words[i % 13]);
                    if (i % 40 == 39)
                        chunk += QStringLiteral("\n\n");
                    ChatCubitTestAccess::streamText(*screen.chat, chunk);
                },
                [&screen] {
                    screen.lists->flush();
                    // Frames here come faster than 1/60 s apart, and the reply view draws at
                    // most once in that time: it draws each frame's text now, as it would in
                    // real time (else how much it skipped would hang on the machine's speed).
                    const QStringList keys = screen.lists->rowKeys();
                    if (MessageRow* row = keys.isEmpty() ? nullptr : screen.lists->rowWidget(keys.last()))
                        if (LLMResponseWidget* view = row->responseView())
                            view->flushPending();
                    QApplication::processEvents();
                });
        };
        auto late = replying(longReply);
        auto early = replying(freshReply);
        const EarlyLate cost = earlyAndLate(early, late, kTokens, 2000);
        state.counters["worst_frame_ms"] = late.worstFrameMs;
        cost.report(state, "2k");
        for (PanelScreen* screen : {&longReply, &freshReply}) {
            ChatCubitTestAccess::endReply(*screen->chat);
            delete screen->chat;
        }
    }
}
BENCHMARK(BM_StreamLongReply)->Unit(benchmark::kSecond)->Iterations(1);
// ---- a reply streamed into the docked panel against the same reply shown at once ------------

// What a reply holds: prose in paragraphs, one paragraph of thousands of words, many code
// blocks, or reasoning followed by an answer.
enum class ReplyShape { Paragraphs, LongParagraph, CodeBlocks, Reasoning };

const char* shapeName(ReplyShape shape) {
    switch (shape) {
    case ReplyShape::Paragraphs:
        return "paragraphs";
    case ReplyShape::LongParagraph:
        return "one long paragraph";
    case ReplyShape::CodeBlocks:
        return "many code blocks";
    case ReplyShape::Reasoning:
        return "reasoning";
    }
    return "";
}

// Cuts a text as a model's tokenizer would, roughly: a word with the space before it, a run of
// punctuation, a run of line breaks.
QStringList tokensOf(const QString& text) {
    QStringList out;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype start = i;
        if (text[i] == QLatin1Char('\n')) {
            while (i < text.size() && text[i] == QLatin1Char('\n'))
                ++i;
        } else {
            while (i < text.size() && text[i] == QLatin1Char(' '))
                ++i;
            if (i < text.size() && text[i].isLetterOrNumber()) {
                while (i < text.size() && text[i].isLetterOrNumber())
                    ++i;
            } else {
                while (i < text.size() && !text[i].isLetterOrNumber() && !text[i].isSpace())
                    ++i;
            }
            if (i == start)
                ++i;
        }
        out.append(text.mid(start, i - start));
    }
    return out;
}

// Sentences of an assistant's prose: commas, a parenthesis, a colon, bold words and code spans.
QString sentence(std::mt19937& rng) {
    static const QStringList words = {
        "the",   "cache", "layout",  "keeps", "each",    "frame", "small", "while", "tokens",    "arrive",
        "so",    "we",    "measure", "what",  "changes", "when",  "reply", "grows", "paragraph", "view",
        "build", "step",  "faster",  "than",  "before",  "it",    "reads", "only",  "new",       "text"};
    QString out;
    const int n = 8 + int(rng() % 14);
    for (int w = 0; w < n; ++w) {
        QString word = words[int(rng() % words.size())];
        if (w == 0)
            word[0] = word[0].toUpper();
        const int mark = int(rng() % 40);
        if (mark == 0)
            word = QStringLiteral("**") + word + QStringLiteral("**");
        else if (mark == 1)
            word = QLatin1Char('`') + word + QStringLiteral("()`");
        else if (mark == 2)
            word = QLatin1Char('(') + word + QLatin1Char(')');
        if (w > 0)
            out += QLatin1Char(' ');
        out += word;
        if (w + 1 < n && mark == 3)
            out += QLatin1Char(',');
        else if (w + 1 < n && mark == 4)
            out += QLatin1Char(':');
    }
    return out + QLatin1Char('.');
}

QString prose(std::mt19937& rng, int tokens, bool paragraphs) {
    QString text;
    int sentences = 0;
    while (tokensOf(text).size() < tokens) {
        if (!text.isEmpty())
            text += paragraphs && sentences % 5 == 0 ? QStringLiteral("\n\n") : QStringLiteral(" ");
        text += sentence(rng);
        ++sentences;
    }
    return text;
}

QString codeBlocks(std::mt19937& rng, int tokens) {
    static const QStringList langs = {"cpp", "python", "javascript", "rust"};
    QString text;
    int block = 0;
    while (tokensOf(text).size() < tokens) {
        text += sentence(rng) + QStringLiteral("\n\n```") + langs[block % langs.size()] + QLatin1Char('\n');
        const int lines = 6 + int(rng() % 10);
        for (int l = 0; l < lines; ++l)
            text +=
                QStringLiteral("    auto value%1 = compute(cache[%1], \"step\", %2);\n").arg(l).arg(block);
        text += QStringLiteral("```\n\n");
        ++block;
    }
    return text;
}

// A reply of about `tokens` tokens: its reasoning (empty but for the reasoning shape) and its
// text, each as the tokens they stream in.
struct ReplyTokens {
    QStringList thinking;
    QStringList text;
    QString thinkingText() const { return thinking.join(QString()); }
    QString answer() const { return text.join(QString()); }
    int size() const { return int(thinking.size() + text.size()); }
};

ReplyTokens replyOf(ReplyShape shape, int tokens) {
    std::mt19937 rng(11);
    ReplyTokens out;
    switch (shape) {
    case ReplyShape::Paragraphs:
        out.text = tokensOf(prose(rng, tokens, true));
        break;
    case ReplyShape::LongParagraph:
        out.text = tokensOf(prose(rng, tokens, false));
        break;
    case ReplyShape::CodeBlocks:
        out.text = tokensOf(codeBlocks(rng, tokens));
        break;
    case ReplyShape::Reasoning: {
        QString thinking;
        while (tokensOf(thinking).size() < tokens / 2)
            thinking += sentence(rng).remove(QLatin1Char('*')).remove(QLatin1Char('`')) + QLatin1Char(' ');
        out.thinking = tokensOf(thinking);
        out.text = tokensOf(prose(rng, tokens / 2, true));
        break;
    }
    }
    return out;
}

LLMResponseWidget* replyView(const PanelScreen& screen) {
    const QStringList keys = screen.lists->rowKeys();
    MessageRow* row = keys.isEmpty() ? nullptr : screen.lists->rowWidget(keys.last());
    return row ? row->responseView() : nullptr;
}

// One frame of the panel as the event loop runs it: the transcript takes the data, the reply
// view draws what arrived (frames here come faster than 1/60 s apart, and the view draws at
// most once in that time: it draws now, as it would in real time), then the window paints.
void panelFrame(PanelScreen& screen) {
    screen.lists->flush();
    if (LLMResponseWidget* view = replyView(screen))
        view->flushPending();
    QApplication::processEvents();
}

// Streams a reply into the panel's last row, a frame at a time: its reasoning, then its text.
auto replyFeed(PanelScreen& screen, const ReplyTokens& reply) {
    const int thinking = int(reply.thinking.size());
    return feed(
        [&screen, &reply, thinking](int i) {
            if (i < thinking)
                ChatCubitTestAccess::streamThinking(*screen.chat, reply.thinking[i]);
            else
                ChatCubitTestAccess::streamText(*screen.chat, reply.text[i - thinking]);
        },
        [&screen] { panelFrame(screen); });
}

// The UI thread's CPU seconds to show the finished reply at once in the panel's last row.
double oneShot(const ReplyTokens& reply) {
    PanelScreen screen(session(40));
    ChatCubitTestAccess::beginReply(*screen.chat, QStringLiteral("Answer at length."));
    panelFrame(screen);
    const QString thinking = reply.thinkingText();
    const QString answer = reply.answer();
    const double c0 = threadCpuSeconds();
    if (!thinking.isEmpty())
        ChatCubitTestAccess::streamThinking(*screen.chat, thinking);
    ChatCubitTestAccess::streamText(*screen.chat, answer);
    ChatCubitTestAccess::endReply(*screen.chat);
    panelFrame(screen);
    const double cpu = threadCpuSeconds() - c0;
    delete screen.chat;
    return cpu;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A reply of 3,000 tokens streamed through the chat holder into the docked panel's last row at
// range(1) tokens per second, a frame every 1/60 s: the UI thread's CPU over the whole stream
// against the same finished reply shown at once in a row of the same panel. The one-shot is
// taken nine times spread over the stream (the median counts), so a change in the load of a
// shared machine weighs on both alike.
void BM_StreamedOverOneShot(benchmark::State& state) {
    app();
    const auto shape = ReplyShape(state.range(0));
    const double rate = double(state.range(1));
    static const int kTokens = qEnvironmentVariableIntValue("KS_BENCH_TOKENS") > 0
                                   ? qEnvironmentVariableIntValue("KS_BENCH_TOKENS")
                                   : 3000;
    const ReplyTokens reply = replyOf(shape, kTokens);
    state.SetLabel(shapeName(shape));
    // Fonts, glyph caches and the highlighting of the code go before either figure.
    oneShot(reply);
    for (auto _ : state) {
        PanelScreen screen(session(40));
        ChatCubitTestAccess::beginReply(*screen.chat, QStringLiteral("Answer at length."));
        panelFrame(screen);
        const int total = reply.size();
        auto streaming = replyFeed(screen, reply);
        streaming.tokensPerSecond = rate;
        std::vector<double> once;
        double streamed = 0;
        int frames = 0;
        const int every = std::max(1, int(total / (rate / 60.0)) / 9);
        streaming.uiThreadOnly = true;
        while (streaming.sent < total) {
            streamed += streaming.frame(total);
            if (++frames % every == 0 && once.size() < 9)
                once.push_back(oneShot(reply));
        }
        while (once.size() < 9)
            once.push_back(oneShot(reply));
        const double single = median(once);
        state.counters["tokens"] = total;
        state.counters["streamed_ms"] = streamed * 1e3;
        state.counters["oneshot_ms"] = single * 1e3;
        state.counters["oneshot_ms_min"] = *std::min_element(once.begin(), once.end()) * 1e3;
        state.counters["oneshot_ms_max"] = *std::max_element(once.begin(), once.end()) * 1e3;
        state.counters["streamed_over_oneshot"] = streamed / std::max(single, 1e-9);
        state.counters["worst_frame_ms"] = streaming.worstFrameMs;
        ChatCubitTestAccess::endReply(*screen.chat);
        delete screen.chat;
    }
}
BENCHMARK(BM_StreamedOverOneShot)
    ->ArgsProduct({{int(ReplyShape::Paragraphs), int(ReplyShape::LongParagraph), int(ReplyShape::CodeBlocks),
                    int(ReplyShape::Reasoning)},
                   {200, 750}})
    ->ArgNames({"shape", "tokens_per_s"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The least a streamed frame can cost in the panel: the reply is all there, and each frame
// only has one line's strip at the reply's end drawn again (what a frame that adds a few words
// must at least draw), or nothing. The frames are as many as the stream at range(1) tokens per
// second takes, against the same reply shown at once: how far under the stream's own figure any
// way of drawing each frame can go.
void BM_FrameFloorOverOneShot(benchmark::State& state) {
    app();
    const ReplyTokens reply = replyOf(ReplyShape(state.range(0)), 3000);
    state.SetLabel(shapeName(ReplyShape(state.range(0))));
    oneShot(reply);
    for (auto _ : state) {
        PanelScreen screen(session(40));
        ChatCubitTestAccess::beginReply(*screen.chat, QStringLiteral("Answer at length."));
        panelFrame(screen);
        auto streaming = feed([&](int i) { ChatCubitTestAccess::streamText(*screen.chat, reply.text[i]); },
                              [&screen] { panelFrame(screen); });
        streaming.tokensPerSecond = 750;
        while (streaming.sent < int(reply.text.size()))
            streaming.frame(int(reply.text.size()));
        const int frames = int(double(reply.size()) / (double(state.range(1)) / 60.0));
        LLMResponseWidget* view = replyView(screen);
        auto frameCost = [&](bool strip) {
            const double c0 = threadCpuSeconds();
            for (int f = 0; f < frames; ++f) {
                if (strip && view)
                    view->update(QRect(0, view->height() - 40, view->width(), 22));
                panelFrame(screen);
            }
            return threadCpuSeconds() - c0;
        };
        const double idle = frameCost(false);
        const double strip = frameCost(true);
        std::vector<double> once;
        for (int i = 0; i < 5; ++i)
            once.push_back(oneShot(reply));
        const double single = median(once);
        state.counters["frames"] = frames;
        state.counters["oneshot_ms"] = single * 1e3;
        state.counters["idle_frames_over_oneshot"] = idle / std::max(single, 1e-9);
        state.counters["strip_frames_over_oneshot"] = strip / std::max(single, 1e-9);
        state.counters["strip_us_per_frame"] = strip * 1e6 / frames;
        ChatCubitTestAccess::endReply(*screen.chat);
        delete screen.chat;
    }
}
BENCHMARK(BM_FrameFloorOverOneShot)
    ->ArgsProduct({{int(ReplyShape::Paragraphs), int(ReplyShape::LongParagraph)}, {200, 750}})
    ->ArgNames({"shape", "tokens_per_s"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// What the toolkit's own text view costs for the same: the reply's text (its markdown as plain
// text) streamed into a bare read-only text view the size of the panel that follows its end,
// against the same text set at once. No transcript, no markdown, no rows: the lower bound of a
// stream drawn on every frame through the toolkit's text layout.
void BM_BareTextViewStreamedOverOneShot(benchmark::State& state) {
    app();
    const ReplyTokens reply = replyOf(ReplyShape(state.range(0)), 3000);
    state.SetLabel(shapeName(ReplyShape(state.range(0))));
    auto shown = [] {
        auto view = std::make_unique<QTextEdit>();
        view->setReadOnly(true);
        view->resize(900, 900);
        view->show();
        QApplication::processEvents();
        return view;
    };
    auto follow = [](QTextEdit& view) {
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
        QApplication::processEvents();
    };
    auto oneShot = [&] {
        const std::unique_ptr<QTextEdit> view = shown();
        const QString text = reply.thinkingText() + reply.answer();
        const double c0 = threadCpuSeconds();
        view->setPlainText(text);
        follow(*view);
        return threadCpuSeconds() - c0;
    };
    oneShot();
    for (auto _ : state) {
        std::vector<double> once;
        for (int i = 0; i < 5; ++i)
            once.push_back(oneShot());
        const std::unique_ptr<QTextEdit> view = shown();
        QTextCursor end(view->document());
        const QStringList tokens = reply.thinking + reply.text;
        auto streaming = feed(
            [&](int i) {
                end.movePosition(QTextCursor::End);
                end.insertText(tokens[i]);
            },
            [&] { follow(*view); });
        streaming.tokensPerSecond = double(state.range(1));
        streaming.uiThreadOnly = true;
        double streamed = 0;
        while (streaming.sent < tokens.size())
            streamed += streaming.frame(int(tokens.size()));
        state.counters["streamed_ms"] = streamed * 1e3;
        state.counters["oneshot_ms"] = median(once) * 1e3;
        state.counters["streamed_over_oneshot"] = streamed / std::max(median(once), 1e-9);
    }
}
// One long paragraph at 750 tokens/s would add twenty seconds and tell nothing new: the view
// lays the whole paragraph out again on every insert.
BENCHMARK(BM_BareTextViewStreamedOverOneShot)
    ->Args({int(ReplyShape::Paragraphs), 200})
    ->Args({int(ReplyShape::Paragraphs), 750})
    ->Args({int(ReplyShape::LongParagraph), 200})
    ->ArgNames({"shape", "tokens_per_s"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The share of each 1/60 s frame a reply streaming at range(1) tokens per second takes of the UI
// thread, and its 99th-percentile frame, beside the toolkit's plain text view fed the same tokens
// at its end (following its end, as the transcript follows a streaming reply) in the same run. A
// frame's CPU is all the event loop runs for it: the tokens taken in, rendered, laid out, painted.
struct FrameShare {
    double share = 0;
    double p99Ms = 0;
    double worstMs = 0;
};

FrameShare shareOf(std::vector<double> frames) {
    FrameShare s;
    if (frames.empty())
        return s;
    s.share = std::accumulate(frames.begin(), frames.end(), 0.0) / (double(frames.size()) / 60.0);
    std::sort(frames.begin(), frames.end());
    s.p99Ms = frames[std::min(frames.size() - 1, frames.size() * 99 / 100)] * 1e3;
    s.worstMs = frames.back() * 1e3;
    return s;
}

void BM_StreamBusyShare(benchmark::State& state) {
    app();
    const auto shape = ReplyShape(state.range(0));
    const double rate = double(state.range(1));
    static const int kTokens = qEnvironmentVariableIntValue("KS_BENCH_TOKENS") > 0
                                   ? qEnvironmentVariableIntValue("KS_BENCH_TOKENS")
                                   : 3000;
    const ReplyTokens reply = replyOf(shape, kTokens);
    state.SetLabel(shapeName(shape));
    oneShot(reply);
    for (auto _ : state) {
        std::vector<double> plainFrames;
        {
            QPlainTextEdit view;
            view.setReadOnly(true);
            view.resize(900, 900);
            view.show();
            QApplication::processEvents();
            QTextCursor end(view.document());
            const QStringList tokens = reply.thinking + reply.text;
            auto streaming = feed(
                [&](int i) {
                    end.movePosition(QTextCursor::End);
                    end.insertText(tokens[i]);
                },
                [&view] {
                    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
                    QApplication::processEvents();
                });
            streaming.tokensPerSecond = rate;
            streaming.uiThreadOnly = true;
            while (streaming.sent < tokens.size())
                plainFrames.push_back(streaming.frame(int(tokens.size())));
        }
        std::vector<double> frames;
        {
            PanelScreen screen(session(40));
            ChatCubitTestAccess::beginReply(*screen.chat, QStringLiteral("Answer at length."));
            panelFrame(screen);
            auto streaming = replyFeed(screen, reply);
            streaming.tokensPerSecond = rate;
            streaming.uiThreadOnly = true;
            while (streaming.sent < reply.size())
                frames.push_back(streaming.frame(reply.size()));
            ChatCubitTestAccess::endReply(*screen.chat);
            delete screen.chat;
        }
        const FrameShare panel = shareOf(frames);
        const FrameShare plain = shareOf(plainFrames);
        state.counters["frames"] = double(frames.size());
        state.counters["busy_pct"] = panel.share * 100;
        state.counters["p99_frame_ms"] = panel.p99Ms;
        state.counters["worst_frame_ms"] = panel.worstMs;
        state.counters["plain_view_busy_pct"] = plain.share * 100;
        state.counters["plain_view_p99_ms"] = plain.p99Ms;
        state.counters["busy_over_plain_view"] = panel.share / std::max(plain.share, 1e-9);
    }
}
BENCHMARK(BM_StreamBusyShare)
    ->ArgsProduct({{int(ReplyShape::Paragraphs), int(ReplyShape::LongParagraph), int(ReplyShape::CodeBlocks),
                    int(ReplyShape::Reasoning)},
                   {200}})
    ->ArgNames({"shape", "tokens_per_s"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The stored copy of the panel's session after a reply: the earlier messages as they were, the
// question and the reply under the backend's own ids.
Json storedSession(const PanelScreen& screen) {
    Json content = Json::array();
    QDateTime at = QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC);
    int n = 0;
    for (const auto& [id, m] : screen.chat->getStateRepo()->messages) {
        const bool reply = m.senderId != QLatin1String("user");
        Json entry = Json::object();
        // The exchange just sent was kept under temporary ids until now.
        const bool temporary = id.size() > 10;
        entry["id"] = json::toStd(temporary ? QStringLiteral("stored-%1").arg(n) : id);
        entry["senderId"] = json::toStd(m.senderId);
        entry["sessionId"] = "session-1";
        entry["content"] = json::toStd(m.content);
        entry["timestamp"] = json::toStd(json::isoString(at.addSecs(n)));
        entry["isRead"] = true;
        entry["messageType"] = reply ? "agent" : "user";
        content.push_back(entry);
        ++n;
    }
    Json page = Json::object();
    page["content"] = content;
    return page;
}

// The end of a long reply in the docked panel, as the app takes it: the stream ends (the row
// shows a finished reply), then the session read again from the backend replaces the messages
// (the reply gets its stored id and text). The UI thread's time for each against one 16 ms frame,
// and the rows built anew for them.
void BM_ReplyEnd(benchmark::State& state) {
    app();
    const auto shape = ReplyShape(state.range(0));
    // A long reply: what the end costs grows with what the reply holds.
    static const int kTokens = qEnvironmentVariableIntValue("KS_BENCH_END_TOKENS") > 0
                                   ? qEnvironmentVariableIntValue("KS_BENCH_END_TOKENS")
                                   : 20000;
    const ReplyTokens reply = replyOf(shape, kTokens);
    state.SetLabel(shapeName(shape));
    oneShot(reply);
    std::vector<double> endMs, reloadMs, endWallMs, reloadWallMs;
    int built = 0;
    for (auto _ : state) {
        PanelScreen screen(session(40));
        ChatCubitTestAccess::beginReply(*screen.chat, QStringLiteral("Answer at length."));
        panelFrame(screen);
        auto streaming = replyFeed(screen, reply);
        streaming.tokensPerSecond = 750;
        while (streaming.sent < reply.size())
            streaming.frame(reply.size());
        const Json stored = storedSession(screen);
        const int builtBefore = screen.lists->builtCount();

        bench::perfControl("enable");
        QElapsedTimer wall;
        wall.start();
        double c0 = threadCpuSeconds();
        ChatCubitTestAccess::endReply(*screen.chat);
        panelFrame(screen);
        endMs.push_back((threadCpuSeconds() - c0) * 1e3);
        endWallMs.push_back(double(wall.nsecsElapsed()) / 1e6);

        wall.restart();
        c0 = threadCpuSeconds();
        ChatCubitTestAccess::reloadWith(*screen.chat, QStringLiteral("session-1"), stored);
        panelFrame(screen);
        reloadMs.push_back((threadCpuSeconds() - c0) * 1e3);
        reloadWallMs.push_back(double(wall.nsecsElapsed()) / 1e6);
        bench::perfControl("disable");
        built += screen.lists->builtCount() - builtBefore;
        delete screen.chat;
    }
    state.counters["end_ms"] = median(endMs);
    state.counters["reload_ms"] = median(reloadMs);
    state.counters["end_wall_ms"] = median(endWallMs);
    state.counters["reload_wall_ms"] = median(reloadWallMs);
    state.counters["end_and_reload_over_frame"] = (median(endMs) + median(reloadMs)) / 16.0;
    state.counters["rows_built"] = double(built) / double(endMs.size());
}
BENCHMARK(BM_ReplyEnd)
    ->Arg(int(ReplyShape::Paragraphs))
    ->Arg(int(ReplyShape::CodeBlocks))
    ->ArgName("shape")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// A reply of many code blocks, 20,000 tokens at 200 per second: the UI thread's CPU per token
// over its first and its last 1,000 tokens, streamed by turns into two panels.
void BM_StreamCodeBlocks(benchmark::State& state) {
    app();
    static const int kTokens = qEnvironmentVariableIntValue("KS_BENCH_TOKENS") > 0
                                   ? std::max(2000, qEnvironmentVariableIntValue("KS_BENCH_TOKENS"))
                                   : 20000;
    const ReplyTokens reply = replyOf(ReplyShape::CodeBlocks, kTokens);
    oneShot(replyOf(ReplyShape::CodeBlocks, 1000));
    for (auto _ : state) {
        PanelScreen longReply(session(40));
        PanelScreen freshReply(session(40));
        auto replying = [&reply](PanelScreen& screen) {
            ChatCubitTestAccess::beginReply(*screen.chat, QStringLiteral("Write a lot of code."));
            panelFrame(screen);
            auto f = feed(
                [&screen, &reply](int i) { ChatCubitTestAccess::streamText(*screen.chat, reply.text[i]); },
                [&screen] { panelFrame(screen); });
            f.uiThreadOnly = true;
            return f;
        };
        auto late = replying(longReply);
        auto early = replying(freshReply);
        const EarlyLate cost = earlyAndLate(early, late, std::min(kTokens, int(reply.text.size())), 1000);
        cost.report(state, "1k");
        state.counters["worst_frame_ms"] = late.worstFrameMs;
        for (PanelScreen* screen : {&longReply, &freshReply}) {
            ChatCubitTestAccess::endReply(*screen->chat);
            delete screen->chat;
        }
    }
}
BENCHMARK(BM_StreamCodeBlocks)->Unit(benchmark::kSecond)->Iterations(1);

// A finished reply of `range(1)` small fenced blocks, each its own piece: code (shape 0),
// diagrams (shape 1), and the same two texts with their fence lines taken out (shapes 2 and 3:
// the code and the diagram sources as prose, the baseline of the same run). The reply arrives
// as a stored chat does when the session is read again from the backend, in the docked panel
// (layout 0) or the wide floating transcript (layout 1: the diagrams stand in the split's pane,
// which scrolls on its own), and is then read from its top to its bottom a page at a time, the
// view still for a moment after each page as a reader's is. Every turn of the UI thread's event loop is timed
// from the arrival to the last page (the longest, and how many took over 16 ms), each page scroll alone (p95
// and worst), and the heap and resident memory the reply added, at the end and at most.
enum class BlockShape { Code, Diagrams, CodeAsProse, DiagramsAsProse };

QString blocksReply(BlockShape shape, int blocks) {
    QString text;
    for (int i = 0; i < blocks; ++i) {
        const bool diagram = shape == BlockShape::Diagrams || shape == BlockShape::DiagramsAsProse;
        const bool fenced = shape == BlockShape::Code || shape == BlockShape::Diagrams;
        if (fenced)
            text += diagram ? QStringLiteral("```mermaid\n") : QStringLiteral("```python\n");
        text += diagram
                    ? QStringLiteral("flowchart LR\n  A%1[Request %1] --> B%1[Answer %1]\n").arg(i)
                    : QStringLiteral("def step_%1(value):\n    total = value * %1\n    return total + 1\n")
                          .arg(i);
        if (fenced)
            text += QStringLiteral("```\n");
        text += QLatin1Char('\n');
    }
    return text;
}

// The UI thread's event loop, turn by turn: the time between two turns (a timer keeps it turning
// when idle, so a long turn shows as a late one).
class TurnMeter : public QObject {
public:
    void start() {
        m_since.start();
        m_cpuSince = threadCpuSeconds() * 1e3;
        connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
                &TurnMeter::turn);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, &TurnMeter::turn, Qt::UniqueConnection);
        m_timer.start();
    }
    void stop() {
        turn();
        m_timer.stop();
        disconnect(QAbstractEventDispatcher::instance(), nullptr, this, nullptr);
    }
    // What came since is the benchmark's own (its memory readings): not a turn.
    void skip() {
        m_since.start();
        m_cpuSince = threadCpuSeconds() * 1e3;
    }
    // Counts what came since as a turn of its own (a step the benchmark took outside the loop).
    void turn() {
        const double ms = double(m_since.nsecsElapsed()) / 1e6;
        const double cpu = threadCpuSeconds() * 1e3;
        longestMs = std::max(longestMs, ms);
        longestCpuMs = std::max(longestCpuMs, cpu - m_cpuSince);
        if (ms > 16.0)
            ++over16;
        if (cpu - m_cpuSince > 16.0)
            ++cpuOver16;
        m_since.start();
        m_cpuSince = cpu;
    }
    // Wall time, and the UI thread's own CPU time (what a loaded machine inflates less).
    double longestMs = 0;
    double longestCpuMs = 0;
    int over16 = 0;
    int cpuOver16 = 0;

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    double m_cpuSince = 0;
};

// Runs the event loop for `ms`.
void runLoop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// What the benchmarks of replies of many blocks share: the app, its diagrams drawn as the app
// draws them, the names of the shapes, and the number of blocks (`range(1)`, unless
// KS_BENCH_BLOCKS names another).
const char* const kBlockShapeNames[] = {"code blocks", "diagrams", "code as prose",
                                        "diagram sources as prose"};

int setUpManyBlocks(const benchmark::State& state) {
    app();
    ReplyDiagrams::setFactory([](const QString& source, bool dark, QWidget* parent) -> QWidget* {
        return MermaidRenderer::forCodeBlock(source, dark, parent);
    });
    return qEnvironmentVariableIntValue("KS_BENCH_BLOCKS") > 0
               ? qEnvironmentVariableIntValue("KS_BENCH_BLOCKS")
               : int(state.range(1));
}

void BM_ReplyOfManyBlocks(benchmark::State& state) {
    const int blocks = setUpManyBlocks(state);
    const auto shape = BlockShape(state.range(0));
    const auto* const names = kBlockShapeNames;
    const bool floating = state.range(2) == 1;
    state.SetLabel(QStringLiteral("%1%2")
                       .arg(QLatin1String(names[state.range(0)]),
                            floating ? QLatin1String(", floating wide") : QLatin1String(""))
                       .toStdString());
    const QString text = blocksReply(shape, blocks);
    for (auto _ : state) {
        PanelScreen screen(session(40), floating);
        runLoop(300);
        Json stored = storedSession(screen);
        for (const bool reply : {false, true}) {
            Json entry = Json::object();
            entry["id"] = reply ? "stored-reply" : "stored-question";
            entry["senderId"] = reply ? "agent" : "user";
            entry["sessionId"] = "session-1";
            entry["content"] =
                json::toStd(reply ? text : QStringLiteral("Write the steps out, one block each."));
            entry["timestamp"] = "2026-01-05T10:00:00.000Z";
            entry["isRead"] = true;
            entry["messageType"] = reply ? "agent" : "user";
            stored["content"].push_back(entry);
        }
        malloc_trim(0);
        const long heapBefore = heapKb();
        const long rssBefore = residentKb();
        long heapMost = 0;
        long rssMost = 0;
        auto sample = [&] {
            heapMost = std::max(heapMost, heapKb() - heapBefore);
            rssMost = std::max(rssMost, residentKb() - rssBefore);
        };

        TurnMeter turns;
        turns.start();
        // KS_BENCH_PERF_PAGES: the profile holds the scroll alone, not the reply's arrival.
        const bool profilePages = qEnvironmentVariableIsSet("KS_BENCH_PERF_PAGES");
        if (!profilePages)
            bench::perfControl("enable");
        turns.skip();
        const double reloadStart = threadCpuSeconds();
        ChatCubitTestAccess::reloadWith(*screen.chat, QStringLiteral("session-1"), stored);
        state.counters["reload_call_cpu_ms"] = (threadCpuSeconds() - reloadStart) * 1e3;
        turns.turn();
        runLoop(500);
        if (qEnvironmentVariableIsSet("KS_BENCH_PERF_ARRIVAL"))
            bench::perfControl("disable");
        const double arrivalLongestMs = turns.longestMs;
        const double arrivalLongestCpuMs = turns.longestCpuMs;
        sample();
        turns.skip();

        // From the reply's top to its bottom, a page at a time: in the transcript, or in the
        // pane of a split reply's diagrams.
        MessageRow* row = screen.lists->rowWidget(QStringLiteral("stored-reply"));
        ReplyDiagramSplit* split = row ? row->diagramSplit() : nullptr;
        auto* pane = split ? split->findChild<LazyColumn*>(QStringLiteral("diagramPane")) : nullptr;
        if (floating)
            state.counters["split"] = pane ? 1 : 0;
        QScrollBar* bar = pane ? pane->verticalScrollBar() : screen.lists->verticalScrollBar();
        const int top = pane ? 0 : row ? bar->value() + row->y() : 0;
        bar->setValue(top);
        turns.turn();
        runLoop(200);
        turns.skip();
        PageTimes pages;
        const int page = pane ? pane->viewport()->height() : screen.lists->viewport()->height();
        if (profilePages)
            bench::perfControl("enable");
        // After each page the view stays still until the reply has built what is near it.
        auto still = [&screen, split] {
            QElapsedTimer waited;
            waited.start();
            do
                runLoop(5);
            while (waited.elapsed() < 5000 && screen.lists->buildsAhead());
            LLMResponseWidget* view = replyView(screen);
            QList<MarkdownBody*> bodies = view ? view->markdownBodies() : QList<MarkdownBody*>();
            if (split && split->textView())
                bodies.append(split->textView()->markdownBodies());
            while (waited.elapsed() < 5000 && std::any_of(bodies.begin(), bodies.end(),
                                                          [](MarkdownBody* b) { return b->buildsAhead(); }))
                runLoop(5);
        };
        for (int v = top + page; v <= bar->maximum() + page - 1; v += page) {
            turns.skip();
            pages.scrollTo(bar, std::min(v, bar->maximum()));
            turns.turn();
            still();
            turns.turn();
            sample();
        }
        bench::perfControl("disable");
        turns.stop();
        sample();
        state.counters["arrival_longest_turn_ms"] = arrivalLongestMs;
        state.counters["arrival_longest_turn_cpu_ms"] = arrivalLongestCpuMs;
        state.counters["longest_turn_ms"] = turns.longestMs;
        state.counters["longest_turn_cpu_ms"] = turns.longestCpuMs;
        state.counters["turns_over_16ms"] = turns.over16;
        state.counters["turns_cpu_over_16ms"] = turns.cpuOver16;
        pages.report(state);
        state.counters["heap_mb"] = double(heapKb() - heapBefore) / 1024.0;
        state.counters["heap_mb_most"] = double(heapMost) / 1024.0;
        state.counters["rss_mb"] = double(residentKb() - rssBefore) / 1024.0;
        state.counters["rss_mb_most"] = double(rssMost) / 1024.0;
        state.counters["reply_px"] = pane ? pane->contentHeight() : row ? row->height() : 0;
        delete screen.chat;
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_ReplyOfManyBlocks)
    ->ArgsProduct({{int(BlockShape::Code), int(BlockShape::CodeAsProse), int(BlockShape::Diagrams),
                    int(BlockShape::DiagramsAsProse)},
                   {2000},
                   {0}})
    ->Args({int(BlockShape::Diagrams), 2000, 1})
    ->Args({int(BlockShape::DiagramsAsProse), 2000, 1})
    ->ArgNames({"shape", "blocks", "layout"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The memory of the processes this one started and of theirs (the diagram host and the web
// engine's processes under it), each by its proportional share: pages they share count once.
long childrenPssKb() {
    long total = 0;
    const std::function<void(const QString&)> walk = [&](const QString& pid) {
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
        for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile children(tasks.filePath(task + QStringLiteral("/children")));
            if (!children.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray& child : children.readAll().split(' ')) {
                if (child.trimmed().isEmpty())
                    continue;
                const QString id = QString::fromLatin1(child.trimmed());
                QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(id));
                if (rollup.open(QIODevice::ReadOnly))
                    for (const QByteArray& line : rollup.readAll().split('\n'))
                        if (line.startsWith("Pss:"))
                            total += line.mid(4).trimmed().split(' ').value(0).toLong();
                walk(id);
            }
        }
    };
    walk(QString::number(QCoreApplication::applicationPid()));
    return total;
}

// A reply of `range(1)` small fenced blocks (the texts of BM_ReplyOfManyBlocks: code, diagrams,
// and the same two without their fence lines, the baseline of the same run) streamed into the
// docked panel as the stream reader hands the holder its text: 48 characters a piece, a piece
// every 1/60 s frame, the event loop running between the frames as the app's does. Timed: the
// UI thread's CPU of a frame (all its event loop does from one piece to the next) over the first
// and the last 200 frames; every turn of the UI thread's event loop while the reply streams,
// while the open reply (its stream not ended) is scrolled up from its end a page at a time and
// jumped to its top, and, once the stream ended, while it is scrolled down from its middle. The
// memory the reply added (heap and resident) at most while it streamed and once the stream ended
// and the app had a few seconds to itself; the same for the diagram host and its engine.
void BM_StreamOfManyBlocks(benchmark::State& state) {
    const int blocks = setUpManyBlocks(state);
    const auto shape = BlockShape(state.range(0));
    state.SetLabel(kBlockShapeNames[state.range(0)]);
    const QString text = blocksReply(shape, blocks);
    constexpr qsizetype kPiece = 48;
    constexpr int kCompared = 200;
    constexpr int kPagesEach = 60;
    // Fonts, glyph caches, the highlighter's engine and the diagram host go before any figure.
    {
        PanelScreen warm(session(40));
        ChatCubitTestAccess::beginReply(*warm.chat, QStringLiteral("Warm up."));
        const QString some = blocksReply(shape, 20);
        for (qsizetype at = 0; at < some.size(); at += kPiece) {
            ChatCubitTestAccess::streamText(*warm.chat, some.mid(at, kPiece));
            runLoop(16);
        }
        ChatCubitTestAccess::endReply(*warm.chat);
        runLoop(500);
        delete warm.chat;
    }
    for (auto _ : state) {
        PanelScreen screen(session(40));
        ChatCubitTestAccess::beginReply(*screen.chat, QStringLiteral("Write the steps out, one block each."));
        runLoop(300);
        malloc_trim(0);
        const long heapBefore = heapKb();
        const long rssBefore = residentKb();
        const long hostBefore = childrenPssKb();
        long heapMost = 0;
        long rssMost = 0;
        long hostMost = 0;
        qsizetype builtMost = 0;
        int samples = 0;
        auto body = [&screen]() -> MarkdownBody* {
            LLMResponseWidget* view = replyView(screen);
            return view && !view->markdownBodies().isEmpty() ? view->markdownBodies().first() : nullptr;
        };
        auto sample = [&] {
            heapMost = std::max(heapMost, heapKb() - heapBefore);
            rssMost = std::max(rssMost, residentKb() - rssBefore);
            // The host's figure reads several processes' maps: not on every frame.
            if (samples++ % 10 == 0)
                hostMost = std::max(hostMost, childrenPssKb());
            if (MarkdownBody* b = body()) {
                qsizetype built = 0;
                for (qsizetype i = 0; i < b->pieceCount(); ++i)
                    built += b->isPieceBuilt(i) ? 1 : 0;
                builtMost = std::max(builtMost, built);
            }
        };

        // The stream, a piece a frame.
        TurnMeter turns;
        turns.start();
        std::vector<double> frameMs;
        {
            QEventLoop loop;
            QTimer frame;
            frame.setTimerType(Qt::PreciseTimer);
            frame.setInterval(1000 / 60);
            qsizetype at = 0;
            double frameStart = 0;
            QObject::connect(&frame, &QTimer::timeout, &loop, [&] {
                if (at > 0)
                    frameMs.push_back(threadCpuSeconds() * 1e3 - frameStart);
                if (at >= text.size()) {
                    loop.quit();
                    return;
                }
                if (frameMs.size() % 10 == 0) {
                    sample();
                    turns.skip();
                }
                frameStart = threadCpuSeconds() * 1e3;
                ChatCubitTestAccess::streamText(*screen.chat, text.mid(at, kPiece));
                at += kPiece;
            });
            frame.start();
            loop.exec();
        }
        runLoop(1000);
        turns.stop();
        sample();
        state.counters["stream_longest_turn_cpu_ms"] = turns.longestCpuMs;
        state.counters["stream_turns_cpu_over_16ms"] = turns.cpuOver16;

        // The open reply, scrolled up from its end a page at a time, then to its top.
        QScrollBar* bar = screen.lists->verticalScrollBar();
        MessageRow* row = screen.lists->rowWidget(screen.lists->rowKeys().last());
        const int top = row ? bar->value() + row->y() : 0;
        const int page = screen.lists->viewport()->height();
        auto still = [&screen, &body] {
            QElapsedTimer waited;
            waited.start();
            do
                runLoop(5);
            while (waited.elapsed() < 5000 &&
                   (screen.lists->buildsAhead() || (body() && body()->buildsAhead())));
        };
        auto scrollPhase = [&](PageTimes& pages, const QList<int>& values, TurnMeter& meter) {
            meter.start();
            for (const int v : values) {
                meter.skip();
                pages.scrollTo(bar, std::clamp(v, 0, bar->maximum()));
                meter.turn();
                still();
                meter.turn();
                sample();
                meter.skip();
            }
            meter.stop();
        };
        QList<int> up;
        for (int p = 1; p <= kPagesEach && bar->value() - p * page > top; ++p)
            up.append(bar->value() - p * page);
        up.append(top);
        PageTimes openPages;
        TurnMeter openScroll;
        scrollPhase(openPages, up, openScroll);
        // KS_BENCH_PERF_JUMPS=n: n more jumps of the open reply, between its top and its end and
        // into its middle, the profile holding those turns alone (not among the figures).
        if (const int jumps = qEnvironmentVariableIntValue("KS_BENCH_PERF_JUMPS"); jumps > 0) {
            PageTimes jumped;
            for (int j = 0; j < jumps; ++j) {
                const int to = j % 3 == 0 ? bar->maximum() : j % 3 == 1 ? top : (top + bar->maximum()) / 2;
                bench::perfControl("enable");
                jumped.scrollTo(bar, to);
                bench::perfControl("disable");
                still();
            }
            std::fprintf(stderr, "jumps: ui cpu p50 %.2f ms, p95 %.2f ms, worst %.2f ms\n",
                         PageTimes::percentile(jumped.cpuMs, 0.5), PageTimes::percentile(jumped.cpuMs, 0.95),
                         PageTimes::percentile(jumped.cpuMs, 1.0));
        }

        // The stream ends; the finished reply, scrolled down from its middle.
        TurnMeter ended;
        ended.start();
        ChatCubitTestAccess::endReply(*screen.chat);
        runLoop(1500);
        ended.stop();
        sample();
        row = screen.lists->rowWidget(screen.lists->rowKeys().last());
        const int middle = row ? bar->value() + row->y() + row->height() / 2 : 0;
        QList<int> down;
        for (int p = 0; p < kPagesEach; ++p)
            down.append(middle + p * page);
        PageTimes endedPages;
        TurnMeter endedScroll;
        scrollPhase(endedPages, down, endedScroll);
        // What the app lets go once it has had a few seconds to itself (the diagram host ends
        // after a few idle seconds).
        runLoop(7000);
        const long heapEnd = heapKb() - heapBefore;
        const long rssEnd = residentKb() - rssBefore;
        const long hostEnd = childrenPssKb();

        auto mean = [](const std::vector<double>& v, size_t from, size_t to) {
            to = std::min(to, v.size());
            return to > from ? std::accumulate(v.begin() + long(from), v.begin() + long(to), 0.0) /
                                   double(to - from)
                             : 0.0;
        };
        const size_t n = frameMs.size();
        const double first = mean(frameMs, 0, kCompared);
        const double last = mean(frameMs, n > kCompared ? n - kCompared : 0, n);
        state.counters["frames"] = double(n);
        state.counters["frame_cpu_ms_first"] = first;
        state.counters["frame_cpu_ms_last"] = last;
        state.counters["frame_last_over_first"] = last / std::max(first, 1e-9);
        state.counters["frame_cpu_ms_worst"] = n ? *std::max_element(frameMs.begin(), frameMs.end()) : 0;
        state.counters["open_scroll_longest_turn_cpu_ms"] = openScroll.longestCpuMs;
        state.counters["open_scroll_turns_cpu_over_16ms"] = openScroll.cpuOver16;
        state.counters["open_scroll_page_ui_cpu_ms_p95"] = PageTimes::percentile(openPages.cpuMs, 0.95);
        state.counters["end_longest_turn_cpu_ms"] = ended.longestCpuMs;
        state.counters["ended_scroll_longest_turn_cpu_ms"] = endedScroll.longestCpuMs;
        state.counters["ended_scroll_turns_cpu_over_16ms"] = endedScroll.cpuOver16;
        state.counters["heap_mb_most"] = double(heapMost) / 1024.0;
        state.counters["rss_mb_most"] = double(rssMost) / 1024.0;
        state.counters["heap_mb_end"] = double(heapEnd) / 1024.0;
        state.counters["rss_mb_end"] = double(rssEnd) / 1024.0;
        state.counters["host_mb_before"] = double(hostBefore) / 1024.0;
        state.counters["host_mb_most"] = double(hostMost) / 1024.0;
        state.counters["host_mb_end"] = double(hostEnd) / 1024.0;
        state.counters["pieces_built_most"] = double(builtMost);
        delete screen.chat;
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_StreamOfManyBlocks)
    ->ArgsProduct({{int(BlockShape::Code), int(BlockShape::CodeAsProse), int(BlockShape::Diagrams),
                    int(BlockShape::DiagramsAsProse)},
                   {2000}})
    ->ArgNames({"shape", "blocks"})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
} // namespace

BENCHMARK_MAIN();
