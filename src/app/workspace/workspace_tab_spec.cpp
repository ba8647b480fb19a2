/*
 * Decides a tab's label and whether it has an entry by whether the project is the default one, and
 * ties a holder's life to a content widget.
 */
#include "workspace/workspace_tab_spec.h"

#include "shared/cubit.h"

#include <QWidget>

namespace ks::inline workspace {

namespace {
const QString kWorkspaceTabSpecDefaultId = QStringLiteral("__default__");
}

bool WorkspaceTabContext::isDefaultProject() const {
    return project.projectId == kWorkspaceTabSpecDefaultId;
}

QString WorkspaceTabSpec::labelFor(bool defaultProject) const {
    return defaultProject && !defaultProjectLabel.isEmpty() ? defaultProjectLabel : label;
}

bool WorkspaceTabSpec::hasEntryFor(bool defaultProject) const {
    switch (entry) {
    case Entry::Always:
        return true;
    case Entry::RealProjects:
        return !defaultProject;
    case Entry::DefaultProject:
        return defaultProject;
    case Entry::Never:
        return false;
    case Entry::OnDemand:
        return true; // built always, shown while its family asks for it
    }
    return false;
}

void ownHolder(QWidget* content, CubitBase* holder) {
    if (!content || !holder)
        return;
    holder->setParent(content);
    // destroyed is emitted before a QObject deletes its children, so the holder is still alive
    // when close() runs. With the holder as context, the connection ends if it goes first.
    QObject::connect(content, &QObject::destroyed, holder, [holder] { holder->close(); });
}

} // namespace ks::inline workspace
