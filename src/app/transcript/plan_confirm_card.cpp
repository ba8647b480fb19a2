/*
 * Draws a card that proposes a plan read from JSON and, on a click, sends a chat message asking an
 * agent to carry it out. The constructor builds the parts once; after that a change of run state,
 * agent name or set-aside flag reaches the screen through refresh(), which works out the buttons
 * and the result line from those fields. A run goes from Idle to Loading and then to Success or
 * Error, with execute() making each step. The plan's fields are read through text(), so a missing
 * or oddly typed value still gives a string. fitActions() runs after each refresh and resize,
 * since both can change whether the buttons fit side by side.
 */
#include "transcript/plan_confirm_card.h"

#include "shared/debug_log.h"
#include "theme/app_theme.h"
#include "theme/fixed_colours.h"
#include "ui/glyph_label.h"
#include "ui/icon_button.h"
#include "ui/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ks::inline transcript {

PlanStatusChip::PlanStatusChip(const QString& status, bool dark, QWidget* parent)
    : TextLabel(status, parent) {
    setObjectName(QStringLiteral("planStatusChip"));
    // The status comes from the plan's data, so markup characters in it are shown as typed.
    setTextFormat(Qt::PlainText);
    // Only the comparison ignores case: "Active" gets the green look, yet the chip still shows
    // "Active".
    const QString key = status.toLower();
    QColor fg;
    QColor bg;
    if (key == QLatin1String("active")) {
        fg = swatch(Swatch::green700);
        bg = AppTheme::withAlpha(swatch(Swatch::green500), 0.12);
    } else if (key == QLatin1String("completed")) {
        fg = swatch(Swatch::blue700);
        bg = AppTheme::withAlpha(swatch(Swatch::blue500), 0.12);
    } else if (key == QLatin1String("failed")) {
        fg = swatch(Swatch::red700);
        bg = AppTheme::withAlpha(swatch(Swatch::red500), 0.12);
    } else {
        // Any other status, including the "draft" that status() falls back to, gets a muted look.
        fg = AppTheme::withAlpha(AppTheme::onBg(dark), 0.55);
        bg = AppTheme::withAlpha(AppTheme::mutedMark(dark), dark ? 0.12 : 0.08);
    }
    // The chip stands on the plan card: its state's colour, as it reads there.
    fg = AppTheme::readableOn(fg, AppTheme::over(bg, AppTheme::cardBg(dark)));
    // name() gives #rrggbb without alpha, while the style sheet below takes its colours through
    // css().
    setProperty("chipColor", fg.name());
    setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 4px; padding: 2px 6px;"
                                 " font-size: 10px; font-weight: 600; letter-spacing: 0.2px; }")
                      .arg(AppTheme::css(fg), AppTheme::css(bg)));
}

