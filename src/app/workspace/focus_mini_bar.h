#pragma once

#include <QWidget>

namespace ks::inline workspace {

class WorkspaceTabEntry;

// Floating mode's row of Chat, History (while open, closable) and Workspace, above the chat
// shell and above the centre while no project is loaded.
class FocusMiniBar : public QWidget {
    Q_OBJECT
public:
    FocusMiniBar(bool dark, QWidget* parent = nullptr);

    // The selected tab of the panel, and whether its History entry is open.
    void sync(int selectedTab, bool historyOpen);
    WorkspaceTabEntry* chatEntry() const { return m_chat; }
    WorkspaceTabEntry* historyEntry() const { return m_history; }
    WorkspaceTabEntry* workspaceEntry() const { return m_workspace; }

Q_SIGNALS:
    void selected(int tab);
    void historyClosed();

private:
    WorkspaceTabEntry* m_chat;
    WorkspaceTabEntry* m_history;
    WorkspaceTabEntry* m_workspace;
};

} // namespace ks::inline workspace
