/*
 * Lays out a project's tasks and key decisions as two groups of cards, each under a header with
 * its count, or a centred hint when there are neither. The constructor builds everything in one
 * pass and keeps nothing of the two vectors but m_empty, so changed data needs a new widget. A
 * group without entries gets no header. priorityStyle chooses the text and colour of a task's
 * badge, and the helpers above it set the fonts.
 */
#include "task_plans/board_tasks_tab.h"

#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "theme/named_hue.h"
#include "ui/glyph_label.h"
#include "ui/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace ks::inline task_plans {

namespace {

constexpr char16_t kTask = IconGlyph::task;
constexpr char16_t kChecklist = IconGlyph::checklist;
constexpr char16_t kLightbulb = IconGlyph::lightbulb;
constexpr char16_t kCircle = IconGlyph::radioButtonUnchecked;

// Takes 92 % of the default size, so 10 pt becomes 9.2. The text format is left alone because
// callers pass fixed words and a count; text from the project goes through rowText.
QLabel* boldLabel(const QString& text, QWidget* parent) {
    auto* l = new TextLabel(text, parent);
    QFont f = l->font();
    f.setPointSizeF(f.pointSizeF() * 0.92);
    f.setWeight(QFont::Bold);
    l->setFont(f);
    return l;
}

QLabel* rowText(const QString& text, QWidget* parent) {
    auto* l = new TextLabel(text, parent);
    // Task and decision texts are data: as plain text, a "<b>" in them is shown as typed.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    QFont f = l->font();
    f.setPointSizeF(f.pointSizeF() * 0.92);
    f.setWeight(QFont::Medium);
    l->setFont(f);
    return l;
}

} // namespace

BoardTasksTab::PriorityStyle BoardTasksTab::priorityStyle(const QString& priority) {
    // Case does not count, so "high" gives HIGH. A value without a match, such as "" or "URGENT",
    // ends at MED, so a task is never without a badge.
    const QString p = priority.toUpper();
    if (p == QLatin1String("HIGH"))
        return {QStringLiteral("HIGH"), hueColor(Hue::red)};
    if (p == QLatin1String("LOW"))
        return {QStringLiteral("LOW"), hueColor(Hue::grey)};
    return {QStringLiteral("MED"), hueColor(Hue::amber)};
}

