#pragma once

#include "models/progress_log.h"
#include "timeline/timeline_look.h"
#include "timeline/timeline_paint.h"
#include "timeline_state/timeline_links.h"

#include <QPointer>
#include <QStringList>
#include <QTextLayout>
#include <QWidget>
#include <memory>

namespace ks::inline timeline {

class TimelineMediaBlock;

// One entry of the timeline, drawn in one piece: the time with the day's connector line, the
// type's glyph in a tinted disc, the text with a preview of its first web address, the
// source chips (plan, task) and up to three tags. The whole row drags onto the composer as a
// reference to the log entry.
class TimelineEntryView : public QWidget {
    Q_OBJECT
public:
    TimelineEntryView(ProgressLog log, TimelineText text, bool lastOfDay,
                      std::shared_ptr<const TimelineLook> look, QWidget* parent = nullptr);

    const ProgressLog& log() const { return m_log; }
    bool isLastOfDay() const { return m_lastOfDay; }
    TimelineMediaBlock* media() const;
    // The tags shown: the first three that are not "type:…".
    QStringList shownTags() const { return m_tags; }
    // What a drag of the entry carries as its title, and the text of its drag chip.
    QString dragTitle() const;
    QString dragChipText() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    // A cheap guess of the height, for entries not made yet.
    static int estimateHeight(const ProgressLog& log, const TimelineText& text, bool lastOfDay, int width,
                              const TimelineLook& look);
    static QStringList visibleTags(const QStringList& tags);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Chip {
        char16_t glyph = 0; // 0: a tag
        QString label;
        QColor color;
        // The label's colour: `color` as it reads on the chip's tint.
        QColor ink;
        int width = 0; // with its padding
        TimelineLine glyphLine;
        TimelineLine labelLine;
    };
    int contentWidth(int width) const;
    int textHeight(int width) const;
    // Lays the chips out in rows from (x, y) within `width`; returns the height they take.
    int chipsHeight(int width) const;
    void layoutText(int width) const;
    void startDrag();
    void placeMedia();

    ProgressLog m_log;
    TimelineText m_text;
    bool m_lastOfDay;
    std::shared_ptr<const TimelineLook> m_look;
    QString m_time;
    TimelineLine m_timeLine;
    TimelineLine m_glyphLine;
    QStringList m_tags;
    std::vector<Chip> m_chips;
    QPointer<TimelineMediaBlock> m_media;
    mutable QTextLayout m_layout;
    mutable int m_layoutWidth = -1;
    mutable qreal m_layoutHeight = 0;
    QPoint m_pressAt;
    bool m_pressed = false;
    bool m_dragging = false;
};

} // namespace ks::inline timeline
