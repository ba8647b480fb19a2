#pragma once

#include <QScrollArea>
#include <functional>

class QHBoxLayout;

namespace ks::inline ui {

class FilterChip;

// One chip of a filter row, as the caller describes it.
struct WsFilterChipConfig {
    QString label;
    bool selected = false;
    std::function<void()> onTap;
};

// A 36-pixel row of filter chips that scrolls sideways, 12 pixels in from each side.
class FilterChipRow : public QScrollArea {
    Q_OBJECT
public:
    explicit FilterChipRow(QWidget* parent = nullptr);

    // Rebuilds the chips; a row whose labels are unchanged keeps its chips and animates them.
    void setChips(const QList<WsFilterChipConfig>& chips);
    int chipCount() const { return int(m_chips.size()); }
    FilterChip* chip(int index) const;

private:
    QWidget* m_strip;
    QHBoxLayout* m_layout;
    QList<FilterChip*> m_chips;
    QList<std::function<void()>> m_taps;
};

} // namespace ks::inline ui
