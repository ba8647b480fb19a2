#pragma once

#include <QFont>
#include <QPointF>
#include <QString>
#include <QTextLayout>
#include <memory>

class QPainter;

namespace ks::inline ui {

// Text laid out once: wrapped to a width (0: one line as it stands), drawn as laid out. Cards a
// board makes by the hundred draw their texts from these instead of holding a label per text.
struct LaidText {
    std::unique_ptr<QTextLayout> layout;
    int height = 0;
    int width = 0; // of the widest line
    int lines = 0;

    void make(const QString& text, const QFont& font, int wrapAt);
    void draw(QPainter& painter, const QPointF& at) const;
};

} // namespace ks::inline ui
