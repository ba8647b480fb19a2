#pragma once

#include <QPointer>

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
// A missing chat or project holder only turns the features that need them into a message.
struct LessonDeps {
    api::BackendSession* backend = nullptr;
    QPointer<chat::ChatCubit> chat;
    QPointer<project::ProjectCubit> projects;
};

} // namespace ks::inline morvik
