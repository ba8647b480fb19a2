#pragma once

#include "ui/scrolling_strip.h"
#include "ui/strip_entry.h"

namespace ks::inline testing {

// Whether each entry of `strip` is cut as its place says: one in view only in part is cut (unless
// it is wider than the view, when it shows in part rather than not at all), one whole in view is
// not. The strip cuts its entries in a pass after the one that lays its row out, so a test that
// reads which entries show whole waits for this first.
inline bool cutsFollowTheView(const ScrollingStrip& strip) {
    const QRect inView = strip.view();
    for (const StripEntry* e : strip.entries()) {
        const QRect at = e->geometry();
        const bool inPart = at.intersects(inView) && !inView.contains(at) && at.width() <= inView.width();
        if (e->isCut() != inPart)
            return false;
    }
    return true;
}

} // namespace ks::inline testing
