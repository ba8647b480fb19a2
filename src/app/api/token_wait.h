#pragma once

#include <functional>

namespace ks::inline shared {
class CubitBase;
}

namespace ks::inline api {

class BackendSession;

// Holds a state holder's backend work until the session's token is there. Returns false when
// the token is set (go on now). Otherwise `rerun` runs once on the first token, unless the
// holder is gone or closed by then (or the session ended), and it returns true. With
// `pending`, a second deferral while one waits queues nothing more.
bool deferUntilToken(BackendSession& session, CubitBase* holder, std::function<void()> rerun,
                     bool* pending = nullptr);

} // namespace ks::inline api
