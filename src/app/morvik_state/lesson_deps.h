#pragma once

#include "shared/not_null.h"

namespace ks::inline api {
class BackendSession;
}
namespace ks::inline chat {
class ChatCubit;
}
namespace ks::inline project {
class ProjectCubit;
}

namespace ks::inline morvik {

// What the learning screens work with besides their own holder: the user's backend access,
// the chat that lessons are handed to and the project holder that knows the project's folder.
struct LessonDeps {
    NotNull<BackendSession> backend;
    // Without it, "Ask Morvik", "Add to Morvik chat" and the exports the agent makes say to
    // open the chat panel instead.
    MaybeNull<ChatCubit> chat = nullptr;
    // Without it, a lesson's code sources cannot be opened: no project folder is known.
    MaybeNull<ProjectCubit> projects = nullptr;
};

} // namespace ks::inline morvik
