#include "ui/scrolling_strip.h"

#include "ui/icon_button.h"
#include "ui/strip_entry.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>

namespace ks::inline ui {

namespace {
// A wheel's notch, in eighths of a degree.
constexpr int kNotch = 120;
} // namespace

ScrollingStrip::ScrollingStrip(const QString& name, const QString& backTip, const QString& moreTip,
                               const QColor& chevron, QWidget* parent)
    : QWidget(parent) {
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(2);
    m_scroller = new QScrollArea(this);
    m_scroller->setObjectName(name);
    m_scroller->setFrameShape(QFrame::NoFrame);
    m_scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroller->setWidgetResizable(true);
    m_scroller->viewport()->setAutoFillBackground(false);
    auto* row = new QWidget(m_scroller);
    row->setObjectName(name + QStringLiteral("Row"));
    row->setAutoFillBackground(false);
    // The app's style fills a scroll area's viewport; the entries sit on the colour of what
    // holds the strip, as its neighbours do, or the two meet in a seam.
    m_scroller->viewport()->setObjectName(name + QStringLiteral("Viewport"));
    m_scroller->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;border:none;}"
                                             "#%1Viewport,#%1Row{background:transparent;}")
                                  .arg(name));
    m_rowLine = new QHBoxLayout(row);
    m_rowLine->setContentsMargins(0, 0, 0, 0);
    m_rowLine->setSpacing(2);
    m_rowLine->addStretch(1);
    m_scroller->setWidget(row);
    m_scroller->setFixedHeight(row->sizeHint().height());
    row->installEventFilter(this);
    m_scroller->viewport()->installEventFilter(this);

    m_back = new IconButton(glyph::chevronLeft, backTip, this);
    m_back->setObjectName(name + QStringLiteral("Back"));
    m_more = new IconButton(glyph::chevronRight, moreTip, this);
    m_more->setObjectName(name + QStringLiteral("More"));
    for (IconButton* cue : {m_back, m_more}) {
        cue->setColors(chevron, QColor(), 18);
        cue->hide();
        const int direction = cue == m_back ? -1 : 1;
        connect(cue, &IconButton::clicked, this, [this, direction] { step(direction); });
    }
    QScrollBar* sideways = m_scroller->horizontalScrollBar();
    // The range changes inside the strip's layout pass: the chevrons come and go only after it.
    connect(sideways, &QScrollBar::rangeChanged, this, &ScrollingStrip::scheduleFit);
    connect(sideways, &QScrollBar::valueChanged, this, &ScrollingStrip::cut);
    line->addWidget(m_back);
    line->addWidget(m_scroller, 1);
    line->addWidget(m_more);
}

QWidget* ScrollingStrip::row() const {
    return m_scroller->widget();
}

void ScrollingStrip::addEntry(StripEntry* entry) {
    if (entry->parentWidget() != row())
        entry->setParent(row());
    m_rowLine->insertWidget(m_rowLine->count() - 1, entry); // before the closing stretch
    entry->installEventFilter(this);
    m_scroller->setFixedHeight(row()->sizeHint().height());
    scheduleFit();
}

std::vector<StripEntry*> ScrollingStrip::entries() const {
    std::vector<StripEntry*> shown;
    for (int i = 0; i < m_rowLine->count(); ++i) {
        auto* e = qobject_cast<StripEntry*>(m_rowLine->itemAt(i)->widget());
        if (e && !e->isHidden())
            shown.push_back(e);
    }
    return shown;
}

void ScrollingStrip::setCurrent(StripEntry* entry) {
    m_current = entry;
    // The current entry scrolls into view when it changes or appears, once the row has placed
    // it; naming the same entry again leaves the row where it is.
    if (!entry || entry->isHidden()) {
        m_revealed = nullptr;
    } else if (m_revealed != entry) {
        m_revealed = entry;
        QTimer::singleShot(0, this, [this, chosen = QPointer<StripEntry>(entry)] {
            if (!chosen || m_revealed != chosen)
                return;
            if (!chosen->isVisible()) {
                m_revealed = nullptr; // not on screen yet: the next call tries again
                return;
            }
            m_scroller->ensureWidgetVisible(chosen, 0, 0);
            m_heldInView = true;
        });
    }
    scheduleFit();
}

void ScrollingStrip::step(int direction) {
    QScrollBar* bar = m_scroller->horizontalScrollBar();
    const int from = bar->value();
    const int width = m_scroller->viewport()->width();
    const std::vector<StripEntry*> shown = entries();
    int to = from;
    if (direction > 0) {
        for (StripEntry* e : shown) {
            if (e->geometry().right() >= from + width) {
                // An entry wider than the view that begins before it: its end comes into view.
                to = e->x() > from ? e->x() : e->geometry().right() + 1 - width;
                break;
            }
        }
        to = std::max(to, from + 1);
    } else {
        const auto firstWhole =
            std::find_if(shown.begin(), shown.end(), [from](StripEntry* e) { return e->x() >= from; });
        to = 0;
        if (firstWhole != shown.begin()) {
            // The entry before the view ends at the view's right end, with what fits before it;
            // one wider than the view shows from its start.
            const StripEntry* before = *std::prev(firstWhole);
            const int end = before->geometry().right() + 1;
            to = before->x();
            for (StripEntry* e : shown) {
                if (e->x() >= end - width) {
                    to = std::min(to, e->x());
                    break;
                }
            }
        }
        to = std::min(to, from - 1);
    }
    bar->setValue(std::clamp(to, bar->minimum(), bar->maximum()));
    noteCurrentInView(); // the user's own choice, also while the strip is still settling
}

