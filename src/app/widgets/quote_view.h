#pragma once

#include <QWidget>

namespace ks::inline widgets {

// A block quote: tinted, with a bar on its left.
class QuoteView : public QWidget {
public:
    QuoteView(bool dark, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_dark;
};

} // namespace ks::inline widgets
