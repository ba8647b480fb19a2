/*
 * Fills one column with a single view at a time: a file browser rooted at the pinned folder, or a
 * placeholder with a hint when nothing is pinned. The constructor and each change signal of the
 * pinned folder lead to follow(), which compares the pinned path with the view on hand and then
 * re-roots, replaces or creates it. The tab keeps its own copy of the active flag, so a browser
 * that is built later starts with the latest value.
 */
#include "project/host_repos_tab.h"

#include "project/host_file_browser.h"
#include "project/host_file_preview.h"
#include "project_state/pinned_folder.h"
#include "theme/app_theme.h"
#include "ui/glyph_label.h"
#include "ui/icon_button.h"
#include "ui/text_label.h"

#include <QLabel>
#include <QVBoxLayout>

namespace ks::inline project {

HostReposTab::HostReposTab(bool dark, bool active, QString hostFilesFolder, PinnedFolder* pinned,
                           QWidget* parent)
    : QWidget(parent), m_dark(dark), m_active(active), m_filesFolder(std::move(hostFilesFolder)),
      m_pinned(pinned) {
    setObjectName(QStringLiteral("hostReposTab"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    if (m_pinned)
        connect(m_pinned, &PinnedFolder::changed, this, &HostReposTab::follow);
    follow();
}

void HostReposTab::setActive(bool active) {
    m_active = active;
    if (!m_browser)
        return;
    // The inputs are read, changed in one field and handed back whole, so the root and the other
    // settings stay as they are.
    HostFileBrowser::Inputs inputs = m_browser->inputs();
    inputs.active = active;
    m_browser->setInputs(std::move(inputs));
}

// No PinnedFolder object, no path and an empty path all count as "nothing pinned".
void HostReposTab::follow() {
    const QString pinned = m_pinned ? m_pinned->path().value_or(QString()) : QString();
    if (m_browser && !pinned.isEmpty()) {
        // A new pinned folder becomes the new root of the same browser.
        HostFileBrowser::Inputs inputs = m_browser->inputs();
        inputs.root = pinned;
        inputs.active = m_active;
        m_browser->setInputs(std::move(inputs));
        return;
    }
    if (m_view) {
        // deleteLater keeps the old view alive until the event loop runs again, so a change signal
        // raised from inside it can still finish. Both pointers are cleared together because they
        // may name the same widget.
        m_column->removeWidget(m_view);
        m_view->deleteLater();
        m_view = nullptr;
        m_browser = nullptr;
    }
    if (!pinned.isEmpty()) {
        HostFileBrowser::Inputs inputs;
        inputs.root = pinned;
        inputs.dark = m_dark;
        inputs.active = m_active;
        inputs.compact = false;
        m_browser = new HostFileBrowser(std::move(inputs), m_filesFolder, m_pinned, this);
        // With the placeholder m_browser stays null, which is how setActive() and the next
        // follow() tell the two views apart.
        m_view = m_browser;
    } else {
        m_view = new QWidget(this);
        m_view->setObjectName(QStringLiteral("noFolderOpen"));
        auto* column = new QVBoxLayout(m_view);
        column->addStretch(1);
        column->addWidget(glyphLabel(glyph::folder, AppTheme::iconMuted(m_dark), 48, m_view), 0,
                          Qt::AlignHCenter);
        column->addSpacing(12);
        auto* title = new TextLabel(QStringLiteral("No folder open"), m_view);
        title->setFont(HostFileViews::font(14));
        title->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::onBg(m_dark))));
        column->addWidget(title, 0, Qt::AlignHCenter);
        column->addSpacing(6);
        auto* hint =
            new TextLabel(QStringLiteral("Drag a folder into the chat input to browse it here."), m_view);
        hint->setFont(HostFileViews::font(12));
        hint->setAlignment(Qt::AlignCenter);
        hint->setWordWrap(true);
        hint->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::muted(m_dark))));
        column->addWidget(hint);
        column->addStretch(1);
    }
    m_column->addWidget(m_view);
}

} // namespace ks::inline project

#include "moc_host_repos_tab.cpp"
