#pragma once

#include "ui/text_label.h"

#include <optional>

namespace ks::inline plans {

struct FilledLabelText;

// A label on a rounded tinted fill (and an optional border) that draws the fill itself: a board
// of hundreds of cards makes many of them, and a style sheet per label costs more than the card.
class FilledLabel : public TextLabel {
    Q_OBJECT
public:
    explicit FilledLabel(QWidget* parent = nullptr);
    // The text's colour, the fill behind it, the border (invalid: none) and the corners' radius.
    void setLook(const QColor& text, const QColor& fill, const QColor& border, double radius);
    QColor fill() const { return m_fill; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const FilledLabelText& measured() const;

    QColor m_fill;
    QColor m_border;
    double m_radius = 4;
};

// A plan's status as a small tinted label ("Draft", "Active", "Done", "✨ Proposed", or the
// status as it comes).
class PlanStatusBadge : public FilledLabel {
    Q_OBJECT
public:
    explicit PlanStatusBadge(const QString& status, QWidget* parent = nullptr);
    QColor color() const { return m_color; }
    static QString textFor(const QString& status);

private:
    QColor m_color;
};

// A plan's priority: "🔴 HIGH", "🟡 MEDIUM" or "⚪ LOW"; hidden for anything else.
class PriorityBadge : public FilledLabel {
    Q_OBJECT
public:
    explicit PriorityBadge(const std::optional<QString>& priority, QWidget* parent = nullptr);
    bool isShown() const { return m_known; }

private:
    bool m_known = false;
};

} // namespace ks::inline plans
