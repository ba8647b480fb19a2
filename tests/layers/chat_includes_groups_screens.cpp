// Compiled as a file of the chat: it reaches the meeting views through the shell, never the groups'
// screens, so this include must fail.
#include "groups/group_chat_widget.h"
