#pragma once

#include "settings_state/settings_state.h"
#include "shared/cubit.h"
#include "shared/json.h"
#include "shared/not_null.h"

#include <QCoro/QCoroTask>

namespace ks::inline shared {
class DesktopBridgeSettings;
class Preferences;
} // namespace ks::inline shared

namespace ks::inline settings {

// The one application-wide holder of the local settings: the configured tool servers and
// the scalar switches, each kept under its own preference key. Every mutator emits its new
// state before it writes, so calls made one after another each start from the last result.
class SettingsCubit : public Cubit<SettingsState> {
    Q_OBJECT
public:
    // Pushes to `bridge` (the process's bridge manager in the application; it must outlive the
    // holder) and reads `prefs`, or the process-wide preferences without them. Starts loading
    // at once.
    explicit SettingsCubit(DesktopBridgeSettings& bridge, MaybeNull<Preferences> prefs = nullptr,
                           QObject* parent = nullptr);

    QCoro::Task<void> load();

    QCoro::Task<void> addServer(QString name, QString url);
    // Built-in, IDE and desktop entries stay.
    QCoro::Task<void> removeServer(QString id);
    QCoro::Task<void> toggleServer(QString id);
    QCoro::Task<void> updateServerUrl(QString id, QString url);
    // An empty map (or a value that is not an object) removes the voice settings.
    QCoro::Task<void> updateServerVoice(QString id, Json voice);
    // Records the routing result of the server registered under `name` on every entry of
    // that name. Not stored: routing is a fact of this run.
    void updateRoutingStatus(const QString& name, McpServerRoutingStatus status,
                             std::optional<QStringList> assignedAgents = {},
                             std::optional<int> discoveredToolCount = {},
                             std::optional<QString> lowConfidenceReason = {});
    QCoro::Task<void> setDesktopCapabilities(bool read, bool write, bool exec);
    // Exactly "local" is local; anything else is "cloud". The current mode changes nothing.
    QCoro::Task<void> setSandboxMode(QString mode);

    QCoro::Task<void> toggleContextIndicator();
    QCoro::Task<void> toggleProjectTabsForDefault();
    QCoro::Task<void> toggleGitInit();
    QCoro::Task<void> toggleFloatingInputMode();
    // The backend keeps a copy of this one: `uiCanvasToggled` asks the signed-in user's
    // session to send it.
    QCoro::Task<void> toggleUiCanvas();

    // The four entries every loaded list holds, in their fixed order.
    static QList<McpServerEntry> builtInEntries();

    static constexpr const char* kServersKey = "mcpServers";
    static constexpr const char* kBuiltInId = "__builtin_file_tools__";
    static constexpr const char* kIntellijId = "__ide_intellij__";
    static constexpr const char* kVscodeId = "__ide_vscode__";
    static constexpr const char* kDesktopId = "__desktop_files__";

Q_SIGNALS:
    // The user turned UI blocks and canvas payloads on or off.
    void uiCanvasToggled(bool enabled);

private:
    Preferences& prefs() const;
    DesktopBridgeSettings& bridge() const;
    // Emits the list and writes it whole.
    void _emitAndWriteServers(QList<McpServerEntry> servers);
    void _writeServers(const QList<McpServerEntry>& servers);
    // Replaces the entry with `id` through `change`; the list is emitted and written even when
    // no entry has that id.
    void _changeEntry(const QString& id, const std::function<McpServerEntry(const McpServerEntry&)>& change);
    void _toggle(bool SettingsState::*field, const char* key);
    // Starts a push to the bridge without waiting; its failure is logged.
    void _pushCapabilities(bool read, bool write, bool exec);
    void _pushSandboxMode(const QString& mode);

    NotNull<DesktopBridgeSettings> m_bridge;
    MaybeNull<Preferences> m_prefs = nullptr;
};

} // namespace ks::inline settings
