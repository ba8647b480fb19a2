#pragma once

#include "shared/json.h"

#include <QByteArrayView>
#include <QString>
#include <atomic>

namespace ks::inline services {

// What one JSON-RPC message from a tool server says to the call waiting for `id`: its result,
// its error, or nothing (text that is not JSON, nested too deep, not an object, another
// request's id, a result that is not an object, an error that is neither an object nor null).
// The message's shape is read first without building it, so a message that cannot answer
// costs no more memory than its longest text; only the member that answers is then built.
// Safe to run on any thread.
struct McpReply {
    enum class Kind { none, result, error };

    Kind kind = Kind::none;
    // The "result" object, when the kind is `result`.
    Json result;
    // The text form of the error's "message", or "RPC error", when the kind is `error`.
    QString message;

    // Stops early, with nothing, once `cancelled` is set.
    static McpReply read(QByteArrayView data, qint64 id, const std::atomic<bool>* cancelled = nullptr);
};

} // namespace ks::inline services
