// Compiled as a file of the project layer: home is its sibling, so this include must fail.
#include "home_state/home_cubit.h"
