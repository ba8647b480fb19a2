/*
 * Builds a form for a written description and runs the caller's asynchronous action on it. The
 * button and Ctrl+Enter both go through submit(), which checks the text, marks the panel busy and
 * starts runSubmit(); that coroutine then either calls onClose or puts the failure in the banner.
 * The busy flag and the optional error are the whole state, and refresh() must follow a change to
 * either so that the widgets match. The panel can be destroyed while the action is running, so the
 * coroutine checks for that before it touches a member again.
 */
#include "ui/ws_ai_create_panel.h"

#include "shared/errors.h"
#include "shared/shown_error.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "ui/glyph_label.h"
#include "ui/icon_button.h"
#include "ui/progress_ring.h"
#include "ui/text_label.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ks::inline ui {

namespace {

// The form's scroll area, as high as the form asks: the error banner that comes above the
// input makes it higher at once. A plain scroll area keeps the height its form first asked for,
// and the input's lower edge would be cut off under it.
class FormScroll : public QScrollArea {
public:
    explicit FormScroll(QWidget* parent) : QScrollArea(parent) {}

    // The scroll area takes ownership of the form. The filter is how it learns that the form's
    // wishes changed, since layout requests go to the form itself.
    void setForm(QWidget* form) {
        setWidget(form);
        form->installEventFilter(this);
    }
    QSize sizeHint() const override {
        QWidget* form = widget();
        if (!form)
            return QScrollArea::sizeHint();
        // The frame takes its width on both sides, so it is taken off before asking the form for
        // its height and added back to the result.
        const int frame = 2 * frameWidth();
        QSize hint = form->sizeHint();
        // Its wrapped lines take the height they need at the width the form has.
        if (form->hasHeightForWidth() && width() > frame)
            hint.setHeight(form->heightForWidth(width() - frame));
        return hint + QSize(frame, frame);
    }

protected:
    // A resize that changes only the height is ignored: it is often the answer to an earlier
    // updateGeometry() and says nothing new about the wrapped text. The base class still gets the
    // event, as it does its own scroll bookkeeping from it.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The form's layout changed, or its width: what it asks for may have.
        if (watched == widget() &&
            (event->type() == QEvent::LayoutRequest ||
             (event->type() == QEvent::Resize &&
              static_cast<QResizeEvent*>(event)->oldSize().width() != widget()->width())))
            updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }
};

} // namespace

