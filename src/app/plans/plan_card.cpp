#include "plans/plan_card.h"

#include "models/project_context_ref.h"
#include "plans/plan_approval_bar.h"
#include "plans/plan_badges.h"
#include "plans/plan_commands.h"
#include "plans/plan_dialogs.h"
#include "plans/plan_look.h"
#include "project_state/project_cubit.h"
#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "theme/named_hue.h"
#include "ui/icon_button.h"
#include "ui/text_label.h"
#include "workspace/context_drag.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>

namespace ks::inline plans {

namespace {

constexpr char16_t kCheckFilled = IconGlyph::checkCircle;
constexpr char16_t kPlanCardCheck = IconGlyph::check;
constexpr char16_t kReceipt = IconGlyph::receipt;
constexpr char16_t kExpand = IconGlyph::fullscreen; // open_in_full-like: fullscreen
constexpr char16_t kDelete = IconGlyph::deleteIcon;
constexpr char16_t kMap = IconGlyph::map;
constexpr int kShownObjectives = 5;

// Wrapped text cut after a number of lines, the last one ending in an ellipsis.
class LinesLabel : public TextLabel {
public:
    LinesLabel(QString text, int lines, QWidget* parent)
        : TextLabel(parent), m_full(std::move(text)), m_lines(lines) {
        setWordWrap(true);
        setText(m_full);
    }
    int heightForWidth(int width) const override {
        return std::min(QLabel::heightForWidth(width), fontMetrics().lineSpacing() * m_lines + 2);
    }
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        const QString cut = cutAt(width());
        if (cut != text())
            setText(cut);
    }

private:
    QString cutAt(int width) const {
        if (width <= 0)
            return m_full;
        QTextLayout layout(m_full, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        int count = 0;
        int lastStart = 0;
        bool more = false;
        while (true) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            if (count == m_lines) {
                more = true;
                break;
            }
            lastStart = line.textStart();
            ++count;
        }
        layout.endLayout();
        if (!more)
            return m_full;
        const QString tail = m_full.mid(lastStart).simplified();
        return m_full.left(lastStart) +
               fontMetrics().elidedText(tail + QStringLiteral("…"), Qt::ElideRight, width);
    }
    QString m_full;
    int m_lines;
};

// Colours go through the palette and faces through the font: a style sheet per label would
// cost more than the rest of the card.
void tint(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

QLabel* textLabel(const QString& text, const QColor& color, double points, int weight, QWidget* parent) {
    auto* label = new TextLabel(text, parent);
    label->setFont(PlanLook::sized(label->font(), points, weight));
    tint(label, color);
    return label;
}

// An icon of the icon font, `px` pixels high.
QLabel* glyph(char16_t code, const QColor& color, int px, QWidget* parent) {
    auto* label = new TextLabel(QString(QChar(code)), parent);
    QFont face(AppTheme::iconFontFamily());
    face.setPixelSize(px);
    label->setFont(face);
    tint(label, color);
    return label;
}

// A rounded tinted box that holds other widgets (the log chip).
class FillBox : public QWidget {
public:
    FillBox(const QColor& fill, double radius, QWidget* parent)
        : QWidget(parent), m_fill(fill), m_radius(radius) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_fill);
        painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    }

private:
    QColor m_fill;
    double m_radius;
};

// Room around the card's frame for its shadow, drawn by the card itself (within its padding).
const QMargins kShadowRoom(2, 1, 2, 3);

} // namespace

QString PlanCard::dragChipText(const QString& title) {
    return ContextDrag::cut(title, 40);
}

