#pragma once

#include "shared/json.h"

#include <QString>

namespace ks::inline chat {

class ChatCubit;

// Lets tests and benchmarks drive the holder's reply path without a backend: a reply is
// begun as a send begins it, then fed text and reasoning chunks as the stream reader would.
class ChatCubitTestAccess {
public:
    // Adds the user's message and the empty reply, and marks the chat as sending.
    static void beginReply(ChatCubit& chat, const QString& question);
    static void streamText(ChatCubit& chat, const QString& chunk);
    static void streamThinking(ChatCubit& chat, const QString& text);
    // Ends the reply as a finished stream does, without the reload from the backend.
    static void endReply(ChatCubit& chat);
    // Reads the chat's session again from `reply` (a page of its stored messages), as the
    // reload after a finished reply does once the page has come.
    static void reloadWith(ChatCubit& chat, const QString& sessionId, const Json& reply);
};

} // namespace ks::inline chat
