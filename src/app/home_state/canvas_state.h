#pragma once

#include "shared/json.h"

#include <QDateTime>
#include <vector>

namespace ks::inline home {

// The canvas payload of one finished reply and when it was pushed.
struct CanvasEntry {
    Json payload;
    QDateTime pushedAt;
};

// The canvas payloads that replies pushed, newest first, and whether the canvas shows.
struct CanvasState {
    std::vector<CanvasEntry> entries;
    bool visible = false;
};

} // namespace ks::inline home
