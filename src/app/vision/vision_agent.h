#pragma once

namespace ks::inline vision {

// Asks the main window to open the project planner's chat. Only the signal: the chat side
// panel chooses the agent, and nothing is sent from here.
void openVisionAgent();

} // namespace ks::inline vision
