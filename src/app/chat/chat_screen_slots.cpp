/*
 * Holds the process-wide slot set, created on the first call.
 */
#include "chat/chat_screen_slots.h"

namespace ks::inline chat {

ChatScreenSlots& ChatScreenSlots::registered() {
    static ChatScreenSlots slots;
    return slots;
}

} // namespace ks::inline chat
