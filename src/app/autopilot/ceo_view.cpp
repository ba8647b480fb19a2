/*
 * Fills a view with a frameless scroll area around one column. Call it once per view, since a
 * widget takes only one top-level layout.
 */
#include "autopilot/ceo_view.h"

#include <QFrame>
#include <QMargins>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ks::inline autopilot {

QVBoxLayout* CeoView::scrollingColumn(const QMargins& margins, int spacing, QScrollArea** scroll) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* area = new QScrollArea(this);
    // Lets the body follow the area's width.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(area);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(margins);
    column->setSpacing(spacing);
    // The body needs its layout before it is handed over.
    area->setWidget(body);
    outer->addWidget(area);
    if (scroll)
        *scroll = area;
    return column;
}

} // namespace ks::inline autopilot
