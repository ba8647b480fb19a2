#pragma once

#include "home_state/canvas_state.h"
#include "shared/cubit.h"

namespace ks::inline home {

class CanvasCubit : public Cubit<CanvasState> {
    Q_OBJECT
public:
    explicit CanvasCubit(QObject* parent = nullptr);

    // Puts the payload first, keeps at most kMaxEntries, and shows the canvas.
    void push(const Json& payload);
    // Back to empty and hidden; an empty, hidden canvas stays as it is.
    void clear();

    static constexpr int kMaxEntries = 20;
};

} // namespace ks::inline home
