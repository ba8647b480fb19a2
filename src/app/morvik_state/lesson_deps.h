#pragma once

#include "shared/not_null.h"

#include <QString>
#include <functional>
#include <optional>

namespace ks::inline api {
class BackendSession;
}
namespace ks::inline chat {
class ChatCubit;
}

namespace ks::inline morvik {

// What the learning screens work with besides their own holder: the user's backend access,
// the chat that lessons are handed to and the open project's folder.
struct LessonDeps {
    NotNull<BackendSession> backend;
    // Without it, "Ask Morvik", "Add to Morvik chat" and the exports the agent makes say to
    // open the chat panel instead.
    MaybeNull<ChatCubit> chat = nullptr;
    // The open project's folder as it is when asked. Without it, or while it gives none, a
    // lesson's code sources cannot be opened.
    std::function<std::optional<QString>()> hostFolder = {};
};

} // namespace ks::inline morvik
