#pragma once

#include "shared/json.h"

#include <vector>

// The canvas payloads that replies pushed, newest first, and whether the canvas shows.
struct CanvasState {
    std::vector<Json> entries;
    bool visible = false;
};
