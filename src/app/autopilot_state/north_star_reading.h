#pragma once

#include "autopilot_state/north_star_summary.h"
#include "vision_state/vision_state.h"

namespace ks::inline autopilot {

// The North Star summary of a vision holder's state: only a loaded state has data.
NorthStarSummary northStarSummaryOf(const VisionState& state);

} // namespace ks::inline autopilot
