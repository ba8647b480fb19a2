/*
 * Shows where a plan's execution stands and lets the user start or follow it. The constructor has
 * showsFor turn the status and the linked task plan into one state and builds the box for it;
 * isLinked later reads that state to decide whether a click opens the Task Monitor. In the Ready
 * state a button runs execute, which switches the chat to code-agent and sends it the text from
 * executeMessage. setBusy swaps that button for a spinner around the sending.
 */
#include "plans/plan_execution_section.h"

#include "chat_state/chat_cubit.h"
#include "plans/plan_look.h"
#include "shared/errors.h"
#include "shared/icon_glyphs.h"
#include "shared/shown_error.h"
#include "theme/app_theme.h"
#include "theme/fixed_colours.h"
#include "theme/named_hue.h"
#include "ui/glyph_label.h"
#include "ui/icon_button.h"
#include "ui/progress_ring.h"
#include "ui/pulsing_dot.h"
#include "ui/snack.h"
#include "ui/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace ks::inline plans {

namespace {

constexpr char16_t kSend = IconGlyph::send;
constexpr char16_t kCheckOutline = IconGlyph::checkCircleOutline;
constexpr char16_t kError = IconGlyph::error;
constexpr char16_t kChevron = IconGlyph::chevronRight;

QLabel* line(const QString& text, const QColor& color, double points, int weight, QWidget* parent) {
    auto* label = new TextLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(PlanLook::sized(label->font(), points, weight));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    return label;
}

// The rounded tinted box the section shows, drawn by itself: a board makes one per card, and a
// style sheet per box costs more than the card's texts.
class ExecutionBox : public QWidget {
public:
    explicit ExecutionBox(QWidget* parent) : QWidget(parent) {}
    void setTint(const QColor& fill, const QColor& border) {
        m_fill = fill;
        m_border = border;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(m_border, 1));
        painter.setBrush(m_fill);
        // Moved in by half the pen's width, so the 1 pixel border is not cut off at the edges: in
        // a box 100 wide the path runs from 0.5 to 99.5 and the stroke covers 0 to 100.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }

private:
    QColor m_fill;
    QColor m_border;
};

} // namespace

// The link is tested before the draft status and decides what active means: Running with a linked
// task plan, Starting without one. An empty id counts as no link. A linked plan in a status other
// than active and execution_failed shows as Completed, while an execution_failed plan without a
// link shows Nothing.
PlanExecutionSection::Shows PlanExecutionSection::showsFor(const ProjectPlan& plan) {
    const bool active = plan.status == QLatin1String("active");
    if (plan.linkedTaskPlanId && !plan.linkedTaskPlanId->isEmpty()) {
        if (active)
            return Shows::Running;
        // A linked plan whose execution failed is no success.
        return plan.status == QLatin1String("execution_failed") ? Shows::Failed : Shows::Completed;
    }
    if (plan.status == QLatin1String("draft"))
        return Shows::Ready;
    if (active)
        return Shows::Starting;
    return Shows::Nothing;
}

// A plan "Login" with the objectives Form and Tests gives the line Execute plan: "Login"., a blank
// line, Objectives: and then "• Form" and "• Tests", each ended by a line break. Without
// objectives the first line is the whole message.
QString PlanExecutionSection::executeMessage(const ProjectPlan& plan) {
    QString message = QStringLiteral("Execute plan: \"") + plan.title + QStringLiteral("\".");
    if (!plan.objectives.isEmpty()) {
        message += QStringLiteral("\n\nObjectives:\n");
        for (const QString& objective : plan.objectives)
            message += QStringLiteral("• ") + objective + QLatin1Char('\n');
    }
    return message;
}

