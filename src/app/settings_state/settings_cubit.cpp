/*
 * Holds the app's settings as one state object, fills it from the preferences and keeps the
 * desktop bridge in step. Loading reads the simple settings first, then the tool servers,
 * completing that list with missing default entries or falling back to the defaults altogether.
 * Each later change copies the current state, alters the copy, emits it and then stores the part
 * that changed; routing results are emitted but not stored. Changes to the desktop capabilities or
 * the sandbox mode also go to the bridge, awaited when a caller asks for them and left to run on
 * their own during loading.
 */
#include "settings_state/settings_cubit.h"

#include "shared/debug_log.h"
#include "shared/desktop_bridge_settings.h"
#include "shared/errors.h"
#include "shared/preferences.h"

#include <QUuid>

namespace ks::inline settings {

namespace {

constexpr const char* kLog = "[SettingsCubit]";
const QString kFileSystemName = QStringLiteral("File System");

McpServerEntry makeEntry(const char* id, const char* name, bool enabled, bool builtIn, McpServerType type,
                         std::optional<QList<DesktopCapability>> caps = std::nullopt) {
    McpServerEntry e;
    e.id = QString::fromLatin1(id);
    e.name = QString::fromLatin1(name);
    e.enabled = enabled;
    e.isBuiltIn = builtIn;
    e.serverType = type;
    e.enabledCapabilities = std::move(caps);
    return e;
}

// A missing list counts as nothing granted.
bool has(const std::optional<QList<DesktopCapability>>& caps, DesktopCapability c) {
    return caps && caps->contains(c);
}

// The push tasks run on their own: nobody waits for them, so their failures end here.
QCoro::Task<void> pushCapabilities(DesktopBridgeSettings* bridge, bool read, bool write, bool exec) {
    try {
        co_await bridge->setDesktopCapabilities(read, write, exec);
    } catch (const std::exception& e) {
        DebugLog::line(kLog, QStringLiteral("pushing Desktop capabilities failed: ") + errorText(e));
    }
}

// Takes the mode by value: nobody awaits this task, so the caller's string may be gone by the time
// the coroutine resumes.
QCoro::Task<void> pushSandboxMode(DesktopBridgeSettings* bridge, QString mode) {
    try {
        co_await bridge->setSandboxMode(mode);
    } catch (const std::exception& e) {
        DebugLog::line(kLog, QStringLiteral("pushing the sandbox mode failed: ") + errorText(e));
    }
}

} // namespace

SettingsCubit::SettingsCubit(DesktopBridgeSettings& bridge, MaybeNull<Preferences> prefs, QObject* parent)
    : Cubit<SettingsState>(SettingsState{}, parent), m_bridge(bridge), m_prefs(prefs) {
    // QCoro tasks start at once and load() has no suspension point, so loading has run to its end
    // when the constructor returns. Only the pushes to the bridge may still be under way.
    load();
}

// A store handed to the constructor takes precedence over the shared instance.
Preferences& SettingsCubit::prefs() const {
    return m_prefs ? *m_prefs : Preferences::instance();
}

DesktopBridgeSettings& SettingsCubit::bridge() const {
    return *m_bridge;
}

// The order is relied on by load(), which takes index 0 as the built-in row and index 3 as the
// desktop row. A new default belongs after these, or the indexes there must change too.
QList<McpServerEntry> SettingsCubit::builtInEntries() {
    return {
        makeEntry(kBuiltInId, "File System", true, true, McpServerType::builtIn),
        makeEntry(kIntellijId, "IntelliJ IDEA", false, false, McpServerType::ide),
        makeEntry(kVscodeId, "VS Code", false, false, McpServerType::ide),
        makeEntry(kDesktopId, "Desktop File Access", true, false, McpServerType::desktop,
                  QList<DesktopCapability>{DesktopCapability::read}),
    };
}

QCoro::Task<void> SettingsCubit::load() {
    Preferences& store = prefs();
    SettingsState next;
    // A value of another type than the setting's reads as its default: one odd key must not
    // keep the rest of the settings, the tool servers above all, from loading.
    const auto readBool = [&store](const char* key, bool fallback) {
        const auto v = store.readBool(QString::fromLatin1(key));
        if (v.status == Preferences::Read::WrongType)
            DebugLog::line(
                kLog, QStringLiteral("\"%1\" is not a boolean — using its default").arg(QLatin1String(key)));
        return v.ok() ? v.value : fallback;
    };
    const auto readText = [&store](const char* key, const QString& fallback) {
        const auto v = store.readString(QString::fromLatin1(key));
        if (v.status == Preferences::Read::WrongType)
            DebugLog::line(
                kLog, QStringLiteral("\"%1\" is not a text — using its default").arg(QLatin1String(key)));
        return v.ok() ? v.value : fallback;
    };
    next.showContextIndicator = readBool("showContextIndicator", true);
    next.sandboxDownloadPath = readText("sandboxDownloadPath", QString());
    next.showProjectTabsForDefault = readBool("showProjectTabsForDefault", false);
    next.uiCanvasEnabled = readBool("uiCanvasEnabled", true);
    next.gitInitEnabled = readBool("gitInitEnabled", true);
    next.floatingInputMode = readBool("floatingInputMode", false);
    next.sandboxMode = readText("sandboxMode", QStringLiteral("local"));
    // Done before the server list is looked at, so the bridge gets the mode whichever way the rest
    // of the load goes.
    _pushSandboxMode(next.sandboxMode);

    const auto stored = store.readString(QString::fromLatin1(kServersKey));
    // Nothing stored yet: the defaults are shown but not written. The pushed rights match the
    // default desktop entry, which grants read alone.
    if (stored.status == Preferences::Read::Absent || (stored.ok() && stored.value.isEmpty())) {
        next.mcpServers = builtInEntries();
        emitState(std::move(next));
        _pushCapabilities(true, false, false);
        co_return;
    }

    try {
        // Thrown so that a value of the wrong type takes the same fallback as broken JSON. The
        // list is read as a whole: one element that is not an object, or that fromJson rejects,
        // abandons all of it.
        if (!stored.ok())
            throw FormatException(QStringLiteral("the stored tool-server list is not a text"));
        const Json list = json::parse(stored.value.toUtf8());
        if (!list.is_array())
            json::throwWrongType(kServersKey, "List", list);
        QList<McpServerEntry> servers;
        for (const Json& element : list) {
            if (!element.is_object())
                json::throwWrongType(kServersKey, "Map", element);
            servers.append(McpServerEntry::fromJson(element));
        }
        const QList<McpServerEntry> defaults = builtInEntries();
        const auto hasId = [&servers](const QString& id) {
            return std::any_of(servers.begin(), servers.end(),
                               [&id](const McpServerEntry& e) { return e.id == id; });
        };
        // The built-in row is recognised by its flag, not its id, and goes to the front when
        // missing. The other defaults are matched by id and go to the end, so a stored list
        // holding just a custom server A becomes File System, A, IntelliJ IDEA, VS Code, Desktop
        // File Access.
        if (std::none_of(servers.begin(), servers.end(), [](const McpServerEntry& e) { return e.isBuiltIn; }))
            servers.prepend(defaults[0]);
        for (int i = 1; i < defaults.size(); ++i) {
            if (!hasId(defaults[i].id))
                servers.append(defaults[i]);
        }
        // Older versions named the built-in row differently.
        bool renamed = false;
        for (McpServerEntry& e : servers) {
            if (!e.isBuiltIn || e.name == kFileSystemName)
                continue;
            // Built from scratch, so only the id, url and enabled flag carry over; a voice map or
            // capabilities on the old row are dropped.
            McpServerEntry fresh;
            fresh.id = e.id;
            fresh.name = kFileSystemName;
            fresh.url = e.url;
            fresh.enabled = e.enabled;
            fresh.isBuiltIn = true;
            fresh.serverType = McpServerType::builtIn;
            e = fresh;
            renamed = true;
        }
        // Stores the completed list, defaults added above included. Without a rename those
        // additions stay in memory until the next change to the servers.
        if (renamed)
            _writeServers(servers);
        // The step above made sure that a row with this id exists, so the default is just a
        // starting value. The first match wins.
        McpServerEntry desktop = defaults[3];
        for (const McpServerEntry& e : servers) {
            if (e.id == QLatin1String(kDesktopId)) {
                desktop = e;
                break;
            }
        }
        next.mcpServers = servers;
        emitState(std::move(next));
        // The bridge is told what the stored entry grants, so a user's earlier choice is in force
        // again after a restart.
        _pushCapabilities(has(desktop.enabledCapabilities, DesktopCapability::read),
                          has(desktop.enabledCapabilities, DesktopCapability::write),
                          has(desktop.enabledCapabilities, DesktopCapability::exec));
    } catch (const std::exception& e) {
        DebugLog::line(kLog,
                       QStringLiteral("could not load persisted settings (") + errorText(e) +
                           QStringLiteral(") — falling back to defaults AND restoring Desktop capabilities "
                                          "from the default entry."));
        // Only the server list falls back; the simple settings read earlier stay in the state. The
        // fallback itself writes nothing to the preferences.
        next.mcpServers = builtInEntries();
        emitState(std::move(next));
        _pushCapabilities(true, false, false);
    }
}

void SettingsCubit::_writeServers(const QList<McpServerEntry>& servers) {
    // Only the holder's before-load state has no entries; writing it would wipe the user's
    // stored servers.
    if (servers.isEmpty()) {
        DebugLog::line(kLog, QStringLiteral("refusing to store an empty tool-server list"));
        return;
    }
    Json list = Json::array();
    for (const McpServerEntry& e : servers)
        list.push_back(e.toJson());
    prefs().setString(QString::fromLatin1(kServersKey), QString::fromUtf8(json::dump(list)));
}

// Listeners see the new list before it is stored. The servers are copied into the state, not
// moved, because the write still needs them.
void SettingsCubit::_emitAndWriteServers(QList<McpServerEntry> servers) {
    SettingsState next = state();
    next.mcpServers = servers;
    emitState(std::move(next));
    _writeServers(servers);
}

// Applies the change to each entry with this id. An unknown id alters nothing, yet the same list
// is still emitted and stored.
void SettingsCubit::_changeEntry(const QString& id,
                                 const std::function<McpServerEntry(const McpServerEntry&)>& change) {
    QList<McpServerEntry> servers = state().mcpServers;
    for (McpServerEntry& e : servers) {
        if (e.id == id)
            e = change(e);
    }
    _emitAndWriteServers(std::move(servers));
}

QCoro::Task<void> SettingsCubit::addServer(QString name, QString url) {
    QList<McpServerEntry> servers = state().mcpServers;
    McpServerEntry e;
    // A random id keeps two servers with the same name and URL apart, since later changes look
    // entries up by id.
    e.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    e.name = name.trimmed();
    e.url = url.trimmed();
    e.enabled = true;
    e.serverType = McpServerType::custom;
    servers.append(e);
    _emitAndWriteServers(std::move(servers));
    co_return;
}

QCoro::Task<void> SettingsCubit::removeServer(QString id) {
    QList<McpServerEntry> servers = state().mcpServers;
    // Built-in, IDE and desktop rows are never removed, even when their id is given.
    servers.removeIf([&id](const McpServerEntry& e) {
        return e.id == id && !e.isBuiltIn && e.serverType != McpServerType::ide &&
               e.serverType != McpServerType::desktop;
    });
    _emitAndWriteServers(std::move(servers));
    co_return;
}

QCoro::Task<void> SettingsCubit::toggleServer(QString id) {
    _changeEntry(id, [](const McpServerEntry& e) {
        McpServerEntry::Changes c;
        c.enabled = !e.enabled;
        return e.copyWith(c);
    });
    co_return;
}

QCoro::Task<void> SettingsCubit::updateServerUrl(QString id, QString url) {
    const QString trimmed = url.trimmed();
    // Capturing the local by reference works because _changeEntry runs the function before it
    // returns and does not keep it.
    _changeEntry(id, [&trimmed](const McpServerEntry& e) {
        McpServerEntry::Changes c;
        c.url = trimmed;
        return e.copyWith(c);
    });
    co_return;
}

QCoro::Task<void> SettingsCubit::updateServerVoice(QString id, Json voice) {
    _changeEntry(id, [&voice](const McpServerEntry& e) {
        McpServerEntry::Changes c;
        // An empty object or any other JSON type means "no voice settings". It needs the explicit
        // flag, since a change without a voice would keep the old one.
        if (voice.is_object() && !voice.empty())
            c.voice = voice;
        else
            c.clearVoice = true;
        return e.copyWith(c);
    });
    co_return;
}

void SettingsCubit::updateRoutingStatus(const QString& name, McpServerRoutingStatus status,
                                        std::optional<QStringList> assignedAgents,
                                        std::optional<int> discoveredToolCount,
                                        std::optional<QString> lowConfidenceReason) {
    SettingsState next = state();
    McpServerEntry::Changes changes;
    changes.routingStatus = status;
    changes.assignedAgents = assignedAgents;
    changes.discoveredToolCount = discoveredToolCount;
    changes.lowConfidenceReason = lowConfidenceReason;
    // Matched by name, not id, so entries sharing a name all get the status. A detail passed as
    // nullopt keeps the entry's previous value, as copyWith does not clear it.
    for (McpServerEntry& entry : next.mcpServers) {
        if (entry.name == name)
            entry = entry.copyWith(changes);
    }
    emitState(std::move(next));
}

QCoro::Task<void> SettingsCubit::setDesktopCapabilities(bool read, bool write, bool exec) {
    // Built in the fixed order read, write, exec. Read and exec give {read, exec} and an enabled
    // entry; all three false give an empty list and a disabled one, the same rule fromJson applies
    // on loading.
    QList<DesktopCapability> caps;
    if (read)
        caps << DesktopCapability::read;
    if (write)
        caps << DesktopCapability::write;
    if (exec)
        caps << DesktopCapability::exec;
    _changeEntry(QString::fromLatin1(kDesktopId), [&caps](const McpServerEntry& e) {
        McpServerEntry::Changes c;
        c.enabledCapabilities = caps;
        c.enabled = !caps.isEmpty();
        return e.copyWith(c);
    });
    // Comes last, so the choice is already shown and stored if the bridge fails; unlike the pushes
    // during loading, that failure reaches the awaiting caller.
    co_await bridge().setDesktopCapabilities(read, write, exec);
}

QCoro::Task<void> SettingsCubit::setSandboxMode(QString mode) {
    // Everything but the exact text "local" becomes "cloud", "Local" included. Comparing the
    // normalised form means a repeated choice causes no emit, write or bridge call.
    const QString normalised = mode == QLatin1String("local") ? mode : QStringLiteral("cloud");
    if (normalised == state().sandboxMode)
        co_return;
    SettingsState next = state();
    next.sandboxMode = normalised;
    emitState(std::move(next));
    prefs().setString(QStringLiteral("sandboxMode"), normalised);
    co_await bridge().setSandboxMode(normalised);
}

// The key must be the one load() reads for the same field, or the flipped value would not come
// back after a restart.
void SettingsCubit::_toggle(bool SettingsState::*field, const char* key) {
    SettingsState next = state();
    next.*field = !(next.*field);
    // Taken before the move below, after which next must not be read.
    const bool value = next.*field;
    emitState(std::move(next));
    prefs().setBool(QString::fromLatin1(key), value);
}

QCoro::Task<void> SettingsCubit::toggleContextIndicator() {
    _toggle(&SettingsState::showContextIndicator, "showContextIndicator");
    co_return;
}

QCoro::Task<void> SettingsCubit::toggleProjectTabsForDefault() {
    _toggle(&SettingsState::showProjectTabsForDefault, "showProjectTabsForDefault");
    co_return;
}

QCoro::Task<void> SettingsCubit::toggleGitInit() {
    _toggle(&SettingsState::gitInitEnabled, "gitInitEnabled");
    co_return;
}

QCoro::Task<void> SettingsCubit::toggleFloatingInputMode() {
    _toggle(&SettingsState::floatingInputMode, "floatingInputMode");
    co_return;
}

QCoro::Task<void> SettingsCubit::toggleUiCanvas() {
    _toggle(&SettingsState::uiCanvasEnabled, "uiCanvasEnabled");
    // Sent after the toggle, so it carries the new value.
    Q_EMIT uiCanvasToggled(state().uiCanvasEnabled);
    co_return;
}

void SettingsCubit::_pushCapabilities(bool read, bool write, bool exec) {
    // Dropping the returned QCoro task does not cancel it; the coroutine carries on and logs its
    // own failure.
    pushCapabilities(&bridge(), read, write, exec);
}

void SettingsCubit::_pushSandboxMode(const QString& mode) {
    pushSandboxMode(&bridge(), mode);
}

} // namespace ks::inline settings

#include "moc_settings_cubit.cpp"
