#pragma once

#include <QWidget>

namespace ks::inline widgets {

// A thematic break: a thin line in the divider colour.
class RuleView : public QWidget {
    Q_OBJECT
public:
    RuleView(bool dark, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_dark;
};

} // namespace ks::inline widgets
