#pragma once

#include "models/project.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

namespace ks::inline main {

// The left column's content: the open project's files. The file browser comes from its own
// area through `setFilesPanel`; until then a note stands in.
class LeftFilesPanel : public QWidget {
    Q_OBJECT
public:
    LeftFilesPanel(const Project& project, bool dark, std::function<void()> onCollapse,
                   std::function<void()> onSettings, QWidget* parent = nullptr);
    // Takes the widget that lists the project's files; null restores the note.
    void setFilesPanel(QWidget* panel);
    QWidget* filesPanel() const { return m_files; }
    QString projectId() const { return m_projectId; }

private:
    QString m_projectId;
    QWidget* m_placeholder;
    QPointer<QWidget> m_files;
};

} // namespace ks::inline main
