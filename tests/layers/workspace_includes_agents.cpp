// Compiled as a file of the workspace host: it knows no family and no other area's screens (the
// shell registers the Agents tab), so this include must fail.
#include "agents/agents_board.h"
