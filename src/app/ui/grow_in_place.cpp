/*
 * Keeps repainting small while a view grows downwards. One part sets Qt's static-contents
 * attribute, with an event filter that repaints a bottom band where a frame needs it. The other
 * part controls layout: markRow() tags the outer widget with a property, and refit() and
 * LayoutsHeld both climb the parents until they meet that tag. Around a change, the order is to
 * hold the layouts, show the new parts, let the holder go and then refit, because a disabled
 * layout does not respond to a resize.
 */
#include "ui/grow_in_place.h"

#include <QEvent>
#include <QLayout>
#include <QResizeEvent>
#include <QWidget>

namespace ks::inline ui {

namespace {

class BottomBand : public QObject {
public:
    BottomBand(QWidget* widget, int band) : QObject(widget), m_band(band) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Resize)
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        const auto* resize = static_cast<QResizeEvent*>(event);
        const QSize before = resize->oldSize();
        const QSize now = resize->size();
        if (before.width() != now.width()) {
            widget->update();
        } else if (before.height() != now.height()) {
            // Measured from the smaller height, so growing and shrinking cover the same strip.
            // With a band of 12, going from 100 to 140 repaints from 88 down to 140: the old
            // border, now in the middle, and the new one.
            const int nearer = qMin(before.height(), now.height());
            const int top = qMax(0, nearer - m_band);
            widget->update(QRect(0, top, now.width(), qMax(before.height(), now.height()) - top));
        }
        // The filter only watches; the widget must still get its resize event.
        return false;
    }

private:
    int m_band;
};

} // namespace

namespace GrowInPlace {

void keepContents(QWidget* widget) {
    widget->setAttribute(Qt::WA_StaticContents);
}

void release(QWidget* widget) {
    widget->setAttribute(Qt::WA_StaticContents, false);
    for (QWidget* child : widget->findChildren<QWidget*>())
        if (child->testAttribute(Qt::WA_StaticContents))
            child->setAttribute(Qt::WA_StaticContents, false);
}

void keepContentsAboveBottom(QWidget* widget, int band) {
    keepContents(widget);
    // The widget is the filter's parent, so the filter lives exactly as long as it is needed.
    widget->installEventFilter(new BottomBand(widget, band));
}

namespace {
const char* const kRowProperty = "ksGrowsInPlace";
} // namespace

void markRow(QWidget* row) {
    row->setProperty(kRowProperty, true);
}

void refit(QWidget* changed) {
    refit(QList<QWidget*>{changed});
}

void refit(const QList<QWidget*>& changed) {
    if (changed.isEmpty())
        return;
    // The row is looked up from the first widget only, starting at its parent. Widgets outside
    // that row just ask for a new layout in the loop below.
    QWidget* row = changed.first()->parentWidget();
    while (row && !row->property(kRowProperty).toBool())
        row = row->parentWidget();
    const bool placed = row && row->layout() && row->isVisible() && row->width() > 0;
    for (QWidget* widget : changed) {
        if (!placed || !row->isAncestorOf(widget)) {
            widget->updateGeometry();
            continue;
        }
        // Every widget on the way forgets the heights it measured: its own layout's, and the one
        // its parent's layout keeps for it.
        for (QWidget* w = widget; w != row; w = w->parentWidget()) {
            if (QLayout* layout = w->layout())
                layout->invalidate();
            w->updateGeometry();
        }
    }
    if (!placed)
        return;
    QLayout* layout = row->layout();
    layout->invalidate();
    const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(row->width())
                                                   : layout->totalSizeHint().height();
    // A resize makes the row's layout run at the new height and passes the sizes down. At an
    // unchanged height resize() would do nothing, so the layout has to be activated directly.
    if (height != row->height())
        row->resize(row->width(), height);
    else
        layout->activate();
}

LayoutsHeld::LayoutsHeld(const QList<QWidget*>& inside) {
    for (QWidget* start : inside) {
        // Collected first and disabled later, since only the end of the climb tells whether there
        // is a row at all. Layouts already disabled are left out, so two widgets with a common
        // parent hold its layout once, and a holder never enables what another one disabled.
        QList<QLayout*> path;
        QWidget* w = start;
        for (; w && !w->property(kRowProperty).toBool(); w = w->parentWidget())
            if (QLayout* layout = w->layout(); layout && layout->isEnabled())
                path.append(layout);
        if (!w)
            continue;
        if (QLayout* layout = w->layout(); layout && layout->isEnabled())
            path.append(layout);
        for (QLayout* layout : path) {
            layout->setEnabled(false);
            m_held.append(layout);
        }
    }
}

LayoutsHeld::~LayoutsHeld() {
    // A layout may have been deleted during the hold; its pointer is then null.
    for (const QPointer<QLayout>& layout : m_held)
        if (layout)
            layout->setEnabled(true);
}

QColor backdropColor(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const bool paints =
            w->autoFillBackground() || w->testAttribute(Qt::WA_StyledBackground) || w->isWindow();
        if (!paints)
            continue;
        // A see-through window shows whatever is behind it.
        if (w->isWindow() && !w->autoFillBackground() &&
            (w->testAttribute(Qt::WA_TranslucentBackground) || w->testAttribute(Qt::WA_NoSystemBackground)))
            return {};
        const QBrush brush = w->palette().brush(w->backgroundRole());
        // A gradient, a texture or a translucent colour cannot be given as one opaque colour, so
        // the search ends here with an invalid one instead of going further up.
        if (brush.style() != Qt::SolidPattern || !brush.isOpaque())
            return {};
        return brush.color();
    }
    return {};
}

} // namespace GrowInPlace

} // namespace ks::inline ui
