// Compiled as a file of the project layer: settings is its sibling, so this include must fail.
#include "settings/settings_cubit.h"
