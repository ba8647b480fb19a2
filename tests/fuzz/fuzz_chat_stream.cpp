// The chat reply stream reader fed a stream in pieces of random sizes against the same reader
// fed the whole stream at once. The input's first byte shapes the pieces; the rest is the
// stream. Whatever the pieces, the reader must hand on the same events in the same order, fail
// exactly when the stream is not UTF-8 (a character the stream's end cuts short is still to
// come), and hand on only text that is valid UTF-16 and the stream's own.
#include "api/chat_stream_reader.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace ks;

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "chat_stream: %s\n", what);
        std::abort();
    }
}

struct Outcome {
    QStringList events; // one per token or event, whatever call brought it
    bool failed = false;
    qsizetype failedPiece = -1; // where the piece that failed starts
    bool done = false;
};

// `shape` 0: the whole stream in one piece; otherwise pieces of 1 to `shape` bytes from a small
// generator seeded with it, now and then one of up to a hundred times that.
Outcome read(const QByteArray& stream, uint8_t shape, const QString& decoded) {
    Outcome out;
    ChatStreamCallbacks callbacks;
    callbacks.onText = [&](const StreamText& text) {
        check(!text.isEmpty(), "an empty text was handed on");
        check(text.size() <= ChatStreamReader::kMaxTokensPerCall, "more tokens in a call than its cap");
        qsizetype runs = 0;
        QString joined;
        text.forEachRun([&](StreamText::Kind kind, QStringView run) {
            check(kind != StreamText::Kind::None, "a run of neither kind");
            ++runs;
            joined += run;
        });
        QString tokens;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QStringView token = text.token(i);
            check(token.isValidUtf16(), "a token is not valid UTF-16");
            check(decoded.contains(token), "a token is not the stream's text");
            const bool thinking = text.kind(i) == StreamText::Kind::Thinking;
            check(thinking || text.kind(i) == StreamText::Kind::Reply, "a token of neither kind");
            out.events << (thinking ? QStringLiteral("t:") : QStringLiteral("r:")) + token.toString();
            tokens += token;
        }
        check(runs >= 1 && runs <= text.size(), "runs do not cover the tokens");
        check(joined == tokens, "the runs are not the tokens' text");
    };
    callbacks.onError = [&](const std::exception& e) { out.events << QStringLiteral("error:") + e.what(); };
    callbacks.onWebSearch = [&](const WebSearchResult& r) {
        out.events << QStringLiteral("web:") + r.summary;
    };
    callbacks.onStatus = [&](const QString& s) { out.events << QStringLiteral("status:") + s; };
    callbacks.onUiPayload = [&](const Json&) { out.events << QStringLiteral("ui"); };
    callbacks.onStreamId = [&](const QString& id) { out.events << QStringLiteral("id:") + id; };
    callbacks.onAborted = [&] { out.events << QStringLiteral("aborted"); };
    callbacks.onPlanConfirm = [&](const Json&) { out.events << QStringLiteral("plan"); };
    ChatStreamReader reader(callbacks);

    uint32_t state = shape * 2654435761u + 1;
    for (qsizetype at = 0; at < stream.size();) {
        qsizetype length = stream.size() - at;
        if (shape != 0) {
            state = state * 1103515245u + 12345u;
            const qsizetype most = (state >> 28) == 0 ? 100 * qsizetype(shape) : qsizetype(shape);
            length = std::min<qsizetype>(length, 1 + qsizetype((state >> 8) % uint32_t(most)));
        }
        // A piece that is a view into a copy of its own, so that reading past it shows.
        const QByteArray piece = stream.sliced(at, length);
        if (!reader.feed(piece)) {
            out.failed = true;
            out.failedPiece = at;
            check(reader.hasFailed() && !reader.failure().isEmpty(), "a failure without its reason");
            check(!reader.feed("data: more\n"), "a failed reader read on");
            break;
        }
        at += length;
    }
    out.done = reader.doneRecord().has_value();
    return out;
}

// Whether the stream is UTF-8 but for the start of a character that its end cuts short.
bool validButForItsEnd(const QByteArray& stream) {
    for (qsizetype cut = 0; cut <= 3 && cut <= stream.size(); ++cut)
        if (QByteArrayView(stream).first(stream.size() - cut).isValidUtf8())
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const uint8_t shape = data[0];
    const QByteArray stream(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const QString decoded = QString::fromUtf8(stream);

    const Outcome whole = read(stream, 0, decoded);
    const Outcome pieces = read(stream, shape, decoded);
    check(whole.failed == pieces.failed, "the pieces fail where the whole does not, or the other way");
    if (QByteArrayView(stream).isValidUtf8())
        check(!whole.failed, "valid UTF-8 failed");
    if (!validButForItsEnd(stream))
        check(whole.failed, "malformed UTF-8 was read");
    if (!whole.failed) {
        check(pieces.events == whole.events, "the pieces bring other events than the whole");
        check(pieces.done == whole.done, "the pieces bring another completion than the whole");
        return 0;
    }
    // A chunk that fails hands on nothing of its own; what came before it is read as ever.
    check(whole.events.isEmpty() && !whole.done, "a failing chunk handed on its lines");
    const Outcome before = read(stream.first(pieces.failedPiece), 0, decoded);
    check(!before.failed, "the stream failed late");
    check(pieces.events == before.events, "the pieces before the failure bring other events");
    return 0;
}