PlanCard::PlanCard(Inputs inputs, QWidget* parent) : QFrame(parent), m_in(std::move(inputs)) {
    setObjectName(QStringLiteral("planCard"));
    const ProjectPlan& plan = m_in.plan;
    const bool dark = m_in.dark;
    const bool completed = plan.status == QLatin1String("completed");
    const bool proposed = plan.status == QLatin1String(PlanLook::kProposed);
    const QColor green = hueColor(Hue::green);
    const QColor text = AppTheme::noteText(dark);
    const QColor muted = AppTheme::noteMutedText(dark);
    QColor border = AppTheme::noteBorderColor(plan.projectPlanId, dark);
    double borderWidth = 0.8;
    if (completed) {
        border = green;
        borderWidth = 1.0;
    } else if (proposed) {
        border = PlanLook::proposalColor();
        borderWidth = 1.0;
    }
    m_fill = AppTheme::noteCardColor(plan.projectPlanId, dark);
    m_border = border;
    m_borderWidth = borderWidth;

    auto* column = new QVBoxLayout(this);
    // The frame lies inside the shadow's room: the content keeps its place and width.
    column->setContentsMargins(QMargins(12, 10, 12, 10));
    column->setSpacing(8);

    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("planCardBody"));
    m_body->setCursor(Qt::PointingHandCursor);
    auto* body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(6);
    auto* header = new QHBoxLayout();
    header->setSpacing(6);
    if (m_in.number > 0) {
        const QColor primary = AppTheme::primary(dark);
        auto* number = new FilledLabel(m_body);
        number->setText(QString::number(m_in.number));
        number->setFont(PlanLook::sized(number->font(), 8, QFont::Bold));
        number->setLook(primary, AppTheme::withAlpha(primary, 0.15), QColor(), 10);
        number->setObjectName(QStringLiteral("planNumber"));
        m_numberLabel = number;
        number->setAlignment(Qt::AlignCenter);
        number->setFixedSize(20, 20);
        header->addWidget(number, 0, Qt::AlignTop);
    }
    if (completed)
        header->addWidget(glyph(kCheckFilled, green, 16, m_body), 0, Qt::AlignTop);
    auto* title = textLabel(plan.title, plan.status == QLatin1String("archived") ? muted : text, 10,
                            QFont::Bold, m_body);
    title->setObjectName(QStringLiteral("planTitle"));
    title->setWordWrap(true);
    header->addWidget(title, 1);
    auto* priority = new PriorityBadge(plan.priority, m_body);
    if (priority->isShown())
        header->addWidget(priority, 0, Qt::AlignTop);
    header->addWidget(new PlanStatusBadge(plan.status, m_body), 0, Qt::AlignTop);
    body->addLayout(header);

    const QString description = plan.description.value_or(QString()).trimmed();
    if (!description.isEmpty()) {
        auto* desc = new LinesLabel(description, 4, m_body);
        desc->setObjectName(QStringLiteral("planDescription"));
        desc->setFont(PlanLook::sized(desc->font(), 9));
        tint(desc, muted);
        body->addWidget(desc);
    }
    for (int i = 0; i < std::min<int>(kShownObjectives, plan.objectives.size()); ++i) {
        auto* row = new QHBoxLayout();
        row->setSpacing(6);
        if (completed) {
            row->addWidget(glyph(kPlanCardCheck, green, 12, m_body), 0, Qt::AlignVCenter);
        } else {
            auto* dot = new FillBox(muted, 2, m_body);
            dot->setFixedSize(5, 5);
            row->addWidget(dot, 0, Qt::AlignVCenter);
        }
        auto* objective = new LinesLabel(plan.objectives.at(i), 1, m_body);
        objective->setObjectName(QStringLiteral("planObjective"));
        QFont face = PlanLook::sized(objective->font(), 8.5);
        face.setStrikeOut(completed);
        objective->setFont(face);
        tint(objective, completed ? muted : text);
        row->addWidget(objective, 1);
        body->addLayout(row);
        m_objectives.append(objective);
    }
    if (plan.objectives.size() > kShownObjectives) {
        m_more = textLabel(QStringLiteral("+%1 more…").arg(plan.objectives.size() - kShownObjectives), muted,
                           8, QFont::Normal, m_body);
        m_more->setObjectName(QStringLiteral("planMore"));
        body->addWidget(m_more);
    }
    column->addWidget(m_body);

    m_execution = new PlanExecutionSection(plan, m_in.chat, dark, m_in.openTaskMonitor, this);
    if (m_execution->shows() != PlanExecutionSection::Shows::Nothing)
        column->addWidget(m_execution);

    if (proposed) {
        m_approval =
            new PlanApprovalBar(m_in.projects, m_in.projectId, plan.projectPlanId, plan.title, false, this);
        column->addWidget(m_approval);
        return;
    }
    m_footer = new QWidget(this);
    m_footer->setObjectName(QStringLiteral("planFooter"));
    auto* footer = new QHBoxLayout(m_footer);
    footer->setContentsMargins(0, 0, 0, 0);
    footer->setSpacing(6);
    if (plan.createdAt) {
        m_footerTime =
            textLabel(QLocale(QLocale::English, QLocale::UnitedStates)
                          .toString(plan.createdAt->toLocalTime(), QStringLiteral("MMM d, HH:mm:ss")),
                      muted, 8, QFont::Normal, m_footer);
        footer->addWidget(m_footerTime);
    }
    if (m_in.logCount > 0) {
        const QColor teal = hueColor(Hue::teal);
        auto* chip = new FillBox(AppTheme::withAlpha(teal, 0.12), 4, m_footer);
        chip->setObjectName(QStringLiteral("planLogChip"));
        auto* chipRow = new QHBoxLayout(chip);
        chipRow->setContentsMargins(4, 1, 6, 1);
        chipRow->setSpacing(3);
        chipRow->addWidget(glyph(kReceipt, teal, 11, chip));
        m_logChip = textLabel(PlanLook::logCountText(m_in.logCount), teal, 8, QFont::DemiBold, chip);
        chipRow->addWidget(m_logChip);
        footer->addWidget(chip);
    }
    footer->addStretch(1);
    footer->addWidget(glyph(kExpand, muted, 14, m_footer));
    auto* remove = new IconButton(kDelete, QStringLiteral("Delete plan"), m_footer);
    remove->setObjectName(QStringLiteral("deletePlan"));
    remove->setColors(muted, QColor(), 16);
    connect(remove, &IconButton::clicked, this, [this] { confirmDelete(); });
    footer->addWidget(remove);
    column->addWidget(m_footer);
}

void PlanCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).marginsRemoved(QMarginsF(kShadowRoom));
    // A soft shadow below the frame: rings of the frame's shape, fainter as they spread.
    const int strength = m_in.dark ? 90 : 28;
    painter.setPen(Qt::NoPen);
    for (int ring = 3; ring >= 1; --ring) {
        painter.setBrush(QColor(0, 0, 0, strength / (ring + 1)));
        const double spread = ring * 0.7;
        painter.drawRoundedRect(frame.adjusted(-spread, -spread + 1.5, spread, spread + 1.5), 10 + spread,
                                10 + spread);
    }
    const double half = m_borderWidth / 2;
    painter.setPen(QPen(m_border, m_borderWidth));
    painter.setBrush(m_fill);
    painter.drawRoundedRect(frame.adjusted(half, half, -half, -half), 10, 10);
}

QStringList PlanCard::objectiveLines() const {
    QStringList lines;
    for (QLabel* l : m_objectives)
        lines << l->text();
    return lines;
}

QString PlanCard::moreLine() const {
    return m_more ? m_more->text() : QString();
}

QString PlanCard::footerTime() const {
    return m_footerTime ? m_footerTime->text() : QString();
}

QString PlanCard::logChip() const {
    return m_logChip ? m_logChip->text() : QString();
}

QCoro::Task<void> PlanCard::confirmDelete() {
    QPointer<PlanCard> self(this);
    QPointer<ProjectCubit> projects = m_in.projects;
    const QString projectId = m_in.projectId;
    const QString planId = m_in.plan.projectPlanId;
    QPointer<QWidget> anchor = window();
    QString text = PlanDialogs::deleteText(m_in.plan.title);
    const bool yes = co_await PlanDialogs::confirm(this, QStringLiteral("Delete Plan?"), std::move(text),
                                                   QStringLiteral("Delete"), hueColor(Hue::red));
    if (!yes || !projects || !anchor)
        co_return;
    // The plan leaves the board with the refresh that follows a deletion; a refusal keeps it.
    QCoro::Task<void> command = projects->deletePlan(projectId, planId);
    co_await runPlanCommand(anchor, QStringLiteral("Delete failed"), std::move(command));
}

void PlanCard::setNumber(int number) {
    m_in.number = number;
    if (m_numberLabel)
        m_numberLabel->setText(QString::number(number));
}

void PlanCard::open() {
    if (m_in.onOpen)
        m_in.onOpen(m_in.plan);
}

void PlanCard::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        m_pressAt = event->position().toPoint();
    }
    QFrame::mousePressEvent(event);
}

void PlanCard::mouseMoveEvent(QMouseEvent* event) {
    if (m_pressed && (event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - m_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
        m_pressed = false;
        startDrag();
        return;
    }
    QFrame::mouseMoveEvent(event);
}

void PlanCard::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = m_pressed && event->button() == Qt::LeftButton;
    m_pressed = false;
    if (click && m_body->geometry().contains(event->position().toPoint())) {
        open();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void PlanCard::startDrag() {
    // The card stays in place, faded, while it is dragged.
    auto* fade = new QGraphicsOpacityEffect(this);
    fade->setOpacity(0.4);
    setGraphicsEffect(fade);
    QPointer<PlanCard> self(this);
    ContextDrag::run(this,
                     ProjectContextRef(QStringLiteral("PLAN"), m_in.plan.projectPlanId, m_in.plan.title),
                     kMap, dragChipText(m_in.plan.title), m_in.dark);
    if (self)
        setGraphicsEffect(nullptr);
}

} // namespace ks::inline plans

#include "moc_plan_card.cpp"
