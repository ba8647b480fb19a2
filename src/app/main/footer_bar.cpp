/*
 * Draws the footer strip: a centred line of text and, at the right, a clickable indicator of
 * indexing progress. The indicator listens to the indexing cubit and redraws everything from its
 * current state, so no progress is stored in the widgets' owner. Two static functions turn a state
 * into the footer text and the longer tooltip, which a click also shows as a snack. The dot runs
 * its own animation, started and stopped by its show and hide events, so toggling its visibility
 * is enough to control it.
 */
#include "main/footer_bar.h"

#include "project_state/project_indexing_cubit.h"
#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "theme/fixed_colours.h"
#include "ui/glyph_label.h"
#include "ui/icon_button.h"
#include "ui/snack.h"
#include "ui/text_label.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QVariantAnimation>

namespace ks::inline main {

namespace {
constexpr char16_t kCheckCircle = IconGlyph::checkCircle;
} // namespace

// ---- pulsing dot ---------------------------------------------------------------------------

PulsingDot::PulsingDot(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pulsingDot"));
    setFixedSize(8, 8);
}

void PulsingDot::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Made once on the first show and reused; the dot owns it as its parent.
    if (!m_animation) {
        m_animation = new QVariantAnimation(this);
        // Start and end are equal, so the endless loop repeats without a jump. One round takes
        // 1800 ms: at 450 ms the easing gives about 0.15 progress and an opacity near 0.58, at 900
        // ms the peak of 1.0, and at 1800 ms it is back at 0.4.
        m_animation->setStartValue(0.4);
        m_animation->setKeyValueAt(0.5, 1.0);
        m_animation->setEndValue(0.4);
        m_animation->setDuration(1800);
        m_animation->setEasingCurve(QEasingCurve::InOutSine);
        m_animation->setLoopCount(-1);
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_opacity = v.toReal();
            QWidget::update();
        });
    }
    // Starting a stopped animation begins again from its first value, so each show opens at the
    // dim end.
    m_animation->start();
}

void PulsingDot::hideEvent(QHideEvent* event) {
    // Without the stop the endless loop would keep ticking for a dot nobody sees. The check covers
    // a hide that comes before any show.
    if (m_animation)
        m_animation->stop();
    QWidget::hideEvent(event);
}

void PulsingDot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(m_opacity);
    p.setPen(Qt::NoPen);
    p.setBrush(swatch(Swatch::orange500));
    p.drawEllipse(rect());
}

// ---- indicator -----------------------------------------------------------------------------

QString IndexingIndicator::footerText(const IndexingState& s) {
    // Built and Failed have no footer text; the mark stands for them and the tooltip explains.
    if (s.phase != IndexPhase::Preparing)
        return {};
    // A negative percent means there is no figure to show yet, so the text leaves the number out.
    if (s.percent < 0)
        return QStringLiteral("Preparing knowledge base…");
    // With percent 42 and an empty estimate the result is "Indexing 42%"; a non-empty estimate
    // follows after a middle dot.
    QString text = QStringLiteral("Indexing ") + QString::number(s.percent) + QStringLiteral("%");
    const QString eta = s.etaLabel();
    if (!eta.isEmpty())
        text += QStringLiteral(" · ") + eta;
    return text;
}

QString IndexingIndicator::tooltipText(const IndexingState& s) {
    // Unlike the footer text, this names the project and has words for the finished and failed
    // phases too. Only Hidden gives an empty string.
    switch (s.phase) {
    case IndexPhase::Hidden:
        return {};
    case IndexPhase::Preparing: {
        if (s.percent < 0)
            return QStringLiteral("Preparing knowledge base for ") + s.projectName;
        QString text = QStringLiteral("Indexing ") + s.projectName + QStringLiteral(": ") +
                       QString::number(s.filesDone) + QStringLiteral(" / ") + QString::number(s.filesTotal) +
                       QStringLiteral(" files (") + QString::number(s.percent) + QStringLiteral("%)");
        const QString eta = s.etaLabel();
        if (!eta.isEmpty())
            text += QStringLiteral(", ") + eta;
        return text;
    }
    case IndexPhase::Built:
        return QStringLiteral("Knowledge base ready for ") + s.projectName;
    case IndexPhase::Failed:
        return QStringLiteral("Indexing failed for ") + s.projectName +
               QStringLiteral(
                   ". The host file helper (KestrovaBridge on port 8811) may not be running — it's what "
                   "lets indexing read your folder. Re-drop the folder once it is up.");
    }
    // Reached only if the phase holds a value outside the cases above.
    return {};
}