// Stacks the scrolling form, the row of buttons and a stretch in one column. The theme is read
// here once, so the colours are those in force when the panel was made. The closing refresh()
// touches the banner, both buttons and the spinner, so it has to stay after they are created.
WsAiCreatePanel::WsAiCreatePanel(Config config, QWidget* parent)
    : QWidget(parent), m_config(std::move(config)) {
    const KsToolkitTheme& theme = AppliedTheme::instance().theme();
    const bool dark = theme.isDark();
    const KsColorScheme& scheme = theme.scheme;

    // The form scrolls when the panel is short; its buttons stay below it, whole, however
    // short the panel gets.
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("wsCreatePage"));
    const QString background = AppTheme::css(QColor::fromRgb(AppTheme::palette(dark).bg));
    // Selected by object name, so that the background does not spread to the labels and buttons
    // inside.
    page->setStyleSheet(QStringLiteral("#wsCreatePage, #wsCreateBody { background: %1; }").arg(background));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(page);
    auto* pageColumn = new QVBoxLayout(page);
    pageColumn->setContentsMargins(0, 0, 0, 0);
    pageColumn->setSpacing(0);
    auto* scroll = new FormScroll(page);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the form follow the width of the scroll area, which the word-wrapped labels need as the
    // horizontal bar is off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // As high as the form asks when there is room; the space left goes under the buttons.
    scroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    pageColumn->addWidget(scroll);

    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("wsCreateBody"));
    scroll->setForm(body);
    auto* column = new QVBoxLayout(body);
    // No bottom margin: the gap under the input is the 12 pixels at the top of the button row,
    // which does not scroll.
    column->setContentsMargins(20, 12, 20, 0);
    column->setSpacing(0);

    m_banner = new QFrame(body);
    m_banner->setObjectName(QStringLiteral("wsCreateBanner"));
    m_banner->setStyleSheet(QStringLiteral("#wsCreateBanner { background: %1; border-radius: 8px; }")
                                .arg(AppTheme::css(AppTheme::withAlpha(scheme.error, dark ? 0.22 : 0.12))));
    auto* bannerRow = new QHBoxLayout(m_banner);
    bannerRow->setContentsMargins(12, 10, 12, 10);
    bannerRow->setSpacing(8);
    bannerRow->addWidget(glyphLabel(glyph::error, scheme.error, 18, m_banner), 0, Qt::AlignTop);
    m_bannerText = new TextLabel(m_banner);
    // A failure's text can be the backend's own words: never read as markup.
    m_bannerText->setTextFormat(Qt::PlainText);
    m_bannerText->setWordWrap(true);
    m_bannerText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_bannerText->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(theme.ink.error)));
    bannerRow->addWidget(m_bannerText, 1);
    column->addWidget(m_banner);
    // This gap stays while the banner is hidden, because a spacer does not follow a widget's
    // visibility.
    column->addSpacing(16);
    m_banner->setVisible(false);

    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch(1);
    m_close = new IconButton(glyph::close, QStringLiteral("Close"), body);
    m_close->setColors(AppTheme::iconMuted(dark), QColor(), 16);
    // Unlike Cancel, this button is not disabled by refresh(), so the panel can be closed while an
    // action is running.
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (m_config.onClose)
            m_config.onClose();
    });
    closeRow->addWidget(m_close);
    column->addLayout(closeRow);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* badge = glyphLabel(glyph::sparkle, scheme.onPrimaryContainer, 22, body);
    badge->setFixedSize(40, 40);
    badge->setAlignment(Qt::AlignCenter);
    // Appended to the existing sheet, because setStyleSheet() replaces the whole of it and would
    // drop whatever glyphLabel put there.
    badge->setStyleSheet(
        badge->styleSheet() +
        QStringLiteral(" background: %1; border-radius: 10px;").arg(AppTheme::css(scheme.primaryContainer)));
    header->addWidget(badge, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = new TextLabel(QStringLiteral("Describe what you want"), body);
    QFont tf = theme.font(KsTextRole::TitleMedium);
    tf.setBold(true);
    title->setFont(tf);
    title->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::onBg(dark))));
    auto* subtitle = new TextLabel(m_config.subtitle, body);
    subtitle->setWordWrap(true);
    subtitle->setFont(theme.font(KsTextRole::BodySmall));
    subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::muted(dark))));
    titles->addWidget(title);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    column->addLayout(header);
    column->addSpacing(16);

    m_input = new QPlainTextEdit(body);
    m_input->setPlaceholderText(m_config.hint);
    // Tab moves on to the next control instead of typing a tab character into the description.
    m_input->setTabChangesFocus(true);
    // The input grows from four to ten lines, plus 20 pixels for its surroundings: a line spacing
    // of 16 gives a height between 84 and 180.
    const int line = QFontMetrics(m_input->font()).lineSpacing();
    m_input->setMinimumHeight(line * 4 + 20);
    m_input->setMaximumHeight(line * 10 + 20);
    m_input->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid %3;"
                                          " border-radius: 12px; padding: 6px; }")
                               .arg(AppTheme::css(scheme.surfaceContainerHighest),
                                    AppTheme::css(AppTheme::onBg(dark)),
                                    AppTheme::css(AppTheme::withAlpha(scheme.primary, 0.35))));
    // Key presses reach the input, not this panel, so Ctrl+Enter has to be caught by a filter.
    m_input->installEventFilter(this);
    column->addWidget(m_input);

    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(20, 12, 20, 24);
    actions->setSpacing(8);
    actions->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), page);
    m_cancel->setFlat(true);
    m_cancel->setCursor(Qt::PointingHandCursor);
    m_cancel->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 8px 14px; }"
                       "QPushButton:disabled { color: %2; background: transparent; }")
            .arg(AppTheme::css(theme.ink.primary), AppTheme::css(AppTheme::withAlpha(scheme.primary, 0.4))));
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_config.onClose)
            m_config.onClose();
    });
    m_submit = new QPushButton(page);
    m_submit->setCursor(Qt::PointingHandCursor);
    m_submit->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 10px;"
                       " padding: 8px 18px; font-weight: 600; }"
                       "QPushButton:disabled { background: %3; }")
            .arg(AppTheme::css(scheme.primaryFill), AppTheme::css(scheme.onPrimary),
                 AppTheme::css(AppTheme::withAlpha(scheme.primary, 0.55))));
    // The sparkle glyph comes from the icon font, the label from the text font.
    m_submit->setText(m_config.submitLabel);
    auto* submitIcon = glyphLabel(glyph::sparkle, scheme.onPrimary, 16, m_submit);
    submitIcon->setObjectName(QStringLiteral("submitSparkle"));
    m_spinner = new ProgressRing(14, 2, m_submit);
    QPalette white = m_spinner->palette();
    white.setColor(QPalette::Highlight, scheme.onPrimary);
    m_spinner->setPalette(white);
    m_spinner->hide();
    // The sparkle and the spinner share the left end of the button, where refresh() shows one at a
    // time. The button paints its own label, which this layout knows nothing about.
    auto* inner = new QHBoxLayout(m_submit);
    inner->setContentsMargins(12, 0, 0, 0);
    inner->addWidget(submitIcon, 0, Qt::AlignVCenter);
    inner->addWidget(m_spinner, 0, Qt::AlignVCenter);
    inner->addStretch(1);
    // Overrides only the left part of the earlier 18-pixel padding. The icon starts at 12 and is
    // about 16 wide, so it ends near 28 and a label starting at 34 clears it.
    m_submit->setStyleSheet(m_submit->styleSheet() + QStringLiteral("QPushButton { padding-left: 34px; }"));
    connect(m_submit, &QPushButton::clicked, this, &WsAiCreatePanel::submit);
    actions->addWidget(m_cancel);
    actions->addWidget(m_submit);
    pageColumn->addLayout(actions);
    pageColumn->addStretch(1);
    refresh();
}

