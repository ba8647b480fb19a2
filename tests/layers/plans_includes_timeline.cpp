// Compiled as a file of the plans' screens: the timeline's screens are another area's, reached
// only through what the shell hands in, so this include must fail.
#include "timeline/timeline_tab.h"
