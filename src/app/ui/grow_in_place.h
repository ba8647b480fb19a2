#pragma once

#include <QColor>
#include <QList>
#include <QPointer>

class QLayout;
class QWidget;

namespace ks::inline ui {

// Painting hints for views that grow at their bottom while a reply streams. The window's backing
// store copies what only moved and paints what is new; these tell it which parts are new.
namespace GrowInPlace {

// What `widget` draws hangs from its top-left corner: when it grows taller, only the strip
// below its old bottom is painted. For containers that draw nothing of their own and for views
// whose content starts at their top.
void keepContents(QWidget* widget);

// `widget` and everything in it will not grow any more: they drop what keepContents gave them.
// The window looks at every widget that keeps its contents on each paint.
void release(QWidget* widget);

// The same for a framed widget whose bottom border and rounded corners follow its bottom: when
// its height changes, the `band` pixels above the nearer bottom are painted again too; another
// width paints it whole.
void keepContentsAboveBottom(QWidget* widget, int band);

// Marks `row` as the outermost widget of a view that grows while it streams: a widget placed by
// hand (a row of a list, not a member of a layout), whose height is its layout's height.
void markRow(QWidget* row);

// The height of `changed` follows its content, which just changed: the layouts from it up to
// its row are brought to their new sizes now, outermost first. Laid out the usual way (each
// widget when its own layout request comes, innermost first), every layout up the way would
// first squeeze its parts into its old height and move them, and the next pass move them back:
// all of that would be painted again instead of copied. Without a row it only asks for another
// layout.
void refit(QWidget* changed);
// The same for several widgets of one row that changed together: the row is measured once.
void refit(const QList<QWidget*>& changed);

// While it lives, showing a widget inside the row of the widgets `inside` does not lay out the
// row's layouts from each of them up: Qt lays out every layout above a widget it shows, each at
// its old size, so a new part at the end of a long reply would squeeze every part above it, and
// the refit that follows stretch them back, all moved and painted again. The refit that follows
// the change lays them out once, at their new sizes. Without a row it holds nothing.
class LayoutsHeld {
public:
    explicit LayoutsHeld(const QList<QWidget*>& inside);
    ~LayoutsHeld();
    LayoutsHeld(const LayoutsHeld&) = delete;
    LayoutsHeld& operator=(const LayoutsHeld&) = delete;

private:
    QList<QPointer<QLayout>> m_held;
};

// The one opaque colour that shows through `widget` where it draws nothing: the background of
// the nearest widget up the tree that paints one. Invalid when that is not a plain opaque colour.
QColor backdropColor(const QWidget* widget);

} // namespace GrowInPlace

} // namespace ks::inline ui
