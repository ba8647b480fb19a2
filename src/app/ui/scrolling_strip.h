#pragma once

#include <QPointer>
#include <QWidget>
#include <vector>

class QHBoxLayout;
class QScrollArea;

namespace ks::inline ui {

class IconButton;
class StripEntry;

// A start-aligned row of entries that scrolls sideways when it is wider than its room. Too
// narrow, it shows a chevron at each end: a press steps by whole entries (forward, the first
// entry cut at the right end comes first; back, the entries before the first whole one fill the
// view up to it), and by views over an entry wider than the view. An entry in view only in part
// is cut (StripEntry): never drawn in part, never clicked. The chevrons follow the row's real
// width after every resize and every change of an entry's width; the current entry, once
// brought into view, stays there while the room or its neighbours change, and one the user
// scrolled away from stays away. The mouse wheel and the keyboard focus move the row too.
class ScrollingStrip : public QWidget {
    Q_OBJECT
public:
    // The scrolling view is named `name`; its row, its viewport and its chevrons after it
    // (name + "Row", "Viewport", "Back", "More"), for tests and style sheets. `backTip` and
    // `moreTip` are the chevrons' tooltips; `chevron` their colour.
    ScrollingStrip(const QString& name, const QString& backTip, const QString& moreTip, const QColor& chevron,
                   QWidget* parent = nullptr);

    // Appends an entry to the row (its parent becomes the row).
    void addEntry(StripEntry* entry);
    // The entries not hidden, in order.
    std::vector<StripEntry*> entries() const;
    // The entry of what is selected, or none. A new one, or one that appears, is brought into
    // view once; the same one again leaves the row where it is.
    void setCurrent(StripEntry* entry);
    StripEntry* current() const { return m_current; }
    // Moves the row by whole entries: -1 back, 1 forward.
    void step(int direction);
    // The part of the row in view, in the row's own coordinates.
    QRect view() const;
    QScrollArea* scroller() const { return m_scroller; }
    QWidget* row() const;
    IconButton* backButton() const { return m_back; }
    IconButton* moreButton() const { return m_more; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // Once the row is laid out: shows the chevrons while the row overflows, keeps the current
    // entry in view, and cuts the entries shown only in part (cut, also on every scroll).
    void scheduleFit();
    void fit();
    void cut();
    void noteCurrentInView();
    // Steps by one entry for each notch the wheel turned; false while there is nothing to scroll.
    bool turn(QWheelEvent* event);

    QScrollArea* m_scroller;
    QHBoxLayout* m_rowLine;
    // Shown while entries lie beyond that side of the row; a press scrolls them into view.
    IconButton* m_back;
    IconButton* m_more;
    QPointer<StripEntry> m_current;
    bool m_fitDue = false;
    // Whether the current entry was whole in view when the row last settled or was scrolled.
    bool m_heldInView = false;
    // The entry the row last brought into view; none, so that the next current entry, or the
    // current one appearing, is brought into view once. A render that names the same entry
    // leaves the row where the user scrolled it.
    QPointer<StripEntry> m_revealed;
    // While a chevron is enabled or disabled: the focus it hands on scrolls nothing.
    bool m_cueFocusMoving = false;
    // The wheel's turn not yet stepped, in eighths of a degree.
    int m_wheel = 0;
};

} // namespace ks::inline ui
