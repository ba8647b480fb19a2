// The preparation of a streaming reply whose prose holds leaked special tokens, on the path a
// reply's body takes: a reply of about 2,000 blocks fed to its markdown stream in 48-character
// pieces, against the same reply without the tokens in the same run (the strip then does not
// run at all). Where code stands is read again only from the open end of the reply, so a piece
// must cost about the same at the end of a long reply as at its start: each run reports the
// cost of a piece over the first and the last 200 pieces and their ratio.
#include "markdown/markdown_stream.h"

#include <QString>
#include <QStringList>
#include <benchmark/benchmark.h>
#include <chrono>

using namespace ks;

namespace {

constexpr int kBlocks = 2000;
constexpr qsizetype kPiece = 48;
constexpr int kEdge = 200;

enum class Shape { Mixed, List, Quote, Fence, Line };

// Prose with code spans, lists, tables, fences and a class diagram, block after block.
QString mixed() {
    QString text;
    for (int b = 0; b < kBlocks; ++b) {
        switch (b % 5) {
        case 0:
            text += QStringLiteral("Paragraph %1 says `a <|b> c` and more words about the thing.\n\n").arg(b);
            break;
        case 1:
            text += QStringLiteral("- item %1 with `code`\n- another item\n\n").arg(b);
            break;
        case 2:
            text += QStringLiteral("```mermaid\nclassDiagram\n  A%1 <|-- B\n```\n\n").arg(b);
            break;
        case 3:
            text += QStringLiteral("| a | b |\n|---|---|\n| %1 | `x` |\n\n").arg(b);
            break;
        default:
            text += QStringLiteral("> quoted %1 line\n> and `more`\n\n").arg(b);
            break;
        }
    }
    return text;
}

QString reply(Shape shape) {
    QString text;
    switch (shape) {
    case Shape::Mixed:
        return mixed();
    case Shape::List:
        for (int b = 0; b < kBlocks; ++b)
            text += QStringLiteral("- item %1 with `code` and some words\n").arg(b);
        return text;
    case Shape::Quote:
        for (int b = 0; b < kBlocks; ++b)
            text += QStringLiteral("> quoted line %1 with `code` and words\n>\n").arg(b);
        return text;
    case Shape::Fence:
        text = QStringLiteral("```elixir\n");
        for (int b = 0; b < kBlocks; ++b)
            text += QStringLiteral("value%1 = input |> parse() |> check(%1)\n").arg(b);
        return text + QStringLiteral("```\n");
    case Shape::Line:
        for (int b = 0; b < kBlocks; ++b)
            text += QStringLiteral("word%1 goes on and on in one line ").arg(b);
        return text;
    }
    return text;
}

void streamReply(benchmark::State& state, Shape shape, bool tokens) {
    QString text = reply(shape);
    if (tokens)
        text = QStringLiteral("<|im_start|>") + text + QStringLiteral("<|im_end|>");
    else
        text.replace(QLatin1String("<|"), QLatin1String("<-"))
            .replace(QLatin1String("|>"), QLatin1String("->"));
    QStringList pieces;
    for (qsizetype i = 0; i < text.size(); i += kPiece)
        pieces << text.mid(i, kPiece);
    using Clock = std::chrono::steady_clock;
    double first = 0;
    double last = 0;
    for (auto _ : state) {
        MarkdownStream stream;
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            const auto start = Clock::now();
            stream.append(pieces[i]);
            const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
            if (i < kEdge)
                first += us;
            else if (i >= pieces.size() - kEdge)
                last += us;
        }
        stream.setOpen(false);
        benchmark::DoNotOptimize(stream.markdown().size());
    }
    const double runs = double(state.iterations()) * kEdge;
    state.counters["first_us"] = first / runs;
    state.counters["last_us"] = last / runs;
    state.counters["last/first"] = first > 0 ? last / first : 0;
    state.counters["pieces"] = double(pieces.size());
}

} // namespace

BENCHMARK_CAPTURE(streamReply, mixed_tokens, Shape::Mixed, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(streamReply, mixed_plain, Shape::Mixed, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(streamReply, list_tokens, Shape::List, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(streamReply, list_plain, Shape::List, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(streamReply, quote_tokens, Shape::Quote, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(streamReply, quote_plain, Shape::Quote, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(streamReply, fence_tokens, Shape::Fence, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(streamReply, fence_plain, Shape::Fence, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(streamReply, line_tokens, Shape::Line, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(streamReply, line_plain, Shape::Line, false)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
