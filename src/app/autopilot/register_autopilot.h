#pragma once

#include "shared/not_null.h"

#include <QString>
#include <functional>

class QWidget;

namespace ks::inline vision {
class VisionCubit;
}
namespace ks::inline workspace {
class WorkspaceTabRegistry;
}

namespace ks::inline autopilot {

// The vision's own views that the Autopilot tab opens. They are the vision area's screens: the
// shell makes them, so the two areas' screens never name each other.
struct NorthStarVisionViews {
    // The vision panel filtered to one section ("vision", "scope", "tech", "milestones"), over
    // the panel's vision holder when there is one.
    std::function<QWidget*(MaybeNull<VisionCubit> vision, const QString& projectId, bool dark,
                           const QString& section, QWidget* parent)>
        section;
    // The spine freeze action; `anyFrozen` tells whether some milestone is frozen already.
    std::function<QWidget*(VisionCubit& vision, bool anyFrozen, bool dark, QWidget* parent)> spineFreeze;
};

// The dot on the Autopilot entry while the classic autopilot awaits the user's approval.
inline constexpr char kApprovalBadge[] = "approval";

// Adds the Autopilot (North Star) tab to the workspace, with the dot on its entry while the
// classic autopilot awaits approval, and has the open project read again while it works.
void registerAutopilot(WorkspaceTabRegistry& tabs, NorthStarVisionViews visionViews);

} // namespace ks::inline autopilot
