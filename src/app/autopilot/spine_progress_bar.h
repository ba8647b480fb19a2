#pragma once

#include "models/autopilot_state.h"

#include <QWidget>

class QLabel;

namespace ks::inline autopilot {

// "Milestone progress": the autopilot's progress clamped to 0..100, green when complete, with
// the number of milestones done while one is under way.
class SpineProgressBar : public QWidget {
    Q_OBJECT
public:
    SpineProgressBar(const AutopilotState& status, bool dark, QWidget* parent = nullptr);
    int percent() const { return m_percent; }
    QString percentText() const;
    QString doneText() const;
    // Whether the view shows the bar for this status at all.
    static bool wanted(const AutopilotState& status);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_percent;
    QColor m_fill;
    QColor m_track;
    QLabel* m_value;
    QLabel* m_done = nullptr;
};

} // namespace ks::inline autopilot