// The plan is moved into m_plan, so from here on its fields are read through the member by
// title(), status() and text(), not from the parameter.
PlanConfirmCard::PlanConfirmCard(Json plan, bool dark, Target target, QWidget* parent)
    : QFrame(parent), m_plan(std::move(plan)), m_dark(dark), m_target(std::move(target)) {
    setObjectName(QStringLiteral("planCard"));
    setMaximumWidth(420);
    const QColor primary = AppTheme::primary(dark);
    // The #planCard selector relies on the object name set above; it keeps the border and
    // background on the card itself, off the labels and buttons inside it.
    setStyleSheet(QStringLiteral("#planCard { background: %1; border: 1px solid %2; border-radius: 14px; }")
                      .arg(AppTheme::css(AppTheme::cardBg(dark)),
                           AppTheme::css(dark ? AppTheme::darkDivider() : AppTheme::lightDivider())));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(glyphLabel(glyph::map, primary, 16, this));
    auto* ready = new TextLabel(QStringLiteral("Ready to Execute"), this);
    ready->setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: 12px; font-weight: 600; }")
                             .arg(AppTheme::css(AppTheme::primaryText(dark))));
    header->addWidget(ready);
    header->addStretch(1);
    column->addLayout(header);

    // The local variable hides the method of the same name, even within its own initialiser, hence
    // this->.
    auto* title = new TextLabel(this->title(), this);
    title->setObjectName(QStringLiteral("planTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: 14px; font-weight: 600; }")
                             .arg(AppTheme::css(AppTheme::onBg(dark))));
    column->addWidget(title);

    auto* meta = new QHBoxLayout;
    meta->setSpacing(8);
    meta->addWidget(new PlanStatusChip(status(), dark, this));
    const QString updated = text("updatedAtFormatted");
    // A plan without an update time gets no label at all, so no empty gap is left beside the chip.
    if (!updated.isEmpty()) {
        auto* when = new TextLabel(updated, this);
        when->setObjectName(QStringLiteral("planUpdated"));
        when->setTextFormat(Qt::PlainText);
        when->setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: 11px; }")
                                .arg(AppTheme::css(AppTheme::muted(dark))));
        meta->addWidget(when);
    }
    meta->addStretch(1);
    column->addLayout(meta);

    // Both buttons sit in a widget of their own, so that refresh() can hide the whole row at once
    // and fitActions() can turn its layout.
    m_actions = new QWidget(this);
    auto* actions = new QHBoxLayout(m_actions);
    actions->setContentsMargins(0, 4, 0, 0);
    actions->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), m_actions);
    m_cancel->setObjectName(QStringLiteral("planCancel"));
    m_cancel->setFlat(true);
    m_cancel->setCursor(Qt::PointingHandCursor);
    m_cancel->setStyleSheet(
        QStringLiteral("QPushButton#planCancel { color: %1; background: transparent; border: none;"
                       " padding: 6px 10px; }")
            .arg(AppTheme::css(AppTheme::primaryText(dark))));
    // Cancel sets the proposal aside: the card folds to its summary.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        m_setAside = true;
        refresh();
    });
    actions->addWidget(m_cancel);
    m_execute = new QPushButton(m_actions);
    m_execute->setObjectName(QStringLiteral("planExecute"));
    m_execute->setCursor(Qt::PointingHandCursor);
    m_execute->setStyleSheet(
        QStringLiteral("QPushButton#planExecute { color: %1; background: %2; border: none; border-radius: "
                       "16px; min-height: 18px;"
                       " padding: 7px 16px; font-weight: 600; }"
                       " QPushButton#planExecute:disabled { color: %3; background: %4; }")
            .arg(AppTheme::css(AppTheme::panelBg(dark)),
                 AppTheme::css(AppTheme::readableOn(primary, AppTheme::panelBg(dark))),
                 AppTheme::css(AppTheme::muted(dark)), AppTheme::css(AppTheme::mutedMark(dark), 0.15)));
    connect(m_execute, &QPushButton::clicked, this, &PlanConfirmCard::execute);
    actions->addWidget(m_execute);
    column->addWidget(m_actions);

    m_result = new TextLabel(this);
    m_result->setObjectName(QStringLiteral("planResult"));
    m_result->setWordWrap(true);
    useAppMarkup(m_result);
    m_result->hide();
    column->addWidget(m_result);
    // Must come last, as refresh() uses the buttons, their row and the result label. The agent's
    // name is not asked for until the card is shown, so the button first reads "Ask chat-agent".
    refresh();
}

// With title Move and id 42 this gives: Execute the plan titled "Move" (plan ID: 42). With an
// empty id the bracket is dropped and the sentence ends after the closing quote.
QString PlanConfirmCard::executeMessage(const QString& title, const QString& planId) {
    QString message = QStringLiteral("Execute the plan titled \"") + title + QLatin1Char('"');
    message += planId.isEmpty() ? QStringLiteral(".")
                                : QStringLiteral(" (plan ID: ") + planId + QStringLiteral(").");
    return message;
}

// The fallback stands in for a plan that is not an object and for a missing or null key. An empty
// string in the plan is returned as it is, so an empty title does not become "Untitled Plan".
QString PlanConfirmCard::text(const char* key, const QString& fallback) const {
    if (!m_plan.is_object())
        return fallback;
    const auto it = m_plan.find(key);
    if (it == m_plan.end() || it->is_null())
        return fallback;
    if (it->is_string())
        return json::toQString(it->get<std::string>());
    // A number or flag where text was expected is read as its JSON text.
    return QString::fromStdString(it->dump());
}

QString PlanConfirmCard::title() const {
    return text("title", QStringLiteral("Untitled Plan"));
}

QString PlanConfirmCard::status() const {
    return text("status", QStringLiteral("draft"));
}

// Needs both ids and a send callback. Success and Error are not ruled out here, which is why
// execute() also checks for Idle.
bool PlanConfirmCard::canExecute() const {
    return m_runState != RunState::Loading && !text("projectId").isEmpty() && !text("planId").isEmpty() &&
           m_target.send;
}

