/*
 * Builds a new state for each push and emits it whole, leaving the current state unaltered until
 * then.
 */
#include "home_state/canvas_cubit.h"

#include "shared/clock.h"

namespace ks::inline home {

CanvasCubit::CanvasCubit(QObject* parent) : Cubit<CanvasState>(CanvasState{}, parent) {}

void CanvasCubit::push(const Json& payload) {
    CanvasState next;
    next.entries.reserve(kMaxEntries);
    next.entries.push_back(CanvasEntry{payload, Clock::instance().now()});
    for (const CanvasEntry& old : state().entries) {
        // The new entry already fills one place, so with 20 entries held only the first 19 are
        // copied and the oldest drops out.
        if (static_cast<int>(next.entries.size()) >= kMaxEntries)
            break;
        next.entries.push_back(old);
    }
    next.visible = true;
    emitState(std::move(next));
}

void CanvasCubit::clear() {
    // The empty, hidden canvas is one state: clearing it again tells nobody.
    if (state().entries.empty() && !state().visible)
        return;
    emitState(CanvasState{});
}

} // namespace ks::inline home

#include "moc_canvas_cubit.cpp"
