#pragma once

#include "ui/text_label.h"

#include <QStringList>

namespace ks::inline ui {

// A label that wraps its text to the width it is given and shows at most a number of whole
// lines, the last one ending in an ellipsis when the text goes on. It is as high as the lines it
// shows; `text()` stays the whole text.
class ClampedLabel : public TextLabel {
    Q_OBJECT
public:
    ClampedLabel(const QString& text, int maxLines, QWidget* parent = nullptr);

    int maxLines() const { return m_maxLines; }
    // The lines shown at the label's width, as drawn.
    QStringList shownLines() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The lines shown at a width of the whole label.
    QStringList linesAt(int width) const;
    int heightOf(int lines) const;
    int marginsWidth() const;

    int m_maxLines;
};

} // namespace ks::inline ui
