/*
 * Builds a column with a header row above the open project's files. The header carries the
 * project's name and two buttons that call back to whoever made the panel. Below it, a note with
 * the folder path and the file widget share one place: the note is visible from the start and
 * gives way when a file widget is handed in. The project is read only during construction, so a
 * changed name or folder needs a new panel.
 */
#include "main/left_files_panel.h"

#include "theme/app_theme.h"
#include "ui/icon_button.h"
#include "ui/text_label.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace ks::inline main {

namespace {
constexpr char16_t kLeftPanelSettings = 0xe8b8;
constexpr char16_t kLeftPanelCollapse = 0xe5cb; // chevron_left
} // namespace

LeftFilesPanel::LeftFilesPanel(const Project& project, bool dark, std::function<void()> onCollapse,
                               std::function<void()> onSettings, QWidget* parent)
    : QWidget(parent), m_projectId(project.projectId) {
    setObjectName(QStringLiteral("left-repos-") + project.projectId);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 6, 6, 6);
    auto* title = new TextLabel(project.name, header);
    // A name or path with markup characters is shown literally instead of being read as rich text.
    title->setTextFormat(Qt::PlainText);
    title->setStyleSheet(QStringLiteral("font-weight:600;"));
    row->addWidget(title, 1);
    auto* settings = new IconButton(kLeftPanelSettings, QStringLiteral("Project settings"), header);
    settings->setColors(AppTheme::iconMuted(dark), QColor(), 16);
    // The lambda keeps its own copy of the callback, which may be empty; calling an empty
    // std::function would throw.
    connect(settings, &IconButton::clicked, this, [onSettings] {
        if (onSettings)
            onSettings();
    });
    row->addWidget(settings);
    auto* collapse = new IconButton(kLeftPanelCollapse, QStringLiteral("Hide project files"), header);
    collapse->setObjectName(QStringLiteral("leftCollapse"));
    collapse->setColors(AppTheme::iconMuted(dark), QColor(), 16);
    connect(collapse, &IconButton::clicked, this, [onCollapse] {
        if (onCollapse)
            onCollapse();
    });
    row->addWidget(collapse);
    column->addWidget(header);
    m_placeholder = new QWidget(this);
    m_placeholder->setObjectName(QStringLiteral("filesPlaceholder"));
    auto* ph = new QVBoxLayout(m_placeholder);
    ph->setContentsMargins(12, 8, 12, 8);
    auto* folder =
        new TextLabel(project.hostProjectPath.value_or(QStringLiteral("No folder linked")), m_placeholder);
    folder->setObjectName(QStringLiteral("filesFolder"));
    folder->setWordWrap(true);
    folder->setTextFormat(Qt::PlainText);
    folder->setStyleSheet(
        QStringLiteral("font-size:11px;color:%1;").arg(AppTheme::css(AppTheme::muted(dark))));
    ph->addWidget(folder);
    ph->addStretch(1);
    column->addWidget(m_placeholder, 1);
}

// Swaps the file widget. The panel becomes parent of the one it takes and deletes the one it
// replaces, so callers must not reuse the old one.
void LeftFilesPanel::setFilesPanel(QWidget* panel) {
    // Passing the current widget again must stop here, or the code below would schedule it for
    // deletion and then show it.
    if (m_files == panel)
        return;
    if (m_files) {
        layout()->removeWidget(m_files);
        // Deletion waits for the event loop, so a swap started from one of the old widget's own
        // handlers doesn't destroy it while it runs.
        m_files->deleteLater();
    }
    m_files = panel;
    if (panel) {
        panel->setParent(this);
        static_cast<QVBoxLayout*>(layout())->addWidget(panel, 1);
        panel->show();
    }
    m_placeholder->setVisible(!panel);
}

} // namespace ks::inline main

#include "moc_left_files_panel.cpp"
