/*
 * Turns the machine context, one chat and one request into the ClientContext that goes with a chat
 * request. The build starts from the cached machine context, lays the project, modes and pinned
 * folder over it, then walks the enabled servers once to gather both the readable tool list and
 * the desktop permission flags. It changes neither the chat nor the machine, so the result depends
 * on their state at the time of the call.
 */
#include "chat_state/client_context_builder.h"

#include "chat_state/chat_machine.h"
#include "chat_state/chat_repository.h"
#include "settings_state/settings_cubit.h"

#include <QStringList>

namespace ks::inline chat {

ClientContextBuilder::ClientContextBuilder(SettingsCubit* settings, const ChatMachine& machine)
    : m_settings(settings), m_machine(machine) {}

ClientContext ClientContextBuilder::build(const ChatRepository& chat, const Request& request) const {
    // Without a cached machine context the build goes on from a default one.
    ClientContext ctx = m_machine.cachedClientContext().value_or(ClientContext{});
    ctx.projectId = request.projectId;
    ctx.projectName = request.projectName;
    ctx = ctx.withPlanMode(chat.planMode).withLearnMode(chat.learnMode);

    QStringList tools;
    bool read = false, write = false, exec = false, access = false;
    // Once the settings object is gone the QPointer is null, and the context is built as if no
    // server were enabled.
    const QList<McpServerEntry> enabled =
        m_settings ? m_settings->state().enabledServers() : QList<McpServerEntry>{};
    for (const McpServerEntry& e : enabled) {
        switch (e.serverType) {
        case McpServerType::builtIn: {
            if (m_machine.sandboxAnswers())
                tools << QStringLiteral(
                    "File System (read/write/search/move files and directories) + Ubuntu Sandbox "
                    "(execute commands, install packages, run code, convert files)");
            else
                tools << QStringLiteral("File System (read/write/search/move files and directories)");
            break;
        }
        case McpServerType::ide:
            tools << e.name + QStringLiteral(" (IDE)");
            break;
        case McpServerType::custom:
            tools << e.name;
            break;
        case McpServerType::desktop: {
            // A missing capability set counts as an empty one: the entry then grants nothing and
            // is left out of the tool list.
            const QList<DesktopCapability> caps = e.enabledCapabilities.value_or(QList<DesktopCapability>{});
            read = caps.contains(DesktopCapability::read);
            write = caps.contains(DesktopCapability::write);
            exec = caps.contains(DesktopCapability::exec);
            access = read || write || exec;
            QStringList words;
            if (read)
                words << QStringLiteral("read");
            if (write)
                words << QStringLiteral("write");
            if (exec)
                words << QStringLiteral("execute");
            // Read and exec without write give the name followed by " (read/execute)".
            if (access)
                tools << e.name + QStringLiteral(" (") + words.join(QLatin1Char('/')) + QLatin1Char(')');
            break;
        }
        }
    }
    if (chat.availableSpecialists && !chat.availableSpecialists->isEmpty())
        tools << *chat.availableSpecialists;
    if (request.pinnedHostPath)
        ctx = ctx.withPinnedHostPath(*request.pinnedHostPath);
    // No tools at all gives an absent value, not an empty text.
    ctx.connectedTools =
        tools.isEmpty() ? std::nullopt : std::optional<QString>(tools.join(QStringLiteral(", ")));
    ctx.desktopRead = read;
    ctx.desktopWrite = write;
    ctx.desktopExec = exec;
    ctx.desktopAccess = access;
    return ctx;
}

} // namespace ks::inline chat