void ScrollingStrip::scheduleFit() {
    if (m_fitDue)
        return;
    m_fitDue = true;
    QTimer::singleShot(0, this, [this] {
        m_fitDue = false;
        fit();
    });
}

QRect ScrollingStrip::view() const {
    const QWidget* r = row();
    return {-r->x(), 0, m_scroller->viewport()->width(), r->height()};
}

void ScrollingStrip::fit() {
    // The chevrons show while the row is wider than all the room the strip has for it, the
    // chevrons' own included: the same width always shows the same strip, whatever came
    // before. Both come and go together: one alone would change the room of the row and so
    // its own reason to be there. Never set inside a layout pass: a widget shown there keeps
    // the size the pass gave it while it was hidden, none.
    const bool overflow = row()->minimumSizeHint().width() > contentsRect().width();
    m_back->setVisible(overflow);
    m_more->setVisible(overflow);
    // The current entry that was whole in view stays so when the room or an entry's width
    // changes (a dot lit before it, a narrower window); one the user scrolled away from stays
    // away.
    StripEntry* chosen = m_current;
    if (m_heldInView && chosen && !chosen->isHidden() && chosen->width() <= view().width() &&
        !view().contains(chosen->geometry()))
        m_scroller->ensureWidgetVisible(chosen, 0, 0);
    cut();
}

void ScrollingStrip::cut() {
    const QRect inView = view();
    for (StripEntry* e : entries()) {
        const QRect at = e->geometry();
        // One wider than the view cannot show whole: it shows in part rather than not at all.
        e->setCut(at.intersects(inView) && !inView.contains(at) && at.width() <= inView.width());
    }
    // The one pointing to the end already reached is disabled.
    const QScrollBar* bar = m_scroller->horizontalScrollBar();
    // A chevron disabled while it has the focus hands it on to the next widget, often an entry
    // of this row: that is no reason to scroll back to it.
    m_cueFocusMoving = true;
    m_back->setEnabled(bar->value() > bar->minimum());
    m_more->setEnabled(bar->value() < bar->maximum());
    m_cueFocusMoving = false;
    // Noted only while the strip is settled: in the middle of a change the entry may lie out
    // of view for the moment, and the fit that follows the change brings it back.
    if (!m_fitDue)
        noteCurrentInView();
}

void ScrollingStrip::noteCurrentInView() {
    const QRect inView = view();
    const StripEntry* chosen = m_current;
    m_heldInView = chosen && !chosen->isHidden() && chosen->geometry().intersects(inView) &&
                   (inView.contains(chosen->geometry()) || chosen->width() > inView.width());
}

bool ScrollingStrip::turn(QWheelEvent* event) {
    const QScrollBar* bar = m_scroller->horizontalScrollBar();
    const QPoint angle = event->angleDelta();
    const int delta = std::abs(angle.x()) > std::abs(angle.y()) ? angle.x() : angle.y();
    if (delta == 0 || bar->maximum() <= bar->minimum())
        return false;
    // A turn the other way drops what was left of the last; a touchpad's small turns add up.
    if ((delta > 0) != (m_wheel > 0))
        m_wheel = 0;
    m_wheel += delta;
    // Turned away from the user (or to the left): back.
    for (; m_wheel >= kNotch; m_wheel -= kNotch)
        step(-1);
    for (; m_wheel <= -kNotch; m_wheel += kNotch)
        step(1);
    return true;
}

bool ScrollingStrip::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest)
        scheduleFit();
    return QWidget::event(event);
}

bool ScrollingStrip::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::LayoutRequest:
        // The row's entries change width (a dot, a label, an entry shown or hidden).
        if (watched == row())
            scheduleFit();
        break;
    case QEvent::Wheel:
        // Over an entry or the row's free end; taken at the entry, as one the application
        // sends itself does not go on to the entry's parents.
        if ((watched == m_scroller->viewport() || qobject_cast<StripEntry*>(watched)) &&
            turn(static_cast<QWheelEvent*>(event))) {
            event->accept();
            return true;
        }
        break;
    case QEvent::FocusIn:
        // An entry reached with the keyboard shows whole, wherever the row was.
        if (auto* e = qobject_cast<StripEntry*>(watched);
            e && e->parentWidget() == row() && !m_cueFocusMoving)
            m_scroller->ensureWidgetVisible(e, 0, 0);
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void ScrollingStrip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    scheduleFit(); // the strip's room changed (the window)
}

void ScrollingStrip::wheelEvent(QWheelEvent* event) {
    // Over the chevrons.
    if (turn(event))
        event->accept();
    else
        QWidget::wheelEvent(event);
}

} // namespace ks::inline ui

#include "moc_scrolling_strip.cpp"
