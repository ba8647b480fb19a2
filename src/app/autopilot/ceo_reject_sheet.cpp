/*
 * Builds the content of a bottom sheet that collects optional notes for rejecting an iteration and
 * reports the outcome at most once. open() is the way in: it makes the content, hands it to an
 * overlay and puts the caret in the notes. Each edit runs through limit(), which keeps the last
 * text within the limit in m_lastGood, and the counter and the text sent both come from there.
 * Both buttons end in close(), which dismisses the overlay and, for a rejection, calls the
 * callback.
 */
#include "autopilot/ceo_reject_sheet.h"

#include "autopilot/autopilot_look.h"
#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "ui/overlay_sheet.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

namespace ks::inline autopilot {

CeoRejectSheet::CeoRejectSheet(qint64 iteration, const QString& prefill, const Texts& texts, bool dark,
                               std::function<void(QString)> onReject, QWidget* parent)
    : QWidget(parent), m_onReject(std::move(onReject)) {
    setObjectName(QStringLiteral("ceoRejectSheet"));
    // A plain widget draws a style-sheet background only when asked to; without it the sheet
    // is see-through and its text lands on the view underneath.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("QWidget#ceoRejectSheet{background:%1;border-top-left-radius:16px;"
                                 "border-top-right-radius:16px;}")
                      .arg(AppTheme::css(AppTheme::panelBg(dark))));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(10);
    column->addWidget(
        textLabel(QStringLiteral("Reject Iteration ") + QString::number(iteration), this, 1.15, QFont::Bold));
    if (texts.withLead) {
        auto* lead = textLabel(
            QStringLiteral("The Autopilot will amend the plans based on your feedback and re-present."), this,
            0.95, QFont::Normal, AppTheme::muted(dark));
        lead->setWordWrap(true);
        column->addWidget(lead);
    }
    column->addWidget(textLabel(texts.label, this, 0.9, QFont::Medium, AppTheme::muted(dark)));
    m_edit = new QPlainTextEdit(this);
    m_edit->setObjectName(QStringLiteral("rejectNotes"));
    m_edit->setPlaceholderText(texts.hint);
    // Tab moves on to the buttons instead of putting a tab character into the notes.
    m_edit->setTabChangesFocus(true);
    const int line = QFontMetrics(m_edit->font()).lineSpacing();
    // Room for four lines plus 14 px: with a line spacing of 16 the field is 16 * 4 + 14 = 78 px
    // high.
    m_edit->setFixedHeight(line * 4 + 14);
    // A longer prefill is cut here, so m_lastGood is within the limit before limit() first relies
    // on it.
    m_lastGood = prefill.left(kMaxNotes);
    m_edit->setPlainText(m_lastGood);
    // setPlainText leaves the caret at the start; moving it to the end lets the user go on after
    // the prefilled notes.
    m_edit->moveCursor(QTextCursor::End);
    column->addWidget(m_edit);
    m_counter = textLabel(QString(), this, 0.8, QFont::Normal, AppTheme::muted(dark));
    m_counter->setAlignment(Qt::AlignRight);
    column->addWidget(m_counter);
    // Connected only now, because limit() writes to m_counter, which does not exist yet when the
    // prefill is set. The direct call that follows fills the counter for the first time.
    connect(m_edit, &QPlainTextEdit::textChanged, this, &CeoRejectSheet::limit);
    limit();
    auto* actions = new QHBoxLayout();
    actions->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setFlat(true);
    m_cancel->setCursor(Qt::PointingHandCursor);
    m_cancel->setMinimumHeight(36);
    const QColor primary = AppTheme::build(dark, 1000).scheme.primary;
    m_cancel->setStyleSheet(
        QStringLiteral("QPushButton{background:transparent;color:%1;border:none;"
                       "border-radius:9px;padding:0 14px;font-weight:600;}"
                       "QPushButton:hover,QPushButton:focus{background:%2;}")
            .arg(AppTheme::css(AppTheme::primaryText(dark)), AppTheme::css(primary, 0.08)));
    actions->addWidget(m_cancel);
    m_reject =
        glyphButton(QStringLiteral("Reject"), IconGlyph::close, AppTheme::build(dark, 1000).scheme.onError,
                    AppTheme::errorColor(dark), dark, this);
    m_reject->setObjectName(QStringLiteral("rejectSend"));
    actions->addWidget(m_reject);
    column->addLayout(actions);
    connect(m_cancel, &QPushButton::clicked, this, [this] { close(false); });
    connect(m_reject, &QPushButton::clicked, this, [this] { close(true); });
    m_edit->setFocus();
}

QString CeoRejectSheet::counterText() const {
    return m_counter->text();
}

// An edit that goes past the limit is refused whole, not cut to fit. With 195 characters in place,
// pasting 10 more gives 205, so the 195 come back and the counter stays at "195/200". Exactly 200
// is accepted. The size counts UTF-16 units, so most emoji count as two or more.
void CeoRejectSheet::limit() {
    const QString text = m_edit->toPlainText();
    if (text.size() > kMaxNotes) {
        // Refuse what goes past the limit and keep the caret where the user typed.
        const int cursor = std::min<int>(m_edit->textCursor().position(), int(m_lastGood.size()));
        // Without the blocker, putting the old text back would emit textChanged and enter limit()
        // again from within itself.
        const QSignalBlocker block(m_edit);
        m_edit->setPlainText(m_lastGood);
        QTextCursor c = m_edit->textCursor();
        c.setPosition(std::min<int>(cursor, int(m_lastGood.size())));
        m_edit->setTextCursor(c);
    } else {
        m_lastGood = text;
    }
    m_counter->setText(QStringLiteral("%1/%2").arg(m_lastGood.size()).arg(kMaxNotes));
}

// Works from m_lastGood, so the notes are within the limit whatever the editor holds. The overlay
// is found as the direct parent, as open() sets it up; under another parent nothing is dismissed,
// but the callback still runs.
void CeoRejectSheet::close(bool send) {
    const QString notes = m_lastGood.trimmed();
    // Notes and callback are moved into locals first, so nothing after dismiss() touches a member.
    // Clearing m_onReject as well makes a second click find no callback, and a rejection cannot be
    // sent twice.
    auto onReject = std::move(m_onReject);
    m_onReject = nullptr;
    if (auto* sheet = qobject_cast<OverlaySheet*>(parentWidget()))
        sheet->dismiss();
    if (send && onReject)
        onReject(notes);
}

CeoRejectSheet* CeoRejectSheet::open(QWidget* anchor, qint64 iteration, const QString& prefill,
                                     const Texts& texts, bool dark, std::function<void(QString)> onReject) {
    // Made without a parent, since the overlay built next takes it in. `anchor` must not be null:
    // its window is what the overlay covers.
    auto* content = new CeoRejectSheet(iteration, prefill, texts, dark, std::move(onReject));
    auto* sheet = new OverlaySheet(anchor->window(), content, QSize(560, 420));
    sheet->setBottomSheet(0.42, 0.3, 0.8);
    // The constructor's request for focus ran before the content was in any window, so it is
    // repeated here.
    content->m_edit->setFocus();
    return content;
}

} // namespace ks::inline autopilot

#include "moc_ceo_reject_sheet.cpp"
