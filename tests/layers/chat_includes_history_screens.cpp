// Compiled as a file of the chat's screens: the stored sessions' list is another area's screen,
// which the chat reaches through the slot the shell fills, so this include must fail.
#include "chat_history/chat_history_surface.h"
