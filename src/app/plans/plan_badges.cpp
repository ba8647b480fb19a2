#include "plans/plan_badges.h"

#include "plans/plan_look.h"
#include "theme/app_theme.h"
#include "theme/named_hue.h"
#include "ui/text_label.h"

namespace ks::inline plans {

namespace {

QColor statusColor(const QString& status) {
    if (status == QLatin1String("active"))
        return hueColor(Hue::blue);
    if (status == QLatin1String("completed"))
        return hueColor(Hue::green);
    if (status == QLatin1String(PlanLook::kProposed))
        return PlanLook::proposalColor();
    return hueColor(Hue::grey);
}

} // namespace

QString PlanStatusBadge::textFor(const QString& status) {
    if (status == QLatin1String("draft"))
        return QStringLiteral("Draft");
    if (status == QLatin1String("active"))
        return QStringLiteral("Active");
    if (status == QLatin1String("completed"))
        return QStringLiteral("Done");
    if (status == QLatin1String("archived"))
        return QStringLiteral("Archived");
    if (status == QLatin1String(PlanLook::kProposed))
        return QStringLiteral("✨ Proposed");
    return PlanLook::statusName(status);
}

PlanStatusBadge::PlanStatusBadge(const QString& status, QWidget* parent)
    : TextLabel(textFor(status), parent), m_color(statusColor(status)) {
    setObjectName(QStringLiteral("planStatusBadge"));
    setFont(PlanLook::sized(font(), 8, QFont::DemiBold));
    setStyleSheet(QStringLiteral("QLabel{color:%1;background:%2;border-radius:4px;padding:1px 6px;}")
                      .arg(AppTheme::css(m_color), AppTheme::css(m_color, 0.15)));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

PriorityBadge::PriorityBadge(const std::optional<QString>& priority, QWidget* parent) : TextLabel(parent) {
    setObjectName(QStringLiteral("priorityBadge"));
    const QString upper = priority.value_or(QString()).toUpper();
    QColor color;
    QString emoji;
    if (upper == QLatin1String("HIGH")) {
        color = hueColor(Hue::red);
        emoji = QStringLiteral("🔴");
    } else if (upper == QLatin1String("MEDIUM")) {
        color = hueColor(Hue::amber);
        emoji = QStringLiteral("🟡");
    } else if (upper == QLatin1String("LOW")) {
        color = hueColor(Hue::grey);
        emoji = QStringLiteral("⚪");
    }
    m_known = color.isValid();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (!m_known) {
        hide();
        setFixedSize(0, 0);
        return;
    }
    setText(emoji + QLatin1Char(' ') + upper);
    setFont(PlanLook::sized(font(), 7.5, QFont::Bold));
    setStyleSheet(
        QStringLiteral("QLabel{color:%1;background:%2;border:1px solid %3;border-radius:4px;padding:0 5px;}")
            .arg(AppTheme::css(color), AppTheme::css(color, 0.13), AppTheme::css(color, 0.35)));
}

} // namespace ks::inline plans

#include "moc_plan_badges.cpp"