BoardTasksTab::BoardTasksTab(const std::vector<ProjectTask>& tasks,
                             const std::vector<ProjectDecision>& decisions, bool dark, QWidget* parent)
    : QWidget(parent), m_empty(tasks.empty() && decisions.empty()) {
    setObjectName(QStringLiteral("boardTasksTab"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QPalette muted = palette();
    muted.setColor(QPalette::WindowText, AppTheme::muted(dark));
    // The stretches above and below hold icon, title and hint in the middle of the tab; the early
    // return means that no scroll area exists in this case.
    if (m_empty) {
        outer->addStretch(1);
        outer->addWidget(glyphLabel(kTask, AppTheme::iconMuted(dark), 52, this), 0, Qt::AlignHCenter);
        outer->addSpacing(8);
        auto* title = new TextLabel(QStringLiteral("No tasks yet"), this);
        title->setAlignment(Qt::AlignCenter);
        QFont tf = title->font();
        tf.setWeight(QFont::DemiBold);
        title->setFont(tf);
        outer->addWidget(title);
        auto* hint = new TextLabel(
            QStringLiteral("Start a board meeting in the Groups tab to get AI-generated tasks"), this);
        hint->setAlignment(Qt::AlignCenter);
        hint->setWordWrap(true);
        hint->setPalette(muted);
        outer->addWidget(hint);
        outer->addStretch(1);
        return;
    }
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The page follows the width of the view, so long texts wrap there instead of asking for a
    // wider page.
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);
    auto* page = new QWidget(scroll);
    page->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(14, 12, 14, 24);
    column->setSpacing(6);
    const auto scheme = AppTheme::build(dark, 1000).scheme;
    const QColor amber = hueColor(Hue::amber);
    // Adds one header line to the column. It captures the constructor's locals by reference, so it
    // must not be kept beyond this call.
    auto header = [&](char16_t glyph, const QColor& color, const QString& text, const char* name) {
        auto* row = new QHBoxLayout();
        row->setSpacing(6);
        row->addWidget(glyphLabel(glyph, color, 16, page));
        QLabel* label = boldLabel(text, page);
        label->setObjectName(QString::fromLatin1(name));
        row->addWidget(label, 1);
        column->addLayout(row);
    };
    if (!tasks.empty()) {
        header(kChecklist, AppTheme::primary(dark), QStringLiteral("Tasks (%1)").arg(tasks.size()),
               "tasksHeader");
        for (const ProjectTask& task : tasks) {
            auto* card = new QFrame(page);
            card->setObjectName(QStringLiteral("taskRow"));
            // The id selector holds border and background to the card itself: a bare QFrame rule
            // would also reach the labels inside, since QLabel is a QFrame.
            card->setStyleSheet(
                QStringLiteral("#taskRow{background:%1;border:1px solid %2;border-radius:8px;}")
                    .arg(AppTheme::css(AppTheme::cardBg(dark)), AppTheme::css(scheme.outline, 0.4)));
            auto* row = new QHBoxLayout(card);
            row->setContentsMargins(10, 8, 10, 8);
            row->setSpacing(8);
            // Circle and badge are aligned to the top, so they stay beside the first line when the
            // text wraps.
            row->addWidget(glyphLabel(kCircle, AppTheme::iconMuted(dark), 16, card), 0, Qt::AlignTop);
            row->addWidget(rowText(task.text, card), 1);
            const PriorityStyle style = priorityStyle(task.priority);
            auto* badge = new TextLabel(style.text, card);
            badge->setObjectName(QStringLiteral("priorityBadge"));
            QFont bf = badge->font();
            bf.setPointSizeF(9);
            bf.setWeight(QFont::Bold);
            badge->setFont(bf);
            // The ink is worked out for a tint of 0.15 over the card's background, and the same
            // 0.15 is painted below; the two values have to change together.
            badge->setStyleSheet(
                QStringLiteral("QLabel{color:%1;background:%2;border-radius:5px;padding:1px 6px;}")
                    .arg(AppTheme::css(AppTheme::chipInk(style.color, 0.15, AppTheme::cardBg(dark))),
                         AppTheme::css(style.color, 0.15)));
            row->addWidget(badge, 0, Qt::AlignTop);
            column->addWidget(card);
        }
        column->addSpacing(12);
    }
    if (!decisions.empty()) {
        header(kLightbulb, amber, QStringLiteral("Key Decisions (%1)").arg(decisions.size()),
               "decisionsHeader");
        for (const ProjectDecision& decision : decisions) {
            auto* card = new QFrame(page);
            card->setObjectName(QStringLiteral("decisionRow"));
            card->setStyleSheet(
                QStringLiteral("#decisionRow{background:%1;border:1px solid %2;border-radius:8px;}")
                    .arg(AppTheme::css(amber, 0.07), AppTheme::css(amber, 0.3)));
            auto* row = new QHBoxLayout(card);
            row->setContentsMargins(10, 8, 10, 8);
            row->setSpacing(8);
            row->addWidget(glyphLabel(kLightbulb, amber, 16, card), 0, Qt::AlignTop);
            row->addWidget(rowText(decision.decision, card), 1);
            // Without a date no label is made, and the decision's text takes the whole row.
            if (!decision.date.isEmpty()) {
                // Shown exactly as stored.
                auto* date = new TextLabel(decision.date, card);
                date->setObjectName(QStringLiteral("decisionDate"));
                date->setTextFormat(Qt::PlainText);
                QFont df = date->font();
                df.setPointSizeF(df.pointSizeF() * 0.85);
                df.setWeight(QFont::Medium);
                date->setFont(df);
                QPalette ap = date->palette();
                ap.setColor(QPalette::WindowText, amber);
                date->setPalette(ap);
                row->addWidget(date, 0, Qt::AlignTop);
            }
            column->addWidget(card);
        }
    }
    // Takes the spare height, so that a few cards stay together at the top.
    column->addStretch(1);
    // Handed over once the page has its layout, which the scroll area needs to size it.
    scroll->setWidget(page);
}

} // namespace ks::inline task_plans

#include "moc_board_tasks_tab.cpp"
