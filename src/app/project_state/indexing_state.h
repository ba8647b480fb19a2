#pragma once

#include <QString>
#include <optional>

namespace ks::inline project {

enum class IndexPhase { Hidden, Preparing, Built, Failed };

// What the footer's index indicator shows for the open project.
struct IndexingState {
    IndexPhase phase = IndexPhase::Hidden;
    QString projectName;
    int percent = -1; // -1 while no percentage is reported
    std::optional<qint64> etaSeconds;
    qint64 filesDone = 0;
    qint64 filesTotal = 0;

    // "~45s left", "~2m left", "~1h 2m left"; empty without an estimate.
    QString etaLabel() const;
    // Whether a poll's state would add nothing to this one (the total of files aside).
    bool sameShownAs(const IndexingState& other) const {
        return phase == other.phase && projectName == other.projectName && percent == other.percent &&
               etaSeconds == other.etaSeconds && filesDone == other.filesDone;
    }
};

} // namespace ks::inline project
