#pragma once

#include "models/progress_log.h"

#include <QWidget>
#include <vector>

namespace ks::inline autopilot {

// One entry of the autopilot's activity: a dot with the type's glyph on a rail that runs on
// to the next entry, the text in the type's colour and its time.
class CeoLogTile : public QWidget {
    Q_OBJECT
public:
    CeoLogTile(const ProgressLog& log, bool dark, bool last, QWidget* parent = nullptr);
    QColor color() const { return m_color; }

    // The autopilot's own entries, oldest first; with `iterationTagged` also the entries that
    // name the iteration they belong to.
    static std::vector<ProgressLog> activity(const std::vector<ProgressLog>& logs, bool iterationTagged);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
    bool m_last;
};

} // namespace ks::inline autopilot
