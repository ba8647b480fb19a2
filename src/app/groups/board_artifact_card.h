#pragma once

#include "groups_state/board_artifact.h"

#include <QFrame>

namespace ks::inline project {

// One item a meeting's synthesis created in the project: its kind, priority and title.
class BoardArtifactCard : public QFrame {
    Q_OBJECT
public:
    BoardArtifactCard(const BoardArtifact& artifact, bool dark, QWidget* parent = nullptr);

    // "Plan Created", "Task Created", "Decision Recorded" or "Note".
    static QString labelOf(const QString& artifactType);
    // "🔴 HIGH", "🟡 MEDIUM", "⚪ LOW", or "" for any other priority.
    static QString priorityText(const QString& priority);
};

} // namespace ks::inline project
