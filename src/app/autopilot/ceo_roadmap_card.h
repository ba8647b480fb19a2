#pragma once

#include "models/autopilot_state.h"

#include <QStringList>
#include <QWidget>
#include <optional>

namespace ks::inline autopilot {

// The road of the classic autopilot: the five canonical topics with those covered checked,
// or, once the spine is frozen, the four phases up to the milestone loop with the progress.
class CeoRoadmapCard : public QWidget {
    Q_OBJECT
public:
    CeoRoadmapCard(bool dark, const QStringList& covered, const std::optional<AutopilotState>& status,
                   QWidget* parent = nullptr);
    bool isSpineCard() const { return m_spine; }
    QString heading() const { return m_heading; }
    // Each row's label, prefixed "done:", "current:" or "pending:".
    QStringList rows() const { return m_rows; }
    QString progressText() const { return m_progress; }

private:
    bool m_spine = false;
    QString m_heading;
    QString m_progress;
    QStringList m_rows;
};

} // namespace ks::inline autopilot