void PlanConfirmCard::execute() {
    if (!canExecute() || m_runState != RunState::Idle)
        return;
    // The state changes before the send, so a second click arriving meanwhile is turned away by
    // the check above and the button is already disabled.
    m_runState = RunState::Loading;
    refresh();
    const QString message = executeMessage(title(), text("planId"));
    // An empty optional means the message was sent; otherwise it holds the reason, which is logged
    // and shown on the card.
    const std::optional<QString> failure = m_target.send(message);
    if (failure) {
        DebugLog::line(QStringLiteral("[PlanConfirm] the execution request was not sent: ") + *failure);
        m_runState = RunState::Error;
        m_errorText = *failure;
    } else {
        m_runState = RunState::Success;
    }
    refresh();
}

void PlanConfirmCard::showEvent(QShowEvent* event) {
    // The name is asked for again at each show while the plan is still Idle. Once a run has begun
    // it stays fixed, so the result line names the same agent as the button did.
    if (m_target.agentName && m_runState == RunState::Idle) {
        const QString agent = m_target.agentName();
        if (agent != m_agent) {
            m_agent = agent;
            refresh();
        }
    }
    QFrame::showEvent(event);
}

void PlanConfirmCard::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    fitActions();
}

void PlanConfirmCard::fitActions() {
    // In a narrow reply the buttons stand one above the other rather than cut the agent's name.
    auto* row = static_cast<QBoxLayout*>(m_actions->layout());
    // Width left for the row inside the column's side margins of 14 each: a contents width of 300
    // leaves 272. Buttons needing 272 stay side by side, and 273 stacks them.
    const int room =
        contentsRect().width() - layout()->contentsMargins().left() - layout()->contentsMargins().right();
    // Cancel's width counts even while it is hidden during Loading.
    const int needed = m_cancel->sizeHint().width() + row->spacing() + m_execute->sizeHint().width();
    const auto direction = room < needed ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    if (row->direction() != direction)
        row->setDirection(direction);
}

void PlanConfirmCard::refresh() {
    const QString agent = m_agent.isEmpty() ? QStringLiteral("chat-agent") : m_agent;
    const bool pending = m_runState == RunState::Idle || m_runState == RunState::Loading;
    m_actions->setVisible(pending && !m_setAside);
    // Once sending has begun there is nothing left to set aside, so Cancel goes while the other
    // button stays to show progress.
    m_cancel->setVisible(m_runState == RunState::Idle);
    const QColor onButton = AppTheme::panelBg(m_dark);
    if (m_runState == RunState::Loading) {
        m_execute->setIcon(QIcon());
        m_execute->setText(QStringLiteral("Sending…"));
    } else {
        m_execute->setIcon(iconFromGlyph(glyph::send, onButton, 16));
        m_execute->setText(QStringLiteral("Ask ") + agent);
    }
    // A plan lacking an id still shows the button, but greyed out.
    m_execute->setEnabled(canExecute());
    switch (m_runState) {
    case RunState::Idle:
    case RunState::Loading:
        m_result->hide();
        break;
    case RunState::Success:
        // The label reads markup, so the sentence with the agent's name is escaped. The arguments
        // go in through a single arg() call, which fills all places in one pass, so a "%1" within
        // the name is left alone.
        m_result->setText(
            QStringLiteral("<span style=\"font-family:'%1'; color:%2;\">%3</span>&nbsp; "
                           "<span style=\"color:%4;\">%5</span>")
                .arg(AppTheme::iconFontFamily(), swatch(Swatch::green600).name(),
                     QString(QChar(glyph::checkCircle)),
                     AppTheme::readableOn(swatch(Swatch::green700), AppTheme::cardBg(m_dark)).name(),
                     (QStringLiteral("Sent to ") + agent +
                      QStringLiteral(" — check the conversation for progress."))
                         .toHtmlEscaped()));
        m_result->show();
        break;
    case RunState::Error: {
        const QString color = AppTheme::errorColor(m_dark).name();
        // The places are numbered out of order: %4 is the message and %5 its colour. The default
        // sentence applies only when no reason is stored; execute() stores one before it
        // refreshes.
        m_result->setText(
            QStringLiteral("<span style=\"font-family:'%1'; color:%2;\">%3</span>&nbsp; "
                           "<span style=\"color:%5;\">%4</span>")
                .arg(AppTheme::iconFontFamily(), color, QString(QChar(glyph::error)),
                     m_errorText.value_or(QStringLiteral("Failed to start execution.")).toHtmlEscaped(),
                     AppTheme::errorText(m_dark).name()));
        m_result->show();
        break;
    }
    }
    // The button's text may have changed length, for instance from "Ask" with a long name to
    // "Sending…", so the fit is worked out again.
    fitActions();
}

} // namespace ks::inline transcript

#include "moc_plan_confirm_card.cpp"
