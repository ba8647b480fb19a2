// Compiled as a file of the project layer: home is its sibling, so this include must fail.
#include "home/home_cubit.h"
