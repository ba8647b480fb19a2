#pragma once

#include "chat_state/chat_machine.h"

namespace ks::inline main {

// The chat's view of this machine: the application's own services (the tool bridge, the
// client context, the sandbox, the project's callback servers). It holds nothing of its own:
// each call reaches the services of the application running now.
ChatMachine& chatMachineServices();

} // namespace ks::inline main
