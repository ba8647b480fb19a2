#pragma once

#include "project_state/host_file_entry.h"

#include <QWidget>
#include <functional>
#include <optional>

class QStackedLayout;

namespace ks::inline project {

class FilePreview;

// The stand-alone preview of one host file path, for the workspace's file tab: it reads the
// file itself, off the UI thread, and shows it through a FilePreview.
class HostFilePreviewPanel : public QWidget {
    Q_OBJECT
public:
    // With a `root` (the project's folder), a file whose real place is outside it is not read.
    HostFilePreviewPanel(QString path, bool dark, std::function<void()> onClose, QWidget* parent = nullptr,
                         QString root = {});

    // Another path (compared as text) is read again; the old header stays while it loads.
    void setPath(const QString& path);
    QString path() const { return m_path; }

    class TestAccess;

private:
    void load();

    QString m_path;
    QString m_root;
    bool m_dark;
    std::optional<HostFileEntry> m_entry;
    int m_loads = 0; // the last load started; earlier ones that finish late are dropped
    QStackedLayout* m_stack;
    FilePreview* m_preview;
};

class HostFilePreviewPanel::TestAccess {
public:
    explicit TestAccess(const HostFilePreviewPanel& p) : m_p(p) {}
    FilePreview* preview() const { return m_p.m_preview; }
    bool showsPreview() const;

private:
    const HostFilePreviewPanel& m_p;
};

} // namespace ks::inline project
