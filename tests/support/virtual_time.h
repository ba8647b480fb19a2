#pragma once

#include "shared/clock.h"

#include <QDeadlineTimer>
#include <QTest>
#include <functional>

namespace ks::inline testing {

// How `advanceClockUntil` moves the clock.
struct ClockSteps {
    // Virtual time per step.
    qint64 stepMs = 250;
    // Real time given between steps to what does not run on the clock (a process starting or
    // ending, a loopback reply).
    int realMs = 50;
    // Real time after which the wait gives up.
    int limitMs = 30'000;
    // When set, the clock moves only while it holds: while the code under test waits for the
    // clock (a pause before a retry) rather than for real work that time moving on would cut
    // short (a deadline running while a process starts). Otherwise the clock always moves.
    std::function<bool()> mayAdvance;
};

// Waits until `done` holds, moving `clock` meanwhile. A test that waits for something the code
// schedules on the virtual clock must move that clock while it waits: a wait in real time
// alone lasts until its limit, as a pause or a retry on the clock never comes. False when
// `done` still does not hold once the limit has passed.
inline bool advanceClockUntil(VirtualClock& clock, const std::function<bool()>& done,
                              const ClockSteps& steps = {}) {
    const QDeadlineTimer limit(steps.limitMs);
    while (!QTest::qWaitFor(done, steps.realMs)) {
        if (limit.hasExpired())
            return done();
        if (!steps.mayAdvance || steps.mayAdvance())
            clock.advance(steps.stepMs);
    }
    return true;
}

} // namespace ks::inline testing
