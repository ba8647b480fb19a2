#pragma once

class ChatCubit;
class PinnedFolder;
class QObject;

// The chat's pinned host folder as the project views take it: reads and pins through the chat
// holder and follows its changes. Owned by `parent`; inert once the holder is gone.
PinnedFolder* chatPinnedFolder(ChatCubit* chat, QObject* parent);
