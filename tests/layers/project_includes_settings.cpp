// Compiled as a file of the project screens: the settings screens are another area's, so this
// include must fail.
#include "settings/settings_page.h"
