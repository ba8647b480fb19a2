#pragma once

namespace ks::inline main {

// Registers the screens of other areas the chat shows (the settings' model search, the
// meeting views, the stored sessions' list): once at start, before a chat screen is built.
void registerChatScreens();

} // namespace ks::inline main
