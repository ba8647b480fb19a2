#include "ui/filter_chip_row.h"

#include "ui/filter_chip.h"

#include <QHBoxLayout>
#include <QScrollBar>

namespace ks::inline ui {

FilterChipRow::FilterChipRow(QWidget* parent) : QScrollArea(parent), m_strip(new QWidget) {
    setFixedHeight(36);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    viewport()->setAutoFillBackground(false);
    m_strip->setAutoFillBackground(false);
    m_layout = new QHBoxLayout(m_strip);
    m_layout->setContentsMargins(12, 0, 12, 0);
    m_layout->setSpacing(6);
    m_layout->addStretch(1);
    setWidget(m_strip);
}

FilterChip* FilterChipRow::chip(int index) const {
    return index >= 0 && index < m_chips.size() ? m_chips.at(index) : nullptr;
}

void FilterChipRow::setChips(const QList<WsFilterChipConfig>& chips) {
    bool sameLabels = chips.size() == m_chips.size();
    for (int i = 0; sameLabels && i < chips.size(); ++i)
        sameLabels = chips.at(i).label == m_chips.at(i)->text();
    m_taps.clear();
    for (const WsFilterChipConfig& c : chips)
        m_taps << c.onTap;
    if (sameLabels) {
        for (int i = 0; i < chips.size(); ++i)
            m_chips.at(i)->setSelected(chips.at(i).selected);
        return;
    }
    // Later, not now: the chip whose tap led here may still be on the stack.
    for (FilterChip* old : std::as_const(m_chips)) {
        m_layout->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    m_chips.clear();
    for (int i = 0; i < chips.size(); ++i) {
        auto* chip = new FilterChip(chips.at(i).label, chips.at(i).selected, m_strip);
        // Taps read the current list: a chip kept across rebuilds calls its newest action.
        connect(chip, &QAbstractButton::clicked, this, [this, i] {
            if (i >= m_taps.size() || !m_taps.at(i))
                return;
            // A copy: the action may rebuild the row and replace the list it lives in.
            const std::function<void()> tap = m_taps.at(i);
            tap();
        });
        m_layout->insertWidget(i, chip, 0, Qt::AlignVCenter);
        m_chips << chip;
    }
}

} // namespace ks::inline ui

#include "moc_filter_chip_row.cpp"
