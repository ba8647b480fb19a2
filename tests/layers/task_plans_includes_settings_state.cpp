// Compiled as a file of the Tasks tab, which names the chat's state: the chat's state uses the
// settings store, but a layer sees only what it names, not what those layers use, so this
// include must fail.
#include "settings_state/settings_cubit.h"
