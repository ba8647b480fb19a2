#pragma once

#include "models/vision_records.h"

#include <QString>
#include <optional>
#include <variant>
#include <vector>

namespace ks::inline vision {

// Why each part of a load came back without data. A part whose read failed is not a part
// that was never written: the views show its error with Retry and refuse to edit it, so a
// save can never overwrite what the backend holds with an empty form.
struct VisionReadErrors {
    std::optional<QString> vision;
    std::optional<QString> scope;
    std::optional<QString> techStack;
    std::optional<QString> milestones;
    std::optional<QString> sessions;

    bool any() const { return vision || scope || techStack || milestones || sessions; }
};

struct VisionInitial {};
struct VisionLoading {};
struct VisionLoaded {
    std::optional<ProjectVision> vision;
    std::optional<ProjectScope> scope;
    std::optional<ProjectTechStack> techStack;
    std::vector<ProjectMilestone> milestones; // backend order
    std::vector<BrainstormSession> sessions;  // backend order, the latest ten asked for
    VisionReadErrors errors;

    VisionLoaded copyWith(std::vector<ProjectMilestone> nextMilestones) const {
        VisionLoaded copy = *this;
        copy.milestones = std::move(nextMilestones);
        return copy;
    }
};
struct VisionError {
    QString message;
};

using VisionState = std::variant<VisionInitial, VisionLoading, VisionLoaded, VisionError>;

} // namespace ks::inline vision
