#pragma once

#include "models/autopilot_state.h"
#include "models/progress_log.h"

#include <QWidget>
#include <vector>

class QMargins;
class QScrollArea;
class QVBoxLayout;

namespace ks::inline autopilot {

// A view of the classic autopilot panel for one kind of status. The panel keeps the view
// while the kind stays and hands it each new status and the project's logs, so flags the
// view holds (a command under way) live on across refreshes.
class CeoView : public QWidget {
public:
    using QWidget::QWidget;
    virtual void setInputs(const AutopilotState& status, const std::vector<ProgressLog>& logs) = 0;

protected:
    // Fills the view with one scroll area over a column of these margins and spacing, and
    // returns the column (its widget is the parent for what goes in).
    QVBoxLayout* scrollingColumn(const QMargins& margins, int spacing, QScrollArea** scroll = nullptr);
};

} // namespace ks::inline autopilot
