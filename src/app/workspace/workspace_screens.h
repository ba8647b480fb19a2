#pragma once

#include "models/project_search_response.h"

#include <QString>
#include <functional>

class QWidget;

namespace ks::inline workspace {

struct WorkspaceDeps;

// The screens of other areas that the panel shows around its tabs, made by factories the
// shell installs in the registry (main/workspace_wing.cpp). A factory left empty leaves its
// place empty: the panel shows an empty page, no preview, no search.
struct WorkspaceScreens {
    using Page = std::function<QWidget*(const WorkspaceDeps& deps, bool dark, QWidget* parent)>;
    // The user's projects, shown while no project is open.
    Page projectList;
    // Floating mode's Chat tab.
    Page chat;
    // Floating mode's History tab; `onBack` returns to the chat.
    std::function<QWidget*(const WorkspaceDeps& deps, bool dark, std::function<void()> onBack,
                           QWidget* parent)>
        history;
    // Runs when the composer asks for the history in floating mode, before History shows.
    std::function<void(const WorkspaceDeps& deps)> historyOpened;
    // The preview of a host file laid over the content; `root` is the project's folder the
    // file must really lie in to be shown (empty: none); `onClose` runs on its close mark.
    std::function<QWidget*(const QString& path, bool dark, std::function<void()> onClose, const QString& root,
                           QWidget* parent)>
        filePreview;
    // The workspace search over `parent` for one project; `onHit` gets the hit the user chose.
    std::function<void(QWidget* parent, const QString& projectId,
                       std::function<void(const ProjectSearchResult& hit)> onHit, const WorkspaceDeps& deps)>
        search;
};

} // namespace ks::inline workspace
