#pragma once

#include "ui/steady_widget_item.h"

namespace ks::inline widgets {

// A group's or a band's place in the column that holds it. Asked for the least height it needs
// at a width, Qt's item asks the group's layout, which works out the heights of everything in it
// anew each time it is asked at another width than just before (the reply's layouts ask at more
// than one): every piece of a long reply on every frame. The least height is the height, which
// the item keeps for the last widths asked until the group changes; the column gives a part
// that height whatever its least one, so nothing is laid out otherwise.
class ColumnItem : public SteadyWidgetItem {
public:
    using SteadyWidgetItem::SteadyWidgetItem;
    int minimumHeightForWidth(int width) const override { return heightForWidth(width); }
};

} // namespace ks::inline widgets
