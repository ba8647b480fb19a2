// Compiled as a file of the project state: the state lies below the screens built on it, so
// this include must fail.
#include "project/projects_panel.h"
