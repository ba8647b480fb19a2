// What a tool server's message says to a call, read in two passes without building what does
// not answer, against the plain reading: the whole message decoded, then its members looked
// at. The input is the message's data; the call's id is 7.
#include "services/mcp_reply.h"
#include "shared/json.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace ks;

namespace {

constexpr qint64 kId = 7;

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "mcp_reply: %s\n", what);
        std::abort();
    }
}

McpReply model(const QByteArray& data) {
    McpReply reply;
    Json message;
    try {
        message = json::parse(data);
    } catch (const std::exception&) {
        return reply;
    }
    if (!message.is_object() || !message.contains("id") || !message["id"].is_number() ||
        message["id"] != Json(kId))
        return reply;
    if (!message.contains("result")) {
        const Json error = message.value("error", Json());
        if (!error.is_null() && !error.is_object())
            return reply;
        const Json text = error.is_object() ? error.value("message", Json()) : Json();
        reply.kind = McpReply::Kind::error;
        reply.message = text.is_null() ? QStringLiteral("RPC error") : json::textForm(text);
        return reply;
    }
    if (message["result"].is_object()) {
        reply.kind = McpReply::Kind::result;
        reply.result = message["result"];
    }
    return reply;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    const QByteArray data(reinterpret_cast<const char*>(bytes), qsizetype(size));
    const McpReply expected = model(data);
    const McpReply read = McpReply::read(data, kId);
    check(read.kind == expected.kind, "another kind of reply than the model's");
    check(read.message == expected.message, "another error text than the model's");
    check(json::dump(read.result) == json::dump(expected.result), "another result than the model's");
    return 0;
}