QString WsAiCreatePanel::text() const {
    return m_input->toPlainText();
}

// Replaces only the typed text; an error on show and a running submission stay as they are.
void WsAiCreatePanel::setText(const QString& text) {
    m_input->setPlainText(text);
}

QString WsAiCreatePanel::friendlyError(const QString& failure) {
    // "ApiException: Quota reached (Status: 429)" reads "Quota reached (Status: 429)": the type
    // name in front means nothing to the user, and cutting only "Exception: " out of it would
    // leave a stray "Api".
    static const QRegularExpression typed(QStringLiteral("^\\w*Exception: "));
    QString out = failure;
    const QRegularExpressionMatch m = typed.match(out);
    if (m.hasMatch())
        return out.remove(0, m.capturedLength());
    // For a marker further along in the text: "Failed: Exception: no access" becomes "Failed: no
    // access". The 11 is the length of "Exception: ", and only the first occurrence is cut.
    const int at = out.indexOf(QStringLiteral("Exception: "));
    if (at >= 0)
        out.remove(at, 11);
    return out;
}

// A call while busy is dropped, so one panel runs at most one action at a time. Text of nothing
// but spaces trims to empty and ends in the banner without reaching the action.
void WsAiCreatePanel::submit() {
    if (m_busy)
        return;
    const QString description = m_input->toPlainText().trimmed();
    if (description.isEmpty()) {
        m_error = QStringLiteral("Please describe what you want to create.");
        refresh();
        return;
    }
    if (!m_config.onSubmit)
        return;
    // Set before the coroutine starts, since it runs at once up to its first suspension and the
    // action may already cause another call to submit(). The old error goes too, so a retry starts
    // without the banner.
    m_busy = true;
    m_error.reset();
    refresh();
    // The task is not awaited here: it carries on by itself, and runSubmit() reports the outcome
    // through the panel.
    runSubmit(description);
}

// The description is taken by value so that it lives in the coroutine's frame, past the return of
// submit() where the original string ends.
QCoro::Task<void> WsAiCreatePanel::runSubmit(QString description) {
    QPointer<WsAiCreatePanel> self(this);
    // A copy, because the action may be a lambda coroutine whose captures live in the function
    // object; m_config would take them along if the panel were destroyed during the wait.
    const SubmitAction action = m_config.onSubmit;
    QString failure;
    bool failed = false;
    try {
        co_await action(description);
    } catch (const std::exception& e) {
        failed = true;
        failure = shownErrorText(e);
    }
    // Closed with × while the action ran: its outcome has nowhere to show.
    if (!self)
        co_return;
    if (!failed) {
        // Busy until the caller removes the panel.
        if (self->m_config.onClose)
            self->m_config.onClose();
        // Nothing of the panel is touched after onClose, as the caller may have removed it by
        // then.
        co_return;
    }
    // The typed text was never cleared, so enabling the buttons again is enough for another try.
    self->m_busy = false;
    self->m_error = friendlyError(failure);
    self->refresh();
}

// Derives the widgets from m_busy and m_error alone, so it can be called at any time and
// repeatedly. The input is left enabled while busy: the running action has its own copy of the
// description.
void WsAiCreatePanel::refresh() {
    m_banner->setVisible(m_error.has_value());
    m_bannerText->setText(m_error.value_or(QString()));
    m_submit->setEnabled(!m_busy);
    m_cancel->setEnabled(!m_busy);
    m_spinner->setVisible(m_busy);
    // Found by its object name because the panel keeps no member for it; renaming it in the
    // constructor would leave the sparkle showing beside the spinner.
    if (QWidget* sparkle = m_submit->findChild<QWidget*>(QStringLiteral("submitSparkle")))
        sparkle->setVisible(!m_busy);
}

// Puts the cursor in the input whenever the panel appears, so that typing can start without a
// click.
void WsAiCreatePanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_input->setFocus(Qt::OtherFocusReason);
}

bool WsAiCreatePanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_input && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Enter breaks the line; Ctrl+Enter is the input's submit action.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            key->modifiers().testFlag(Qt::ControlModifier)) {
            // The key is swallowed even when submit() declines, for example while busy, so
            // Ctrl+Enter never reaches the editor.
            submit();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace ks::inline ui

#include "moc_ws_ai_create_panel.cpp"
