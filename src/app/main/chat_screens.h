#pragma once

namespace ks::inline auth {
class AuthCubit;
}
namespace ks::inline chat {
struct ChatPanelDeps;
}

namespace ks::inline main {

// Gives the chat screens the signed-in user of `auth`: the id, and for the greeting the first
// word of the display name, else the e-mail's local part. Nothing without a user.
void setSignedInUser(ChatPanelDeps& deps, const AuthCubit* auth);

// Registers the screens of other areas the chat shows (the settings' model search, the
// meeting views, the stored sessions' list): once at start, before a chat screen is built.
void registerChatScreens();

} // namespace ks::inline main
