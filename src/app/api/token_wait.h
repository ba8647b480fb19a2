#pragma once

#include <functional>

namespace ks::inline shared {
class CubitBase;
}

namespace ks::inline api {

class BackendSession;

// Holds a state holder's backend work until the user's token is there. Returns false when the
// token is set (go on now). Otherwise `rerun` runs once on the first token, unless the holder
// is gone or closed by then, and it returns true. With `pending`, a second deferral while one
// waits queues nothing more.
bool deferUntilToken(CubitBase* holder, std::function<void()> rerun, bool* pending = nullptr);
// The same for the token of `session`.
bool deferUntilToken(BackendSession& session, CubitBase* holder, std::function<void()> rerun,
                     bool* pending = nullptr);

} // namespace ks::inline api
