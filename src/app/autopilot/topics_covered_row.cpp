/*
 * Lays out topic chips in a wrapping flow, built once in the constructor from the covered ids.
 * Canonical topics come first in their own order, whether covered or not, then the remaining
 * covered ids in the order given. Each chip's text is also recorded in m_chips, which is what
 * chipTexts() returns.
 */
#include "autopilot/topics_covered_row.h"

#include "autopilot/autopilot_look.h"
#include "theme/app_theme.h"
#include "ui/flow_layout.h"
#include "ui/text_label.h"

#include <QLabel>
#include <QVBoxLayout>

namespace ks::inline autopilot {

namespace {
QLabel* chip(const QString& text, const QColor& fill, const QColor& border, const QColor& fg, bool bold,
             QWidget* parent) {
    auto* label = new TextLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(QStringLiteral("topicChip"));
    label->setStyleSheet(QStringLiteral("QLabel{background:%1;border:1px solid %2;color:%3;border-radius:9px;"
                                        "padding:2px 8px;font-size:10px;font-weight:%4;}")
                             .arg(AppTheme::css(fill), AppTheme::css(border), AppTheme::css(fg))
                             .arg(bold ? 600 : 400));
    return label;
}
} // namespace

TopicsCoveredRow::TopicsCoveredRow(const QStringList& covered, bool dark, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("topicsCoveredRow"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, covered.isEmpty() ? 0 : 10, 16, covered.isEmpty() ? 0 : 12);
    // The explicit hide keeps the row from appearing when its parent is shown; m_chips stays
    // empty.
    if (covered.isEmpty()) {
        hide();
        return;
    }
    column->addWidget(
        textLabel(QStringLiteral("Topics covered"), this, 0.85, QFont::Normal, AppTheme::muted(dark)));
    column->addSpacing(6);
    auto* flow = new FlowLayout(6, 6);
    const QColor green = hueColor(Hue::green);
    const QColor grey = hueColor(Hue::grey);
    for (const QString& id : canonicalTopics()) {
        // An exact match on the id. A canonical id listed twice in covered still gives one chip,
        // because this loop walks the canonical list.
        const bool done = covered.contains(id);
        const QString text = topicEmoji(id) + QLatin1Char(' ') + topicLabel(id);
        // The asterisk goes only into the record; the chip on screen shows covered topics by
        // colour and weight.
        m_chips << (done ? QStringLiteral("*") : QString()) + text;
        flow->addWidget(
            done ? chip(text, AppTheme::withAlpha(green, 0.12), green, deepHue(Hue::green, dark), true, this)
                 : chip(text, AppTheme::withAlpha(grey, 0.1), AppTheme::withAlpha(grey, 0.5),
                        AppTheme::muted(dark), false, this));
    }
    const QColor teal = hueColor(Hue::teal);
    for (const QString& id : covered) {
        // These already have a chip from the first loop. Other ids are shown as they come, so a
        // repeated one gets a chip for each occurrence.
        if (canonicalTopics().contains(id))
            continue;
        const QString text = QStringLiteral("🔄 ") + id;
        m_chips << QStringLiteral("*") + text;
        flow->addWidget(
            chip(text, AppTheme::withAlpha(teal, 0.12), teal, deepHue(Hue::teal, dark), false, this));
    }
    column->addLayout(flow);
}

} // namespace ks::inline autopilot

#include "moc_topics_covered_row.cpp"
