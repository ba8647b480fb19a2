// Compiled as a file of the timeline's screens: the notes board is the home's, reached only
// through what the shell hands in, so this include must fail.
#include "home/notes_board.h"
