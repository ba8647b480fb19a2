#pragma once

#include "shared/singleton.h"

#include <QObject>

// Carries requests to open the project planner chat to the main window.
class VisionChatCallbackServer : public QObject {
    Q_OBJECT
public:
    static VisionChatCallbackServer& instance() { return Singleton<VisionChatCallbackServer>::instance(); }

    void notify() { Q_EMIT onOpenVisionAgent(); }

Q_SIGNALS:
    void onOpenVisionAgent();

private:
    friend class Singleton<VisionChatCallbackServer>;
    VisionChatCallbackServer() = default;
};
