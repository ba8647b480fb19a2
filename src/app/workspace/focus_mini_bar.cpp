/*
 * Holds three tab entries in a row and turns a click on one into selected() with that entry's tab
 * id. This class sets visibility and selection only in sync(), so its owner has to call that after
 * acting on a signal.
 */
#include "workspace/focus_mini_bar.h"

#include "workspace/workspace_glyphs.h"
#include "workspace/workspace_tab_entry.h"
#include "workspace/workspace_tab_ids.h"

#include <QHBoxLayout>

namespace ks::inline workspace {

FocusMiniBar::FocusMiniBar(bool dark, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("focusMiniBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 0);
    row->setSpacing(2);
    m_chat =
        new WorkspaceTabEntry(WorkspaceTabId::chat, wsGlyph::chatBubble, QStringLiteral("Chat"), dark, this);
    m_history = new WorkspaceTabEntry(WorkspaceTabId::history, wsGlyph::history, QStringLiteral("History"),
                                      dark, this);
    m_history->setClosable(QStringLiteral("Close History"));
    // Carries the timeline's id, so a click here asks for the timeline whichever workspace tab was
    // shown before.
    m_workspace = new WorkspaceTabEntry(WorkspaceTabId::timeline, wsGlyph::dashboard,
                                        QStringLiteral("Workspace"), dark, this);
    m_workspace->setObjectName(QStringLiteral("miniBarWorkspace"));
    for (WorkspaceTabEntry* e : {m_chat, m_history, m_workspace}) {
        row->addWidget(e);
        connect(e, &WorkspaceTabEntry::clicked, this, [this, e] { Q_EMIT selected(e->id()); });
    }
    // Only reports the request; the entry is hidden by the next sync() with historyOpen false.
    connect(m_history, &WorkspaceTabEntry::closeRequested, this, &FocusMiniBar::historyClosed);
    row->addStretch(1);
}

void FocusMiniBar::sync(int selectedTab, bool historyOpen) {
    m_history->setVisible(historyOpen);
    m_chat->setSelected(selectedTab == WorkspaceTabId::chat);
    m_history->setSelected(selectedTab == WorkspaceTabId::history);
    // Stands for every other tab, not just the timeline whose id it carries.
    m_workspace->setSelected(selectedTab != WorkspaceTabId::chat && selectedTab != WorkspaceTabId::history);
}

} // namespace ks::inline workspace

#include "moc_focus_mini_bar.cpp"
