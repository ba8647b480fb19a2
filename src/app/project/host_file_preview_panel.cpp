/*
 * Reads the file at one path in the background and passes the outcome to a FilePreview. The
 * constructor and setPath both go through load, which numbers each start so that the callback can
 * tell whether its result is still wanted. The stack shows a progress ring until the first result
 * and the preview from then on.
 */
#include "project/host_file_preview_panel.h"

#include "project/background_result.h"
#include "project/host_file_preview.h"
#include "project/host_files.h"
#include "ui/progress_ring.h"

#include <QStackedLayout>
#include <QVBoxLayout>

namespace ks::inline project {

HostFilePreviewPanel::HostFilePreviewPanel(QString path, bool dark, std::function<void()> onClose,
                                           QWidget* parent, QString root)
    : QWidget(parent), m_path(std::move(path)), m_root(std::move(root)), m_dark(dark) {
    setObjectName(QStringLiteral("hostFilePreviewPanel"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, HostFileViews::background(dark));
    setPalette(pal);
    m_stack = new QStackedLayout(this);
    auto* waiting = new QWidget(this);
    auto* centre = new QVBoxLayout(waiting);
    centre->addWidget(new ProgressRing(28, 3, waiting), 0, Qt::AlignCenter);
    m_stack->addWidget(waiting);
    m_preview = new FilePreview(dark, std::move(onClose), this);
    m_stack->addWidget(m_preview);
    load();
}

void HostFilePreviewPanel::setPath(const QString& path) {
    if (path == m_path)
        return;
    m_path = path;
    load();
}

void HostFilePreviewPanel::load() {
    const int load = ++m_loads;
    // On the first load there is no entry and the ring page stays; later loads put the preview's
    // own spinner under the old name.
    if (m_entry)
        m_preview->setFile(*m_entry, std::nullopt, std::nullopt, true);
    const QString path = m_path;
    // The job gets copies of root and path, so it does not touch the panel from another thread.
    runInBackground<HostFiles::TextRead>(
        this, [root = m_root, path] { return HostFiles::readTextUnder(root, path); },
        [this, load, path](const HostFiles::TextRead& read) {
            // If load 2 ends after load 3 has started, 2 differs from m_loads and its result is
            // dropped.
            if (load != m_loads)
                return;
            m_entry = HostFileEntry::forFile(path, read.size);
            m_preview->setFile(*m_entry, read.content, read.error, false);
            m_stack->setCurrentWidget(m_preview);
        });
}

bool HostFilePreviewPanel::TestAccess::showsPreview() const {
    return m_p.m_stack->currentWidget() == m_p.m_preview;
}

} // namespace ks::inline project

#include "moc_host_file_preview_panel.cpp"