PlanExecutionSection::PlanExecutionSection(const ProjectPlan& plan, ChatCubit* chat, bool dark,
                                           OpenTaskMonitor openTaskMonitor, QWidget* parent)
    : QWidget(parent), m_plan(plan), m_chat(chat), m_openTaskMonitor(std::move(openTaskMonitor)),
      m_shows(showsFor(plan)) {
    setObjectName(QStringLiteral("planExecution"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // An explicit hide lasts when the parent is shown, and a hidden widget takes no room in its
    // parent's layout. No box, button or row is made in this state.
    if (m_shows == Shows::Nothing) {
        hide();
        return;
    }
    auto* box = new ExecutionBox(this);
    box->setObjectName(QStringLiteral("planExecutionBox"));
    outer->addWidget(box);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(8);
    const QColor orange = hueColor(Hue::orange);
    const QColor green = hueColor(Hue::green);
    const QColor red = AppTheme::errorColor(dark);
    const auto tint = [box](const QColor& c) {
        box->setTint(AppTheme::withAlpha(c, 0.08), AppTheme::withAlpha(c, 0.3));
    };
    // The box's texts stand on its tint of their own colour.
    const auto ink = [dark](const QColor& c, double tinted) {
        // `tinted` has to equal the opacity of the fill painted by tint, 0.08, or the text colour
        // is matched to a ground that is not the one behind it.
        return AppTheme::readableOn(
            c, AppTheme::over(AppTheme::withAlpha(c, tinted), AppTheme::hardestSurface(dark)));
    };
    switch (m_shows) {
    case Shows::Nothing:
        break;
    case Shows::Ready: {
        const QColor muted = AppTheme::mutedMark(dark);
        // This state paints its fill at 0.06 instead of going through tint, so the ground given
        // for the label's colour uses 0.06 as well. The two belong together.
        box->setTint(AppTheme::withAlpha(muted, 0.06), AppTheme::withAlpha(muted, 0.2));
        row->addWidget(
            line(QStringLiteral("Ready to execute — tap to ask code-agent"),
                 AppTheme::readableOn(AppTheme::muted(dark), AppTheme::over(AppTheme::withAlpha(muted, 0.06),
                                                                            AppTheme::hardestSurface(dark))),
                 9, QFont::Normal, box),
            1);
        m_ask = new QPushButton(iconFromGlyph(kSend, onAccent(), 14), QStringLiteral("Ask code-agent"), box);
        m_ask->setObjectName(QStringLiteral("askCodeAgent"));
        m_ask->setCursor(Qt::PointingHandCursor);
        const QColor primary = AppTheme::primaryFill(dark);
        m_ask->setStyleSheet(
            QStringLiteral("QPushButton{background:%1;color:%3;border:none;border-radius:6px;"
                           "padding:4px 10px;font-weight:600;}"
                           "QPushButton:hover{background:%2;}")
                .arg(AppTheme::css(primary), AppTheme::css(primary.darker(115)), AppTheme::css(onAccent())));
        connect(m_ask, &QPushButton::clicked, this, &PlanExecutionSection::execute);
        row->addWidget(m_ask);
        // Kept so that setBusy can put the spinner in the place of the button.
        m_row = row;
        break;
    }
    case Shows::Starting:
        tint(orange);
        row->addWidget(new PulsingDot(orange, box), 0, Qt::AlignVCenter);
        row->addWidget(line(QStringLiteral("Execution starting — waiting for code-agent…"), ink(orange, 0.08),
                            9, QFont::DemiBold, box),
                       1);
        break;
    case Shows::Running:
    case Shows::Completed:
    case Shows::Failed: {
        const QColor c = m_shows == Shows::Running ? orange : m_shows == Shows::Failed ? red : green;
        tint(c);
        if (m_shows == Shows::Running)
            row->addWidget(new PulsingDot(orange, box), 0, Qt::AlignVCenter);
        else
            row->addWidget(glyphLabel(m_shows == Shows::Failed ? kError : kCheckOutline, c, 18, box));
        auto* texts = new QVBoxLayout();
        texts->setSpacing(1);
        const QString title = m_shows == Shows::Running  ? QStringLiteral("Execution in progress")
                              : m_shows == Shows::Failed ? QStringLiteral("Execution failed")
                                                         : QStringLiteral("Execution completed");
        auto* first = line(title, ink(c, 0.08), 9.5, QFont::DemiBold, box);
        first->setObjectName(QStringLiteral("planExecutionTitle"));
        texts->addWidget(first);
        texts->addWidget(line(QStringLiteral("Tap to open Task Monitor →"),
                              ink(AppTheme::withAlpha(c, 0.7), 0.08), 8.5, QFont::Normal, box));
        row->addLayout(texts, 1);
        row->addWidget(glyphLabel(kChevron, c, 18, box));
        box->setCursor(Qt::PointingHandCursor);
        break;
    }
    }
}

// These are the states showsFor gives for a non-empty linked id, so a true result also means that
// m_plan has an id to open.
bool PlanExecutionSection::isLinked() const {
    return m_shows == Shows::Running || m_shows == Shows::Completed || m_shows == Shows::Failed;
}

void PlanExecutionSection::mousePressEvent(QMouseEvent* event) {
    // Only the box of a linked plan is a button; elsewhere the press belongs to the card.
    if (isLinked() && event->button() == Qt::LeftButton)
        event->accept();
    else
        QWidget::mousePressEvent(event);
}

void PlanExecutionSection::mouseReleaseEvent(QMouseEvent* event) {
    // A press that was dragged off the section before the release opens nothing.
    if (isLinked() && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        m_openTaskMonitor) {
        m_openTaskMonitor(m_plan.linkedTaskPlanId);
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void PlanExecutionSection::setBusy(bool busy) {
    m_busy = busy;
    if (m_ask)
        m_ask->setVisible(!busy);
    // The spinner is made when first needed: most cards never show it.
    if (busy && !m_spinner && m_row) {
        // m_row is stored only in the Ready state, after m_ask, so the button exists here and its
        // parent is the box. Later calls reuse this spinner.
        m_spinner = new ProgressRing(16, 2, m_ask->parentWidget());
        m_row->addWidget(m_spinner);
    }
    if (m_spinner)
        m_spinner->setVisible(busy);
}

void PlanExecutionSection::execute() {
    // Ignores a call that arrives while an earlier one is still sending.
    if (m_busy)
        return;
    setBusy(true);
    try {
        // Thrown to the catch below, so a missing chat is reported in the same way as a failed
        // send.
        if (!m_chat)
            throw PlainException(QStringLiteral("the chat is not available"));
        // The agent is switched first so that the message goes to code-agent and not to the agent
        // selected before.
        m_chat->switchAgent(QStringLiteral("code-agent"));
        // The reply streams in the chat; its failures are the chat's to show.
        m_chat->sendMessageToCloud(executeMessage(m_plan));
        Snack::show(this, QStringLiteral("Sent to code-agent — check the chat panel for progress."), 3000);
    } catch (const std::exception& e) {
        Snack::show(this, QStringLiteral("Failed to send to code-agent: ") + shownErrorText(e), 4000, true);
    }
    // Runs after success and after a caught failure, so the button comes back for another try.
    setBusy(false);
}

} // namespace ks::inline plans

#include "moc_plan_execution_section.cpp"
