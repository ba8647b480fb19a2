#pragma once

#include "shared/clock.h"

#include <QDeadlineTimer>
#include <QTest>
#include <functional>

namespace ks::inline testing {

// Waits until `done` holds, moving `clock` meanwhile to the end of each pause the code waits
// through (a back-off, a debounce, the interval between polls). Time moves only while the code
// waits on the clock alone: never to a limit, which would cut short real work that runs under
// it (a program starting, a loopback reply), however slow the machine is. A test that wants a
// limit to pass says so with `advance`, once it knows the work under the limit will not end.
// False when `done` still does not hold once `limitMs` of real time has passed.
inline bool advanceClockUntil(VirtualClock& clock, const std::function<bool()>& done, int limitMs = 30'000) {
    const QDeadlineTimer limit(limitMs);
    // Between moves, what does not run on the clock gets its turn.
    constexpr int kRealTurnMs = 20;
    while (!QTest::qWaitFor(done, kRealTurnMs)) {
        if (limit.hasExpired())
            return done();
        clock.advanceToNextPause();
    }
    return true;
}

} // namespace ks::inline testing
