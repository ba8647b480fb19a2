/*
 * Shows a proposed plan's badge with Reject and Approve, and carries out the choice. Both buttons
 * lead to decide(), which may ask first, then sets the bar busy, runs the project command and
 * reports success on the window. The bar's own layout, BadgeAndActions, moves the buttons under
 * the badge when the card is narrow. One routine, place(), both measures and positions, so the
 * height promised to the parent and the lines drawn agree.
 */
#include "plans/plan_approval_bar.h"

#include "plans/plan_commands.h"
#include "plans/plan_dialogs.h"
#include "plans/plan_look.h"
#include "project_state/project_cubit.h"
#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "theme/fixed_colours.h"
#include "theme/named_hue.h"
#include "ui/glyph_label.h"
#include "ui/progress_ring.h"
#include "ui/snack.h"
#include "ui/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <algorithm>
#include <memory>
#include <vector>

namespace ks::inline plans {

namespace {

constexpr char16_t kSparkle = IconGlyph::autoAwesome;
constexpr char16_t kClose = IconGlyph::close;
constexpr char16_t kCheck = IconGlyph::check;

// The badge at the left and the buttons at the right of one line while all fit; on a card too
// narrow for that the buttons take lines of their own under the badge, at the right, so the
// badge is never cut.
class BadgeAndActions : public QLayout {
public:
    explicit BadgeAndActions(QWidget* parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }

