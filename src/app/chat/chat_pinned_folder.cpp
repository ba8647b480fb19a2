/*
 * Builds a PinnedFolder from a getter and a setter that share one guarded pointer to the chat,
 * plus a connection that passes on the chat's path changes.
 */
#include "chat/chat_pinned_folder.h"

#include "chat_state/chat_cubit.h"
#include "project_state/pinned_folder.h"

#include <QPointer>

namespace ks::inline chat {

PinnedFolder* chatPinnedFolder(ChatCubit* chat, QObject* parent) {
    QPointer<ChatCubit> holder(chat);
    auto* folder = new PinnedFolder(
        [holder]() -> std::optional<QString> { return holder ? holder->pinnedHostPath() : std::nullopt; },
        [holder](const std::optional<QString>& path) {
            if (holder)
                holder->setPinnedHostPath(path);
        },
        parent);
    // A null chat has no signal to connect; the folder is returned all the same.
    if (chat)
        QObject::connect(chat, &ChatCubit::pinnedHostPathChanged, folder, &PinnedFolder::changed);
    return folder;
}

} // namespace ks::inline chat
