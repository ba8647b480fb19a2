#pragma once

#include "groups_state/board_meeting.h"
#include "ui/laid_text.h"

#include <QColor>
#include <QFont>
#include <QWidget>
#include <functional>

namespace ks::inline groups {

// One past meeting in the Groups tab's history: the forum mark, when it started with its state
// pill beside it (below it when the card is too narrow for both), its topic, what it created,
// and a chevron. A project lists hundreds of these, so the card is one widget that draws its
// texts from layouts made once per width; the height the grid asks for comes from the same
// layout. A click, Enter or Space opens the meeting; the card can be dragged as a reference.
class MeetingHistoryCard : public QWidget {
    Q_OBJECT
public:
    MeetingHistoryCard(const BoardMeeting& meeting, bool dark, QWidget* parent = nullptr);

    // "✅ Complete", "❌ Failed", "⏹ Stopped", "⏸ Paused", else "● Running".
    static QString pillText(const BoardMeeting& meeting);
    static QColor pillColour(const BoardMeeting& meeting);

    std::function<void()> onActivate;
    std::function<void()> onDrag;

    const QString& meetingId() const { return m_meetingId; }
    const QString& dateText() const { return m_date; }
    const QString& pill() const { return m_pill; }
    const QString& topicText() const { return m_topic; } // "" without a topic
    const QString& summaryText() const { return m_summary; }
    // Where each part is drawn at the card's width (a null rectangle: not shown).
    QRect dateRect() const;
    QRect pillRect() const;
    QRect topicRect() const;
    QRect summaryRect() const;
    // How often the texts were laid out (once per width the card is measured or shown at).
    int textLayouts() const { return m_layouts; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Layout {
        int width = -1;
        int height = 0;
        QRect date;
        QRect pill;
        QRect topic;
        QRect summary;
        LaidText dateText;
        LaidText topicText;
        LaidText summaryText;
    };
    const Layout& laidOut(int width) const;
    QSize pillSize() const;
    // The pill drawn once per text, look and size, then copied: its emoji is decoded from an
    // image by the colour font every time it is measured or drawn.
    QPixmap pillPicture(QSize size, qreal ratio) const;

    QString m_meetingId;
    QString m_date;
    QString m_pill;
    QString m_topic;
    QString m_summary;
    bool m_dark = false;
    QColor m_pillColour;
    QColor m_muted;
    QColor m_primary;
    QColor m_fill;
    QColor m_pillInk;
    QFont m_iconFont;
    QFont m_chevronFont;
    mutable Layout m_laid;
    mutable int m_layouts = 0;
    QPoint m_pressAt;
    bool m_pressed = false;
};

} // namespace ks::inline groups
