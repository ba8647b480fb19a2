#pragma once

#include "shared/observable.h"

namespace ks::inline chat {

// The composer's process-wide notifiers, owned by `AppServices` and reached through
// `ChatInputField::prefsChangedNotifier()` and `globalModelNotifier()`: the settings screens
// bump `prefsChanged` after they change the provider and model keys; loads publish the model
// they selected.
class ChatInputNotifiers : public QObject {
    Q_OBJECT
public:
    ChatInputNotifiers() = default;

    Observable<int> prefsChanged{0};
    ObservableText globalModel;

private:
};

} // namespace ks::inline chat
