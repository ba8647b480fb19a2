// Compiled as a file of the markdown engine: it draws in the look its views give it and does not
// see the theme, so this include must fail.
#include "theme/app_theme.h"
