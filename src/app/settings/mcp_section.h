#pragma once

#include "settings_state/mcp_server_entry.h"
#include "shared/not_null.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLineEdit;
class QVBoxLayout;

namespace ks::inline settings {

class McpVoicePanel;
class SettingsCubit;

// The "MCPs" section: the IDE tool servers, the user's own servers (add, import, switch, remove,
// each with its voice playground), the built-in file tools and the Desktop Access switches.
// It owns no data: every change goes through the settings holder, and every state it emits is
// shown at once.
class McpSection : public QWidget {
    Q_OBJECT
public:
    McpSection(MaybeNull<SettingsCubit> settings, QWidget* parent = nullptr);

    // Reads a pasted "mcpServers" block and hands each accepted server to `add` (name, URL), in
    // the block's order. Gives the message to show, or none when the import succeeded.
    static std::optional<QString> importFromJson(const QString& text,
                                                 const std::function<void(QString, QString)>& add);
    // The add form's check: the message to show, or none when the server may be added.
    static std::optional<QString> checkNewServer(const QString& name, const QString& url);

    // Opens the import dialog (tests drive it through its widgets).
    void showPasteJsonDialog();
    void openAddForm();

private:
    void rebuild();
    QWidget* ideCard(int which);
    QWidget* serverRow(const McpServerEntry& entry);
    QWidget* addForm();
    QWidget* desktopCard(const McpServerEntry* entry);
    void submitAddForm();
    void connectIde(int which, QString url);

    QPointer<SettingsCubit> m_settings;
    QVBoxLayout* m_column = nullptr;
    QPointer<QWidget> m_content;
    // What the user typed, kept across redraws of the section.
    QString m_ideUrl[2];
    bool m_ideStepsShown[2] = {false, false};
    bool m_ideConnecting[2] = {false, false};
    bool m_addOpen = false;
    QString m_addName;
    QString m_addUrl;
    std::optional<QString> m_addError;
    // One playground per custom server, kept across redraws so an opened one stays as it is.
    QHash<QString, QPointer<McpVoicePanel>> m_voicePanels;
};

} // namespace ks::inline settings
