#pragma once

#include "shared/observable.h"
#include "shared/singleton.h"

namespace ks::inline chat {

// The composer's process-wide notifiers: the settings screens bump `prefsChanged` after
// they change the provider and model keys; loads publish the model they selected.
class ChatInputNotifiers : public QObject {
    Q_OBJECT
public:
    static ChatInputNotifiers& instance() { return Singleton<ChatInputNotifiers>::instance(); }

    Observable<int> prefsChanged{0};
    ObservableText globalModel;

private:
    friend class Singleton<ChatInputNotifiers>;
    ChatInputNotifiers() = default;
};

} // namespace ks::inline chat
