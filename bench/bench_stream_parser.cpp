// Throughput of the chat stream reader (UTF-8 decoding, line splitting, dispatch) on a
// recorded-style reply stream of more than 10 MB, fed in network-sized chunks. The reader
// must never be what limits a reply: the network is.
#include "api/chat_stream_reader.h"

#include <QByteArray>
#include <QByteArrayList>
#include <benchmark/benchmark.h>
#include <cstring>
#include <random>

using namespace ks;

namespace {
constexpr qsizetype kStreamBytes = 12 * 1024 * 1024;

// Lines as an agent streams them: mostly short tokens (some non-ASCII), thinking text,
// status lines, a stream id up front and a completion record at the end.
QByteArray recordedStream() {
    static const char* const tokens[] = {
        "The",
        " quick",
        " answer",
        " is",
        " that",
        " the",
        " stream",
        " reader",
        " splits",
        " lines",
        ",",
        " decodes",
        " UTF-8",
        " and",
        " dispatches",
        " each",
        " payload",
        ".",
        " Caf\xC3\xA9",
        " na\xC3\xAFve",
        " \xE2\x82\xAC"
        "42",
        " \xF0\x9F\x9A\x80",
        "\n\n```cpp",
        "\nint main() {}",
        "\n```",
        " **bold**",
    };
    static const char* const thoughts[] = {
        "Let me consider what the user asked about the build.",
        "The file list suggests a CMake project with tests.",
        "I should check the failing test before answering.",
    };
    static const char* const statuses[] = {"Searching the web", "Reading project files", "Running the tests"};

    std::mt19937 random(42);
    QByteArray out = "data: [STREAM_ID] bench-stream\n\n";
    out.reserve(kStreamBytes + 4096);
    while (out.size() < kStreamBytes) {
        const unsigned pick = random() % 100;
        if (pick < 80)
            out += QByteArray("data: ") + tokens[random() % std::size(tokens)] + "\n\n";
        else if (pick < 96)
            out += QByteArray("data: [THINKING] ") + thoughts[random() % std::size(thoughts)] + "\n\n";
        else
            out += QByteArray("data: [STATUS] ") + statuses[random() % std::size(statuses)] + "\n\n";
    }
    out += "data: [DONE] {\"sessionId\":\"s-1\",\"contextUsed\":1200,\"contextWindow\":128000}\n\n";
    return out;
}

// Cuts at fixed sizes, so that lines and multi-byte characters are split at chunk edges.
QByteArrayList chunks(const QByteArray& stream, qsizetype size) {
    QByteArrayList out;
    for (qsizetype at = 0; at < stream.size(); at += size)
        out.append(stream.mid(at, size));
    return out;
}

void readStream(benchmark::State& state) {
    static const QByteArray stream = recordedStream();
    const QByteArrayList pieces = chunks(stream, state.range(0));
    qsizetype delivered = 0;
    ChatStreamCallbacks callbacks;
    // As the chat takes the text: one append per stretch of reply or reasoning text.
    callbacks.onText = [&delivered](const StreamText& text) {
        text.forEachRun([&delivered](StreamText::Kind, QStringView run) { delivered += run.size(); });
    };
    callbacks.onStatus = [&delivered](const QString& t) { delivered += t.size(); };
    callbacks.onStreamId = [&delivered](const QString& t) { delivered += t.size(); };
    for (auto _ : state) {
        ChatStreamReader reader(callbacks);
        for (const QByteArray& piece : pieces)
            if (!reader.feed(piece))
                state.SkipWithError("stream rejected");
        benchmark::DoNotOptimize(reader.doneRecord());
    }
    benchmark::DoNotOptimize(delivered);
    state.SetBytesProcessed(state.iterations() * stream.size());
    state.counters["MB/s"] =
        benchmark::Counter(double(stream.size()) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
// The baseline of the same run: a bare line split of the same bytes in the same pieces with
// memchr, carrying a split line over to the next piece and touching each line once. The
// reader is to stay within a small factor of it (it also decodes UTF-8 and dispatches).
void memchrSplit(benchmark::State& state) {
    static const QByteArray stream = recordedStream();
    const QByteArrayList pieces = chunks(stream, state.range(0));
    qsizetype delivered = 0;
    for (auto _ : state) {
        QByteArray pending;
        for (const QByteArray& piece : pieces) {
            const char* at = piece.constData();
            const char* const end = at + piece.size();
            while (at < end) {
                const char* newline = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at)));
                if (!newline) {
                    pending.append(at, end - at);
                    break;
                }
                if (pending.isEmpty()) {
                    delivered += newline - at;
                } else {
                    pending.append(at, newline - at);
                    delivered += pending.size();
                    pending.resize(0);
                }
                at = newline + 1;
            }
        }
        benchmark::DoNotOptimize(pending);
    }
    benchmark::DoNotOptimize(delivered);
    state.SetBytesProcessed(state.iterations() * stream.size());
    state.counters["MB/s"] =
        benchmark::Counter(double(stream.size()) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
} // namespace

// 16 KiB: a busy connection's reads; 256 bytes: a reply arriving a few tokens at a time.
BENCHMARK(memchrSplit)->Arg(16 * 1024)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(readStream)->Arg(16 * 1024)->Arg(256)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
