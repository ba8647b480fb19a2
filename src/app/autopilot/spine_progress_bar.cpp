/*
 * Shows a status's progress as a line of labels with a hand-painted bar below. The constructor
 * fixes the percentage, colours and labels from the status it is given, and paintEvent draws from
 * those, so a newer status needs a new widget.
 */
#include "autopilot/spine_progress_bar.h"

#include "autopilot/autopilot_look.h"
#include "theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace ks::inline autopilot {

// Tests the raw figure, before clamping; a frozen spine gets its bar even at 0 percent.
bool SpineProgressBar::wanted(const AutopilotState& status) {
    return status.progressPercent > 0 || status.spineFrozen;
}

// The clamp works on the 64-bit value before the narrowing to int, so a huge figure cannot wrap:
// 130 becomes 100 and -5 becomes 0.
SpineProgressBar::SpineProgressBar(const AutopilotState& status, bool dark, QWidget* parent)
    : QWidget(parent), m_percent(int(std::clamp<qint64>(status.progressPercent, 0, 100))) {
    setObjectName(QStringLiteral("spineProgressBar"));
    m_fill = m_percent == 100 ? hueColor(Hue::green) : AppTheme::primary(dark);
    m_track = AppTheme::withAlpha(AppTheme::build(dark, 1000).scheme.outline, 0.2);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 10, 16, 14);
    auto* row = new QHBoxLayout();
    row->addWidget(
        textLabel(QStringLiteral("Milestone progress"), this, 0.9, QFont::Normal, AppTheme::muted(dark)));
    row->addStretch(1);
    m_value = textLabel(QString::number(m_percent) + QStringLiteral("%"), this, 0.95, QFont::Bold, m_fill);
    row->addWidget(m_value);
    // Otherwise m_done stays null and doneText() gives an empty string.
    if (status.currentMilestoneId && m_percent < 100) {
        m_done = textLabel(QStringLiteral("· ") + QString::number(status.completedMilestoneIds.size()) +
                               QStringLiteral(" done"),
                           this, 0.9, QFont::Normal, AppTheme::muted(dark));
        row->addWidget(m_done);
    }
    column->addLayout(row);
    column->addSpacing(9); // the bar is painted here
}

QString SpineProgressBar::percentText() const {
    return m_value->text();
}

QString SpineProgressBar::doneText() const {
    return m_done ? m_done->text() : QString();
}

void SpineProgressBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Must agree with the layout's 16 side and 14 bottom margins. A widget 232 wide has a track of
    // 200, of which 45 percent fills 90.
    const QRectF track(16, height() - 14 - 5, width() - 32, 5);
    p.setPen(Qt::NoPen);
    p.setBrush(m_track);
    p.drawRoundedRect(track, 2.5, 2.5);
    if (m_percent > 0) {
        p.setBrush(m_fill);
        p.drawRoundedRect(QRectF(track.topLeft(), QSizeF(track.width() * m_percent / 100.0, 5)), 2.5, 2.5);
    }
}

} // namespace ks::inline autopilot

#include "moc_spine_progress_bar.cpp"
