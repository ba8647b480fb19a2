// Compiled as a file of the home layer: project is its sibling, so this include must fail.
#include "project/project_cubit.h"
