/*
 * Turns the enabled server entries into one registration request per session and remembers which
 * session the backend accepted. Registering builds the items, awaits the answer, sets the mark and
 * then reports a routing status for each server. The mark steers everything else: a marked session
 * is not registered twice, and only the marked one can be deregistered. Settings changes are
 * compared with the last seen grants and count, and lead to a full redo or a fresh registration.
 * Work under way is not cancelled; a revision counter shows afterwards whether access was
 * withdrawn in the meantime.
 */
#include "chat_state/tool_server_registration.h"

#include "api/session_api.h"
#include "chat_state/chat_machine.h"
#include "settings_state/settings_cubit.h"
#include "shared/debug_log.h"
#include "shared/errors.h"

#include <algorithm>

namespace ks::inline chat {

namespace {
const char* const kToolsLog = "[ChatCubit]";

bool toolServerRegistrationNonEmpty(const std::optional<QString>& v) {
    return v && !v->isEmpty();
}

// Keeps an entry without capabilities as an empty list, so that disabling it later still shows up
// as a missing id.
QList<QPair<QString, QList<DesktopCapability>>> grantedBy(const QList<McpServerEntry>& enabled) {
    QList<QPair<QString, QList<DesktopCapability>>> granted;
    for (const McpServerEntry& e : enabled)
        granted.append({e.id, e.enabledCapabilities.value_or(QList<DesktopCapability>{})});
    return granted;
}
} // namespace

ToolServerRegistration::ToolServerRegistration(SettingsCubit* settings, ChatMachine& machine,
                                               SessionApi& sessions, ChatSide chat, QObject* parent)
    : QObject(parent), m_settings(settings), m_machine(machine), m_sessions(sessions),
      m_chat(std::move(chat)) {
    m_subscriptions.append(m_machine.onBridgeRestarted(this, [this] { onBridgeRestarted(); }));
    if (m_settings) {
        // The starting state is the baseline; without it the first settings change would see every
        // enabled server as new.
        const QList<McpServerEntry> enabled = m_settings->state().enabledServers();
        m_enabledServerCount = int(enabled.size());
        m_grantedAccess = grantedBy(enabled);
        m_subscriptions.append(
            connect(m_settings, &CubitBase::stateChanged, this, [this] { onSettingsChanged(); }));
    }
}

void ToolServerRegistration::close() {
    for (const QMetaObject::Connection& c : m_subscriptions)
        disconnect(c);
    m_subscriptions.clear();
}

// The id is taken by value because the coroutine still needs it after the caller's string may be
// gone. The call ends quietly when there are no settings, nothing is enabled or no entry is
// usable.
QCoro::Task<void> ToolServerRegistration::registerSession(QString sessionId) {
    if (m_registeredSessionId == sessionId || !m_settings)
        co_return;
    const QList<McpServerEntry> enabled = m_settings->state().enabledServers();
    if (enabled.isEmpty())
        co_return;
    m_machine.setBridgeUser(m_chat.userId());
    const std::optional<QString> bridgeUrl = m_machine.bridgeUrl();

    Json items = Json::array();
    QStringList names;
    for (const McpServerEntry& e : enabled) {
        Json item = Json::object();
        // Built-in entries are reached through the local bridge, so without its URL they are left
        // out while the others still go.
        if (e.isBuiltIn) {
            if (!bridgeUrl)
                continue;
            item["name"] = json::toStd(e.name);
            item["url"] = json::toStd(*bridgeUrl);
        } else if (e.serverType == McpServerType::desktop) {
            // A desktop entry needs three things: at least one capability of its own, desktop
            // access granted on the bridge, and a bridge URL. If one is missing, the entry is
            // skipped.
            const bool anySwitch = m_machine.bridgeGrantsDesktopAccess();
            if (!e.enabledCapabilities || e.enabledCapabilities->isEmpty() || !anySwitch || !bridgeUrl)
                continue;
            QStringList caps;
            for (DesktopCapability c : *e.enabledCapabilities)
                caps << desktopCapabilityName(c);
            item["name"] = json::toStd(e.name);
            item["url"] = json::toStd(*bridgeUrl);
            item["mcpType"] = "desktop";
            // Capabilities travel as one comma-separated string, so names a and b are sent as
            // "a,b".
            item["mcpCapabilities"] = json::toStd(caps.join(QLatin1Char(',')));
        } else {
            if (e.url.isEmpty())
                continue;
            item["name"] = json::toStd(e.name);
            item["url"] = json::toStd(e.url);
            if (e.serverType == McpServerType::ide)
                item["mcpType"] = "ide";
        }
        // Collects only the entries really sent, so a failure below does not mark skipped servers
        // as failed.
        names << e.name;
        items.push_back(item);
    }
    if (items.empty())
        co_return;

    // This object and the settings can each be destroyed while the request is awaited, so both are
    // held weakly and tested after it.
    QPointer<ToolServerRegistration> self(this);
    QPointer<SettingsCubit> settings = m_settings;
    // Remembers the revision the items were built under, for comparison once the answer is in.
    const int accessRevision = m_accessRevision;
    try {
        const QString projectId = m_chat.activeProjectId().value_or(QString());
        const McpRoutingResponse answer =
            co_await m_sessions.registerMcpToolsMulti(sessionId, items, projectId);
        if (!self)
            co_return;
        // Set only after the backend has answered, so a failed attempt leaves the session unmarked
        // and free to be tried again.
        m_registeredSessionId = sessionId;
        for (const ServerRoutingDecision& d : answer.servers) {
            if (!settings)
                break;
            if (d.confidence == QLatin1String("high"))
                settings->updateRoutingStatus(d.serverName, McpServerRoutingStatus::routed, d.targetAgents,
                                              int(d.discoveredTools.size()));
            else
                settings->updateRoutingStatus(d.serverName, McpServerRoutingStatus::lowConfidence,
                                              d.targetAgents, int(d.discoveredTools.size()),
                                              d.lowConfidenceReason);
        }
        if (!answer.availableSpecialists.isEmpty())
            m_chat.specialistsNamed(answer.availableSpecialists.join(QStringLiteral(", ")));
        DebugLog::line(kToolsLog, QStringLiteral("MCP registered for session ") + sessionId +
                                      QStringLiteral(" (servers: ") + names.join(QStringLiteral(", ")) +
                                      QStringLiteral(", specialists: ") +
                                      answer.availableSpecialists.join(QStringLiteral(", ")) +
                                      QLatin1Char(')'));
        // While the request ran the session was not yet marked, so onSettingsChanged could not
        // redo it itself. If the revision was 2 at sending and is 3 now, the items carried
        // withdrawn access and are replaced. A session no longer shown is not redone.
        if (m_accessRevision != accessRevision && m_chat.shownSessionId() == sessionId)
            registerAgain(sessionId);
    } catch (const std::exception& e) {
        // The exception may also arrive after this object is gone; nothing is reported then.
        if (!self)
            co_return;
        for (const QString& name : names) {
            if (!name.isEmpty() && settings)
                settings->updateRoutingStatus(name, McpServerRoutingStatus::failed);
        }
        DebugLog::line(kToolsLog, QStringLiteral("MCP register failed: ") + errorText(e));
    }
}

QCoro::Task<void> ToolServerRegistration::deregisterSession(QString sessionId) {
    if (m_registeredSessionId != sessionId)
        co_return;
    QPointer<ToolServerRegistration> self(this);
    try {
        co_await m_sessions.deregisterMcpTools(sessionId);
        DebugLog::line(kToolsLog, QStringLiteral("MCP deregistered for session ") + sessionId);
    } catch (const std::exception& e) {
        // A failure is only logged, and the mark is cleared below all the same, so a following
        // registration is not held back.
        DebugLog::line(kToolsLog, QStringLiteral("MCP deregister failed (ignored): ") + errorText(e));
    }
    // Only this session's mark: another session may have been registered meanwhile.
    if (self && self->m_registeredSessionId == sessionId)
        self->m_registeredSessionId.reset();
}

QCoro::Task<void> ToolServerRegistration::registerAgain(QString sessionId) {
    QPointer<ToolServerRegistration> self(this);
    // Deregistering comes first because registerSession returns at once for a session that is
    // still marked. If nothing is enabled any more, the second step does nothing and the session
    // stays withdrawn.
    co_await deregisterSession(sessionId);
    if (self)
        co_await self->registerSession(sessionId);
}

QCoro::Task<void> ToolServerRegistration::onBridgeRestarted() {
    const std::optional<QString> sessionId = m_chat.shownSessionId();
    if (toolServerRegistrationNonEmpty(sessionId))
        co_await registerAgain(*sessionId);
}

void ToolServerRegistration::onSettingsChanged() {
    const QList<McpServerEntry> enabled = m_settings->state().enabledServers();
    const QList<QPair<QString, QList<DesktopCapability>>> granted = grantedBy(enabled);

    // Access taken away: an entry no longer enabled, or a capability withdrawn.
    bool revoked = false;
    // Looks only for losses: an entry going from capabilities a and b to a alone is a revocation,
    // while going from a to a and b is not.
    for (const auto& [id, caps] : m_grantedAccess) {
        const auto now =
            std::find_if(granted.begin(), granted.end(), [&](const auto& g) { return g.first == id; });
        if (now == granted.end()) {
            revoked = true;
            break;
        }
        for (DesktopCapability c : caps) {
            if (!now->second.contains(c))
                revoked = true;
        }
    }

    // Raised even when no session is marked yet, since that is how a registration still under way
    // learns of the change.
    if (revoked)
        ++m_accessRevision;
    const int count = int(enabled.size());
    const std::optional<QString> sessionId = m_chat.shownSessionId();
    if (revoked && toolServerRegistrationNonEmpty(sessionId) && m_registeredSessionId == sessionId) {
        // The backend would keep the old registration: an agent must not keep access the
        // user took away, so the session is registered again with what is left (and with
        // any entry enabled in the same change).
        registerAgain(*sessionId);
    } else if (count > m_enabledServerCount && toolServerRegistrationNonEmpty(sessionId)) {
        // Without clearing the mark registerSession would return early and the added server would
        // never reach the backend.
        m_registeredSessionId.reset();
        registerSession(*sessionId);
    }
    // The baselines move last, after both comparisons have used the old values.
    m_enabledServerCount = count;
    m_grantedAccess = granted;
}

} // namespace ks::inline chat

#include "moc_tool_server_registration.cpp"
