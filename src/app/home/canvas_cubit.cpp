/*
 * Puts a new payload in front of the earlier ones and shows the canvas; once kMaxEntries are held,
 * the oldest drops out.
 */
#include "home/canvas_cubit.h"

CanvasCubit::CanvasCubit(QObject* parent) : Cubit<CanvasState>(CanvasState{}, parent) {}

void CanvasCubit::push(const Json& payload) {
    CanvasState next;
    next.entries.reserve(kMaxEntries);
    next.entries.push_back(payload);
    for (const Json& old : state().entries) {
        if (static_cast<int>(next.entries.size()) >= kMaxEntries)
            break;
        next.entries.push_back(old);
    }
    next.visible = true;
    emitState(std::move(next));
}

