/*
 * Postpones work until the session has a token, and drops it if its holder has gone.
 */
#include "api/token_wait.h"

#include "api/backend_session.h"
#include "shared/cubit.h"

#include <QPointer>

namespace ks::inline api {

bool deferUntilToken(BackendSession& session, CubitBase* holder, std::function<void()> rerun, bool* pending) {
    if (session.token())
        return false;
    if (pending) {
        if (*pending)
            return true;
        *pending = true;
    }
    QPointer<CubitBase> self(holder);
    session.onceTokenReady([self, pending, rerun = std::move(rerun)] {
        if (!self || self->isClosed())
            return;
        // Cleared before the rerun, so that work can defer itself again; untouched once the holder
        // is gone.
        if (pending)
            *pending = false;
        rerun();
    });
    return true;
}

} // namespace ks::inline api
