// Compiled as a file of the home layer: the project screens are its sibling's, so this include
// must fail.
#include "project/projects_panel.h"
