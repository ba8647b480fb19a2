/*
 * Draws a one-line amber strip that names the waiting iteration and offers Approve and Reject.
 * setStatus supplies the iteration number and the earlier rejection notes, and should run before
 * the buttons are used, because reject reads both from the stored status. Approve goes straight to
 * CeoDecisions, while Reject first opens a sheet for notes. The busyChanged signal of CeoDecisions
 * comes back to onBusy, which locks both buttons while a decision is under way.
 */
#include "autopilot/ceo_approval_banner.h"

#include "autopilot/autopilot_look.h"
#include "autopilot/ceo_decisions.h"
#include "autopilot/ceo_reject_sheet.h"
#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "ui/glyph_label.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace ks::inline autopilot {

namespace {
// Makes a flat text button whose states all derive from one colour: 10% of it as background on
// hover or focus, 40% of it as text when disabled.
QPushButton* compactText(const QString& text, const QColor& color, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QPushButton{background:transparent;border:none;color:%1;font-weight:600;"
                       "padding:4px 10px;border-radius:6px;}"
                       "QPushButton:hover,QPushButton:focus{background:%2;}"
                       "QPushButton:disabled{color:%3;}")
            .arg(AppTheme::css(color), AppTheme::css(color, 0.1), AppTheme::css(color, 0.4)));
    return button;
}
} // namespace

CeoApprovalBanner::CeoApprovalBanner(CeoDecisions* decisions, bool dark, QWidget* parent)
    : QWidget(parent), m_decisions(decisions), m_dark(dark) {
    setObjectName(QStringLiteral("ceoApprovalBanner"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    const QColor amber = hueColor(Hue::amber);
    QFrame* strip = tintedCard(AppTheme::withAlpha(amber, 0.14), QColor(), this, 0);
    outer->addWidget(strip);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(14, 6, 8, 6);
    row->setSpacing(8);
    row->addWidget(glyphLabel(IconGlyph::markChatRead, amber, 16, strip));
    m_text = textLabel(QString(), strip, 0.95, QFont::DemiBold, deepHue(Hue::amber, dark));
    m_text->setWordWrap(true);
    row->addWidget(m_text, 1);
    // The answers read on the strip's amber.
    const QColor stripGround =
        AppTheme::over(AppTheme::withAlpha(amber, 0.14), AppTheme::hardestSurface(dark));
    // The strip is only 14% amber, so the ground given here is that tint laid over the surface,
    // not the full amber.
    m_approve = compactText(QStringLiteral("Approve"),
                            AppTheme::readableOn(hueColor(Hue::green), stripGround), strip);
    m_approve->setObjectName(QStringLiteral("bannerApprove"));
    m_reject =
        compactText(QStringLiteral("Reject"), AppTheme::readableOn(hueColor(Hue::red), stripGround), strip);
    m_reject->setObjectName(QStringLiteral("bannerReject"));
    row->addWidget(m_approve);
    row->addWidget(m_reject);
    connect(m_approve, &QPushButton::clicked, this, [this] {
        // The QPointer turns null once the decisions object is deleted, and a click then does
        // nothing.
        if (m_decisions)
            m_decisions->approve();
    });
    connect(m_reject, &QPushButton::clicked, this, &CeoApprovalBanner::reject);
    if (decisions) {
        connect(decisions, &CeoDecisions::busyChanged, this, &CeoApprovalBanner::onBusy);
        // The signal reports only later changes, so a request already running when the banner is
        // built has to be picked up here.
        onBusy(decisions->isBusy());
    }
}

void CeoApprovalBanner::setStatus(const AutopilotState& status) {
    m_status = status;
    m_text->setText(QStringLiteral("⏸️ Autopilot Iteration ") + QString::number(status.iterationNumber) +
                    QStringLiteral(" awaiting approval"));
}

QString CeoApprovalBanner::text() const {
    return m_text->text();
}

void CeoApprovalBanner::onBusy(bool busy) {
    m_approve->setEnabled(!busy);
    m_reject->setEnabled(!busy);
}

void CeoApprovalBanner::reject() {
    // Both values are copied because the sheet answers later. If it was opened for iteration 3 and
    // setStatus has since moved on to 4, the notes still go out for 3, the iteration the user was
    // reading about.
    QPointer<CeoDecisions> decisions = m_decisions;
    const qint64 iteration = m_status.iterationNumber;
    CeoRejectSheet::open(this, iteration, m_status.lastRejectionNotes.value_or(QString()),
                         {false, QStringLiteral("Feedback (optional)"), QString()}, m_dark,
                         [decisions, iteration](QString notes) {
                             // The banner went with the status it decided on: send nothing.
                             if (decisions)
                                 decisions->reject(notes, iteration);
                         });
}

} // namespace ks::inline autopilot

#include "moc_ceo_approval_banner.cpp"
