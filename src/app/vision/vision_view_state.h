#pragma once

#include <QSet>
#include <QString>

namespace ks::inline vision {

// What the vision panel's body remembers while one load's result is shown: lost whenever
// the holder loads again (every reload passes through its loading state), kept across the
// in-place changes of a checklist toggle.
struct VisionViewState {
    bool brainstormExpanded = false;
    QSet<QString> expandedMilestones; // by milestone id, the row's index for one without
    bool addFormOpen = false;
    QString newTitle;
    QString newDescription;
    QString newPriority = QStringLiteral("MEDIUM");
    bool adding = false; // a milestone create is on its way
    int scroll = 0;
};

} // namespace ks::inline vision
