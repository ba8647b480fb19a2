#pragma once

#include "timeline/timeline_look.h"

#include <QWidget>
#include <memory>

namespace ks::inline timeline {

// A day's heading on the timeline: its key in small bold text in the primary colour and a
// thin rule filling the rest of the row.
class TimelineDayHeading : public QWidget {
    Q_OBJECT
public:
    TimelineDayHeading(const QString& text, std::shared_ptr<const TimelineLook> look,
                       QWidget* parent = nullptr);
    QString text() const { return m_text; }
    QSize sizeHint() const override;
    static int heightFor(const TimelineLook& look);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    std::shared_ptr<const TimelineLook> m_look;
};

} // namespace ks::inline timeline
