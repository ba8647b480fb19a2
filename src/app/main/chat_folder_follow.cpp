/*
 * Reacts to each state change of the project cubit by comparing the open project's folder with the
 * chat's pinned folder and replacing the pin where the two do not fit. The constructor also runs
 * the comparison once, for a project that is already open.
 */
#include "main/chat_folder_follow.h"

#include "chat_state/chat_cubit.h"
#include "project_state/project_cubit.h"
#include "workspace/project_workspace_panel.h"

namespace ks::inline main {

namespace {

const QString kChatFolderDefaultId = QStringLiteral("__default__");

QString normalisedPath(QString path) {
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path.toLower();
}

} // namespace

ChatFolderFollow::ChatFolderFollow(ProjectWorkspacePanel& panel) : QObject(&panel), m_panel(panel) {
    if (ProjectCubit* projects = panel.deps().projects) {
        connect(projects, &CubitBase::stateChanged, this, &ChatFolderFollow::onProjectState);
        // A panel made while a project is open (the window came back from its settings).
        onProjectState();
    }
}

bool ChatFolderFollow::isPathUnder(const QString& child, const QString& parent) {
    const QString c = normalisedPath(child);
    const QString p = normalisedPath(parent);
    // The added slash keeps siblings apart: "/work/app2" is not under "/work/app". Normalising
    // first makes "C:\Work\App\" and "c:/work/app" equal.
    return c == p || c.startsWith(p + QLatin1Char('/'));
}

// Runs only once the constructor has found a project cubit, so that pointer is used unchecked
// here, while the chat may be null.
void ChatFolderFollow::onProjectState() {
    ChatCubit* chat = m_panel.deps().chat;
    const auto* detail = std::get_if<ProjectDetailLoaded>(&m_panel.deps().projects->state());
    if (!chat || !detail || detail->project.projectId == kChatFolderDefaultId)
        return;
    const Project& project = detail->project;
    const std::optional<QString> folder = project.hostProjectPath && !project.hostProjectPath->isEmpty()
                                              ? project.hostProjectPath
                                              : std::nullopt;
    const std::optional<QString> pinned = chat->pinnedHostPath();
    // With the folder "/work/app", a pin on "/work/app/src" stays and one on "/tmp" is replaced. A
    // project without a folder passes on nullopt.
    if (pinned != folder && (!pinned || !folder || !isPathUnder(*pinned, *folder)))
        chat->setPinnedHostPath(folder);
}

} // namespace ks::inline main

#include "moc_chat_folder_follow.cpp"