IndexingIndicator::IndexingIndicator(ProjectIndexingCubit* indexing, bool dark, QWidget* parent)
    : QWidget(parent), m_indexing(indexing), m_dark(dark) {
    setObjectName(QStringLiteral("indexingIndicator"));
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(0);
    m_dot = new PulsingDot(this);
    row->addWidget(m_dot, 0, Qt::AlignVCenter);
    m_mark = new TextLabel(this);
    m_mark->setObjectName(QStringLiteral("indexingMark"));
    row->addWidget(m_mark, 0, Qt::AlignVCenter);
    row->addSpacing(6);
    m_text = new TextLabel(this);
    m_text->setObjectName(QStringLiteral("indexingText"));
    m_text->setStyleSheet(
        QStringLiteral("font-size:11px;color:%1;").arg(AppTheme::css(AppTheme::muted(dark))));
    row->addWidget(m_text, 0, Qt::AlignVCenter);
    row->addSpacing(8);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("indexingBar"));
    m_bar->setTextVisible(false);
    m_bar->setRange(0, 100);
    m_bar->setFixedSize(72, 4);
    m_bar->setStyleSheet(
        QStringLiteral("QProgressBar{border:none;border-radius:2px;background:%1;}"
                       "QProgressBar::chunk{border-radius:2px;background:%2;}")
            .arg(AppTheme::css(AppTheme::onBg(dark), 0.12), AppTheme::css(AppTheme::primary(dark))));
    row->addWidget(m_bar, 0, Qt::AlignVCenter);
    // The signal reports later changes only, so the direct call below is needed to show the state
    // that already exists. Without a cubit that call still runs, on a default state.
    if (m_indexing)
        connect(m_indexing, &CubitBase::stateChanged, this, &IndexingIndicator::render);
    render();
}

void IndexingIndicator::render() {
    // The cubit is held by a guarded pointer, which turns null if the cubit is destroyed first; a
    // default state then takes its place.
    const IndexingState s = m_indexing ? m_indexing->state() : IndexingState{};
    setVisible(s.phase != IndexPhase::Hidden);
    setToolTip(tooltipText(s));
    const bool preparing = s.phase == IndexPhase::Preparing;
    // Dot and mark are never visible together, and a hidden widget takes no room in the row, so
    // they share one place. Hiding the dot also stops its animation.
    m_dot->setVisible(preparing);
    m_mark->setVisible(s.phase == IndexPhase::Built || s.phase == IndexPhase::Failed);
    if (s.phase == IndexPhase::Built)
        m_mark->setPixmap(iconFromGlyph(kCheckCircle, swatch(Swatch::green400), 13).pixmap(13, 13));
    else if (s.phase == IndexPhase::Failed)
        m_mark->setPixmap(iconFromGlyph(glyph::error, AppTheme::errorColor(m_dark), 13).pixmap(13, 13));
    m_text->setText(footerText(s));
    m_text->setVisible(preparing);
    // The bar waits for a real percentage; until then only the dot and the text show.
    m_bar->setVisible(preparing && s.percent >= 0);
    // Keeps the value inside the bar's 0 to 100 range: -1 becomes 0 and 104 becomes 100.
    m_bar->setValue(std::clamp(s.percent, 0, 100));
}

void IndexingIndicator::mouseReleaseEvent(QMouseEvent* event) {
    const IndexingState s = m_indexing ? m_indexing->state() : IndexingState{};
    // Repeats the tooltip as a snack. A failure passes 6000 instead of 3000, as its text is much
    // longer.
    if (event->button() == Qt::LeftButton && s.phase != IndexPhase::Hidden)
        Snack::show(this, tooltipText(s), s.phase == IndexPhase::Failed ? 6000 : 3000,
                    s.phase == IndexPhase::Failed);
    QWidget::mouseReleaseEvent(event);
}

// ---- footer --------------------------------------------------------------------------------

FooterBar::FooterBar(ProjectIndexingCubit* indexing, bool dark, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("footerBar"));
    setFixedHeight(26);
    // A plain QWidget subclass paints its style sheet background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("QWidget#footerBar{background:%1;}")
                      .arg(AppTheme::css(dark ? AppTheme::darkSurface() : AppTheme::lightSurface())));
    // Left out of the row layout on purpose: resizeEvent places it, so the indicator's width
    // cannot push the text off centre.
    m_centre = new TextLabel(this);
    m_centre->setObjectName(QStringLiteral("footerCentre"));
    m_centre->setAlignment(Qt::AlignCenter);
    m_centre->setStyleSheet(
        QStringLiteral("font-size:11px;color:%1;").arg(AppTheme::css(AppTheme::muted(dark))));
    m_indicator = new IndexingIndicator(indexing, dark, this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 12, 0);
    // The stretch takes the free width and holds the indicator at the right edge.
    row->addStretch(1);
    row->addWidget(m_indicator);
}

void FooterBar::setCentreText(const QString& text) {
    m_centre->setText(text);
}

void FooterBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Centred across the whole width, whatever the indicator takes at the right.
    m_centre->setGeometry(rect());
    // The centre line covers the whole strip, so it must stay beneath the indicator or it would be
    // drawn over it and lie in the way of its clicks.
    m_centre->lower();
}

} // namespace ks::inline main

#include "moc_footer_bar.cpp"