    // The layout owns its items from here on through unique_ptr; takeAt() gives that ownership
    // back to the caller.
    void addItem(QLayoutItem* item) override { m_items.emplace_back(item); }
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int i) const override {
        // Null for an index out of range is how Qt's layout code finds the end of the items, so it
        // must not be an error.
        return i >= 0 && i < count() ? m_items[size_t(i)].get() : nullptr;
    }
    QLayoutItem* takeAt(int i) override {
        if (i < 0 || i >= count())
            return nullptr;
        QLayoutItem* item = m_items[size_t(i)].release();
        m_items.erase(m_items.begin() + i);
        return item;
    }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    // Makes the parent ask heightForWidth(); without it the bar would not grow when the buttons
    // wrap.
    bool hasHeightForWidth() const override { return true; }
    // A trial run of place() at the origin that moves nothing.
    int heightForWidth(int width) const override { return place(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override {
        // The width at which everything fits on one line, so this height is that of the tallest
        // item.
        const int width = widthOf(0, count());
        return {width, heightForWidth(width)};
    }
    // As narrow as the widest item: each then stands on a line of its own.
    QSize minimumSize() const override {
        int width = 0;
        for (const auto& item : m_items)
            width = std::max(width, item->sizeHint().width());
        return {width, heightForWidth(width)};
    }
    void setGeometry(const QRect& rect) override {
        // The base class records the rectangle that geometry() reports; the items are moved by
        // place().
        QLayout::setGeometry(rect);
        place(rect, true);
    }

private:
    // Spacing counts between items only. Widths 90, 70 and 84 with spacing 6 give 90 + 6 + 70 + 6
    // + 84 = 256; an empty range gives 0.
    int widthOf(int from, int to) const {
        int width = 0;
        for (int i = from; i < to; ++i)
            width += (i > from ? spacing() : 0) + m_items[size_t(i)]->sizeHint().width();
        return width;
    }
    int heightOf(int from, int to) const {
        int height = 0;
        for (int i = from; i < to; ++i)
            height = std::max(height, m_items[size_t(i)]->sizeHint().height());
        return height;
    }
    // Places items [from, to) on one line ending at the right, centred on it.
    void placeLine(int from, int to, int y, int height, int right) const {
        // QRect::right() is the last pixel inside, so one past it is the edge to subtract widths
        // from. In a rectangle from 0 to 255, an 84 wide last button starts at 172, and a 70 wide
        // one before it, after a spacing of 6, at 96.
        int x = right + 1;
        for (int i = to - 1; i >= from; --i) {
            const QSize hint = m_items[size_t(i)]->sizeHint();
            x -= hint.width();
            m_items[size_t(i)]->setGeometry(QRect(QPoint(x, y + (height - hint.height()) / 2), hint));
            x -= spacing();
        }
    }
    // The badge first at the left; the buttons at the right, after it while all fit, else on
    // as many lines under it as they need. Gives the height.
    int place(const QRect& r, bool apply) const {
        // The first item added is taken as the badge, so the constructor must add the badge before
        // the buttons.
        if (m_items.empty())
            return 0;
        const QSize badge = m_items.front()->sizeHint();
        // Take a badge of 90 by 16 and buttons of 70 by 26 and 84 by 26, spacing 6. At width 256
        // or more they share one line and the height is 26.
        if (widthOf(0, count()) <= r.width()) {
            const int height = heightOf(0, count());
            if (apply) {
                m_items.front()->setGeometry(
                    QRect(QPoint(r.x(), r.y() + (height - badge.height()) / 2), badge));
                placeLine(1, count(), r.y(), height, r.right());
            }
            return height;
        }
        // The badge now has the first line to itself. It gets its full width unless the card is
        // narrower than the badge alone.
        if (apply)
            m_items.front()->setGeometry(
                QRect(r.topLeft(), QSize(std::min(badge.width(), r.width()), badge.height())));
        int y = r.y() + badge.height();
        for (int from = 1; from < count();) {
            // A line takes at least one button, even one wider than the card, so the loop moves on
            // every time.
            int to = from + 1;
            // With the sizes above and width 200 both buttons fit, as 70 + 6 + 84 = 160, and the
            // height is 16 + 6 + 26 = 48. At width 150 each gets its own line and the height is
            // 80.
            while (to < count() && widthOf(from, to + 1) <= r.width())
                ++to;
            const int height = heightOf(from, to);
            y += spacing();
            if (apply)
                placeLine(from, to, y, height, r.right());
            y += height;
            from = to;
        }
        // Relative to the top of the rectangle, so a measuring run at 0 and a placing run further
        // down give the same height.
        return y - r.y();
    }

    std::vector<std::unique_ptr<QLayoutItem>> m_items;
};

} // namespace

PlanApprovalBar::PlanApprovalBar(ProjectCubit* projects, QString projectId, QString planId, QString title,
                                 bool ask, QWidget* parent)
    : QWidget(parent), m_projects(projects), m_projectId(std::move(projectId)), m_planId(std::move(planId)),
      m_title(std::move(title)), m_ask(ask) {
    setObjectName(QStringLiteral("planApprovalBar"));
    auto* stack = new QHBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    // Badge and buttons share one widget, so setBusy() can hide them all in one step.
    m_row = new QWidget(this);
    auto* row = new BadgeAndActions(m_row);
    row->setSpacing(6);
    auto* badge = new QWidget(m_row);
    badge->setObjectName(QStringLiteral("proposalBadge"));
    auto* badgeRow = new QHBoxLayout(badge);
    badgeRow->setContentsMargins(0, 0, 0, 0);
    badgeRow->setSpacing(6);
    const bool dark = AppliedTheme::instance().isDark();
    const QColor proposal = PlanLook::proposalColor();
    badgeRow->addWidget(glyphLabel(kSparkle, proposal, 14, badge));
    auto* label = new TextLabel(QStringLiteral("AI Proposal"), badge);
    label->setFont(PlanLook::sized(label->font(), 9, QFont::DemiBold));
    // Through the palette: a style sheet per label costs more than the card around it.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, AppTheme::readableInk(proposal, dark));
    label->setPalette(palette);
    badgeRow->addWidget(label);
    row->addWidget(badge);
    const QColor red = hueColor(Hue::red);
    const QColor green = hueColor(Hue::green);
    m_reject = new QPushButton(iconFromGlyph(kClose, red, 14), QStringLiteral("Reject"), m_row);
    m_reject->setObjectName(QStringLiteral("rejectPlan"));
    m_reject->setStyleSheet(
        QStringLiteral("QPushButton{color:%1;background:transparent;border:1px solid %2;"
                       "border-radius:6px;padding:3px 10px;}")
            .arg(AppTheme::css(AppTheme::readableInk(red, dark)), AppTheme::css(red, 0.6)));
    m_approve = new QPushButton(iconFromGlyph(kCheck, onAccent(), 14), QStringLiteral("Approve"), m_row);
    m_approve->setObjectName(QStringLiteral("approvePlan"));
    m_approve->setStyleSheet(
        QStringLiteral("QPushButton{color:%2;background:%1;border:none;border-radius:6px;"
                       "padding:4px 12px;font-weight:600;}")
            .arg(AppTheme::css(AppTheme::readableOn(green, onAccent())), AppTheme::css(onAccent())));
    // Reached after both buttons exist; the row then takes them in this order, with Approve at the
    // far right.
    for (QPushButton* b : {m_reject, m_approve})
        b->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_reject);
    row->addWidget(m_approve);
    stack->addWidget(m_row);
    m_stack = stack;
    connect(m_approve, &QPushButton::clicked, this, [this] { approve(); });
    connect(m_reject, &QPushButton::clicked, this, [this] { reject(); });
}

// Swaps the row for the spinner and back. m_busy is also what decide() tests, so the flag and the
// display change together here.
void PlanApprovalBar::setBusy(bool busy) {
    m_busy = busy;
    m_row->setVisible(!busy);
    // Made when first needed: most bars never show it.
    if (busy && !m_spinner) {
        m_spinner = new ProgressRing(18, 2.5, this);
        m_stack->addWidget(m_spinner, 1, Qt::AlignCenter);
    }
    // A call with false before any busy spell finds no spinner, and none is made for it.
    if (m_spinner)
        m_spinner->setVisible(busy);
}

QCoro::Task<void> PlanApprovalBar::approve() {
    return decide(true);
}

QCoro::Task<void> PlanApprovalBar::reject() {
    return decide(false);
}

// The one path for both answers. It ends early, changing nothing, when the bar is busy, the user
// says no, the bar has gone during the question, or there is no project cubit.
QCoro::Task<void> PlanApprovalBar::decide(bool approve) {
    if (m_busy)
        co_return;
    QPointer<PlanApprovalBar> self(this);
    // Without m_ask the click itself is the decision and the command runs straight away.
    if (m_ask) {
        const QString quoted = QLatin1Char('"') + m_title + QLatin1Char('"');
        QString title = approve ? QStringLiteral("Approve Plan?") : QStringLiteral("Reject Proposal?");
        QString text = approve ? QStringLiteral("Approve ") + quoted +
                                     QStringLiteral("?\n\nStatus will change to Draft — ready for execution.")
                               : QStringLiteral("Reject and archive ") + quoted + QLatin1Char('?');
        QString yes = approve ? QStringLiteral("Approve") : QStringLiteral("Reject");
        const QColor color = hueColor(approve ? Hue::green : Hue::red);
        const bool yesAnswer =
            co_await PlanDialogs::confirm(this, std::move(title), std::move(text), std::move(yes), color);
        // The answer may come after the bar was destroyed; everything below uses its members, so
        // both are tested.
        if (!yesAnswer || !self)
            co_return;
    }
    if (!m_projects)
        co_return;
    // Set before the command is started, so a second click during the wait returns at the top of
    // this method.
    setBusy(true);
    // The decided plan leaves the proposals (and this bar with it): the message is anchored to
    // the window, which outlives both.
    QPointer<QWidget> window = this->window();
    // Both commands take the same ids and give the same kind of task, so waiting and reporting
    // below need no second branch.
    QCoro::Task<void> command = approve ? m_projects->approvePlan(m_projectId, m_planId)
                                        : m_projects->rejectPlan(m_projectId, m_planId);
    QString failure = approve ? QStringLiteral("Approve failed") : QStringLiteral("Reject failed");
    const bool done = co_await runPlanCommand(this, std::move(failure), std::move(command));
    // After a decision the refreshed plan has left the proposals and this bar goes with it.
    if (done && window)
        Snack::show(window,
                    approve ? QStringLiteral("Plan approved. It is now a draft among the plans on the board.")
                            : QStringLiteral("Proposal rejected. It is in the folded list at the foot of the "
                                             "board."),
                    4000);
    // Only a failure brings the buttons back, for another try. After a success the bar stays busy,
    // so a plan already decided cannot be decided again from here.
    if (self && !done)
        self->setBusy(false);
}

} // namespace ks::inline plans

#include "moc_plan_approval_bar.cpp"
