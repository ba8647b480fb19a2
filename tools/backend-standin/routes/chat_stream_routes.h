#pragma once

#include "shared/http/local_http_server.h"
#include "shared/json.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <optional>

namespace ks::inline standin {

class BackendStandin;

// State of the stand-in's chat stream endpoint (standin.store<ChatStreamStore>()).
struct ChatStreamStore {
    struct Live {
        QPointer<HttpResponder> responder;
        QString sessionId;
        // The reply text sent so far; stored with the session when the reply ends.
        QString replyText;
        // Stored in place of the text sent, when set: the formatted copy of a reply whose
        // line breaks the stream does not carry.
        std::optional<QString> storedReply;
        // The lines a held reply has not sent yet.
        std::shared_ptr<const QStringList> heldLines;
    };

    // Answer "no AI provider is set up" while the user has no provider profile (the standalone
    // program sets it, so a new user meets the provider set-up as with the real backend).
    bool requireProvider = false;
    // Default replies stop after their stream id and status line and wait for an abort (or
    // for releaseHeldStream).
    bool holdAfterStart = false;
    // Pause between the default reply's lines.
    int tokenDelayMs = 25;
    // Words the default reply adds after its echo (the standalone program sets a paragraph,
    // so a person can watch a reply stream in and stop it).
    QString echoTail;
    // The payload lines of the next reply in place of the echo (used once): tests send
    // markers, JSON records and text in any order and still get the session stored.
    std::optional<QStringList> nextReplyLines;
    // With it, the text the session stores for that reply (lines carry no line breaks, so a
    // reply of code or a diagram is stored as written).
    std::optional<QString> nextStoredReply;
    // Members added to the next completion record (used once), such as usage figures.
    Json nextDoneExtra = Json::object();
    int nextStream = 1;
    // Default replies still running, by stream id.
    std::map<QString, Live> live;
};

// Lets a reply held after its start go on with the rest of its lines and end as usual.
void releaseHeldStream(BackendStandin& standin, const QString& streamId);

} // namespace ks::inline standin
