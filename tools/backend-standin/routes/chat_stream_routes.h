#pragma once

#include "shared/http/local_http_server.h"

#include <QPointer>
#include <QString>
#include <map>

// State of the stand-in's chat stream endpoint (standin.store<ChatStreamStore>()).
struct ChatStreamStore {
    struct Live {
        QPointer<HttpResponder> responder;
        QString sessionId;
    };

    // Default replies stop after their stream id and status line and wait for an abort.
    bool holdAfterStart = false;
    // Pause between the default reply's lines.
    int tokenDelayMs = 25;
    int nextStream = 1;
    int nextSession = 1;
    // Default replies still running, by stream id.
    std::map<QString, Live> live;
};
