#pragma once

namespace ks::inline project {
class PinnedFolder;
}
class QObject;

namespace ks::inline chat {

class ChatCubit;

// The chat's pinned host folder as the project views take it: reads and pins through the chat
// holder and follows its changes. Owned by `parent`; inert once the holder is gone.
PinnedFolder* chatPinnedFolder(ChatCubit* chat, QObject* parent);

} // namespace ks::inline chat
