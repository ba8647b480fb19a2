/*
 * Keeps the whole text in m_full and hands QLabel only a copy cut to the current width, cut again
 * when the text, size or font changes.
 */
#include "ui/elided_label.h"

#include "ui/text_label.h"

#include <QEvent>

namespace ks::inline ui {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : TextLabel(parent) {
    setTextFormat(Qt::PlainText);
    // The width hint is ignored because it would come from the already cut text.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setFullText(text);
}

void ElidedLabel::setFullText(const QString& text) {
    m_full = text;
    setToolTip(text);
    elide();
}

QSize ElidedLabel::minimumSizeHint() const {
    return QSize(10, QLabel::minimumSizeHint().height());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        elide();
}

// Starts from m_full, so a widened label regains its text. Only the first line is shown; the
// tooltip holds the rest.
void ElidedLabel::elide() {
    const QString firstLine = m_full.section(QLatin1Char('\n'), 0, 0);
    setText(fontMetrics().elidedText(firstLine, Qt::ElideRight, std::max(10, width())));
}

} // namespace ks::inline ui

#include "moc_elided_label.cpp"
