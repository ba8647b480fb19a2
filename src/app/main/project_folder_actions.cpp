/*
 * Turns a picked folder, a picked file, a drop or a clone address into a project. The folder, file
 * and drop paths reduce their input to one folder and meet in linkAndOpen, which asks before
 * moving an open project, links through the project cubit, pins the folder in the chat and then
 * emits folderOpened. Cloning has its own path, because the cubit returns the new folder, but ends
 * with the same pin and signal. Everything runs as coroutines, so the objects needed after a wait
 * are held by QPointer and tested again.
 */
#include "main/project_folder_actions.h"

#include "chat_state/chat_cubit.h"
#include "main/clone_repo_dialog.h"
#include "project_state/project_cubit.h"
#include "shared/errors.h"
#include "shared/host_path.h"
#include "shared/shown_error.h"
#include "ui/confirm_dialog.h"
#include "ui/dialog_sheet.h"
#include "ui/host_pickers.h"
#include "ui/snack.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFileInfo>
#include <QWidget>
#include <utility>

namespace ks::inline main {

namespace {

const QString kFolderActionsDefaultId = QStringLiteral("__default__");

using RelinkConfirm = ProjectFolderActions::RelinkConfirm;

// Holds the replacement for the question in one place for the whole process. An empty function
// counts as not set, so passing one to setRelinkConfirmForTests brings the dialog back.
RelinkConfirm& relinkOverride() {
    static RelinkConfirm confirm;
    return confirm;
}

// The text is taken by value because a coroutine outlives the call that starts it; a reference
// could dangle by the time the dialog is answered.
QCoro::Task<bool> sheetConfirm(QWidget* parent, QString text) {
    ConfirmRequest request;
    request.title = QStringLiteral("Link folder");
    request.paragraphs = {std::move(text)};
    request.yesText = QStringLiteral("Link");
    request.objectName = QStringLiteral("relinkDialog");
    co_return co_await askConfirmation(parent, std::move(request));
}

// Compares spelling only, without looking at the disk: "/work/x/../app/" and "/work/app" are the
// same, but a symbolic link and its target, or two spellings that differ in case, are not.
bool samePath(const QString& a, const QString& b) {
    return QDir::cleanPath(QDir::fromNativeSeparators(a)) == QDir::cleanPath(QDir::fromNativeSeparators(b));
}

} // namespace

ProjectFolderActions::ProjectFolderActions(QWidget& host, ProjectCubit& projects, MaybeNull<ChatCubit> chat)
    : QObject(&host), m_host(host), m_projects(&projects), m_chat(chat) {}

// Walks from the end because a trailing separator may leave an empty last segment.
QString ProjectFolderActions::folderProjectName(const QString& folder) {
    const QStringList parts = HostPath::split(folder);
    for (auto it = parts.crbegin(); it != parts.crend(); ++it) {
        if (!it->isEmpty())
            return *it;
    }
    return QStringLiteral("Project");
}

std::optional<Project> ProjectFolderActions::openRealProject(const ProjectState& state) {
    if (const auto* open = std::get_if<ProjectDetailLoaded>(&state)) {
        if (open->project.projectId != kFolderActionsDefaultId)
            return open->project;
    }
    return std::nullopt;
}

void ProjectFolderActions::setRelinkConfirmForTests(RelinkConfirm confirm) {
    relinkOverride() = std::move(confirm);
}

QCoro::Task<void> ProjectFolderActions::openFolder() {
    QPointer<ProjectFolderActions> self(this);
    const std::optional<QString> folder = co_await HostPickers::pickFolder(m_host.window());
    if (!self || !folder || folder->isEmpty())
        co_return;
    co_await linkAndOpen(*folder);
}

QCoro::Task<void> ProjectFolderActions::openFile() {
    QPointer<ProjectFolderActions> self(this);
    const std::optional<QString> file = co_await HostPickers::pickFile(m_host.window());
    if (!self || !file || file->isEmpty())
        co_return;
    // A file stands for the folder that holds it: "/work/app/main.cpp" links "/work/app".
    co_await linkAndOpen(QFileInfo(*file).absolutePath());
}

QCoro::Task<void> ProjectFolderActions::handleDrop(QStringList paths) {
    if (paths.isEmpty())
        co_return;
    QString folder = paths.first();
    if (folder.isEmpty())
        co_return;
    // Anything that is not an existing directory is treated as a file, so its parent is linked.
    const QFileInfo info(folder);
    if (!info.isDir())
        folder = info.absolutePath();
    co_await linkAndOpen(folder);
}

QCoro::Task<void> ProjectFolderActions::linkAndOpen(QString folder) {
    QPointer<ProjectFolderActions> self(this);
    QPointer<ProjectCubit> projects = m_projects;
    QPointer<ChatCubit> chat = m_chat;
    if (!projects)
        co_return;
    const std::optional<Project> open = openRealProject(projects->state());
    // Re-linking the open project to another folder moves its watch and index: ask first.
    if (open && open->hostProjectPath && !open->hostProjectPath->isEmpty() &&
        !samePath(*open->hostProjectPath, folder)) {
        const QString text = QStringLiteral("Link ") + open->name + QStringLiteral(" to ") + folder +
                             QStringLiteral("? It is linked to ") + *open->hostProjectPath +
                             QStringLiteral(" now.");
        // A copy is kept in the coroutine, so the function stays alive during the wait even if the
        // override is replaced meanwhile.
        RelinkConfirm confirm = relinkOverride() ? relinkOverride() : RelinkConfirm(sheetConfirm);
        const bool agreed = co_await confirm(m_host.window(), text);
        if (!self || !agreed)
            co_return;
    }
    // An open project keeps its own name and id, so the link changes its folder rather than making
    // a second project. Without one, "/work/app" is linked as "app" with no id.
    const QString name = open && !open->name.isEmpty() ? open->name : folderProjectName(folder);
    const std::optional<QString> projectId = open ? std::optional<QString>(open->projectId) : std::nullopt;
    try {
        co_await projects->linkProject(folder, name, projectId);
    } catch (const std::exception& e) {
        if (self)
            Snack::show(&m_host, QStringLiteral("⚠️ Could not open folder: ") + shownErrorText(e), 4000,
                        true);
        co_return;
    }
    // Tested apart from self: the link is already made, so the chat gets its folder even if the
    // view has closed.
    if (chat)
        chat->setPinnedHostPath(folder);
    if (self)
        Q_EMIT folderOpened();
}

QCoro::Task<void> ProjectFolderActions::cloneFromUrl() {
    QPointer<ProjectFolderActions> self(this);
    // Kept until its answer is read.
    QPointer<CloneRepoDialog> dialog = new CloneRepoDialog(m_host.window());
    openAsSheet(dialog, &m_host);
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    if (!dialog)
        co_return;
    // The answer is read before deleteLater, and a dismissed dialog counts as no answer.
    const std::optional<CloneRequest> answer = result == QDialog::Accepted ? dialog->request() : std::nullopt;
    dialog->deleteLater();
    if (!self || !answer)
        co_return;
    const CloneRequest request = *answer;
    QPointer<ProjectCubit> projects = m_projects;
    QPointer<ChatCubit> chat = m_chat;
    if (!projects)
        co_return;
    Snack::show(&m_host, QStringLiteral("⏳ Cloning repository…"), 4000);
    QString cloned;
    try {
        cloned = co_await projects->cloneFromUrl(request.url, request.branch, request.parentFolder);
    } catch (const std::exception& e) {
        if (self)
            Snack::show(&m_host, QStringLiteral("⚠️ Clone failed: ") + shownErrorText(e), 4000, true);
        co_return;
    }
    if (chat)
        chat->setPinnedHostPath(cloned);
    if (!self)
        co_return;
    Q_EMIT folderOpened();
    Snack::show(&m_host, QStringLiteral("✓ Cloned into ") + cloned, 4000);
}

} // namespace ks::inline main

#include "moc_project_folder_actions.cpp"
