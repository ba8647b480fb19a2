// Compiled as a file of the autopilot's screens: they see the vision's state, never its screens,
// so this include must fail.
#include "vision/vision_workspace_panel.h"
