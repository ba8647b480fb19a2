#pragma once

#include "ui/text_label.h"

#include <optional>

namespace ks::inline plans {

// A plan's status as a small tinted label ("Draft", "Active", "Done", "✨ Proposed", or the
// status as it comes).
class PlanStatusBadge : public TextLabel {
    Q_OBJECT
public:
    explicit PlanStatusBadge(const QString& status, QWidget* parent = nullptr);
    QColor color() const { return m_color; }
    static QString textFor(const QString& status);

private:
    QColor m_color;
};

// A plan's priority: "🔴 HIGH", "🟡 MEDIUM" or "⚪ LOW"; hidden for anything else.
class PriorityBadge : public TextLabel {
    Q_OBJECT
public:
    explicit PriorityBadge(const std::optional<QString>& priority, QWidget* parent = nullptr);
    bool isShown() const { return m_known; }

private:
    bool m_known = false;
};

} // namespace ks::inline plans
