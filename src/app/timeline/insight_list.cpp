/*
 * Builds a scrolling column of note cards, all of it in the constructor. Each note's text goes
 * through NoteInsight::of, which splits off the label that picks the badge and leaves the body,
 * while timeText formats the creation time. The cards are not updated afterwards, so other notes
 * or a switch between dark and light need a new widget.
 */
#include "timeline/insight_list.h"

#include "theme/app_theme.h"
#include "theme/fixed_colours.h"
#include "timeline/note_insight.h"
#include "timeline_state/timeline_days.h"
#include "ui/text_label.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

namespace ks::inline timeline {

// The locale is fixed, so month names do not follow the system's language: a local time of 5 March
// 2025, 14:07:09 reads "Mar 5, 2025, 14:07:09".
QString InsightList::timeText(const QDateTime& at) {
    return QLocale(QLocale::English, QLocale::UnitedStates)
        .toString(TimelineDays::local(at), QStringLiteral("MMM d, yyyy, HH:mm:ss"));
}

InsightList::InsightList(const std::vector<ProgressLog>& notes, bool dark, QWidget* parent)
    : QScrollArea(parent) {
    setObjectName(QStringLiteral("insightList"));
    setFrameShape(QFrame::NoFrame);
    // The page takes the viewport's width; with the horizontal bar off, this is what makes the
    // word-wrapped bodies break instead of running out of reach.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    auto* page = new QWidget(this);
    page->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(14, 12, 14, 80);
    column->setSpacing(10);
    const auto scheme = AppTheme::build(dark, 1000).scheme;
    const QColor card = AppTheme::cardBg(dark);
    const QColor border = AppTheme::withAlpha(scheme.outline, 0.4);
    for (const ProgressLog& note : notes) {
        const NoteInsight insight = NoteInsight::of(note.content);
        auto* frame = new QFrame(page);
        frame->setObjectName(QStringLiteral("insightCard"));
        // The selector limits background and border to the card itself; bare declarations would
        // reach the labels inside it as well.
        frame->setStyleSheet(
            QStringLiteral("#insightCard{background:%1;border:1px solid %2;border-radius:12px;}")
                .arg(AppTheme::css(card), AppTheme::css(border)));
        auto* shadow = new QGraphicsDropShadowEffect(frame);
        shadow->setOffset(0, 2);
        shadow->setBlurRadius(4);
        shadow->setColor(shade(dark ? 51 : 13));
        frame->setGraphicsEffect(shadow);
        auto* inner = new QVBoxLayout(frame);
        inner->setContentsMargins(14, 10, 14, 12);
        inner->setSpacing(8);
        auto* top = new QHBoxLayout();
        top->setSpacing(8);
        if (!insight.label.isEmpty()) {
            const NoteInsight::Badge badge = NoteInsight::badgeFor(insight.label);
            auto* b = new TextLabel(badge.text, frame);
            b->setObjectName(QStringLiteral("insightBadge"));
            QFont bf = b->font();
            bf.setPointSizeF(9);
            bf.setWeight(QFont::Bold);
            b->setFont(bf);
            b->setStyleSheet(
                QStringLiteral("QLabel{color:%1;background:%2;border:1px solid %3;border-radius:6px;"
                               "padding:1px 6px;}")
                    .arg(AppTheme::css(AppTheme::chipInk(badge.color, 0.12, card)),
                         AppTheme::css(badge.color, 0.12), AppTheme::css(badge.color, 0.35)));
            top->addWidget(b);
        }
        // Keeps the time at the right edge whether or not a badge stands before it.
        top->addStretch(1);
        auto* time = new TextLabel(timeText(note.createdAt), frame);
        QFont tf = time->font();
        tf.setPointSizeF(10);
        time->setFont(tf);
        QPalette mp = time->palette();
        mp.setColor(QPalette::WindowText, AppTheme::muted(dark));
        time->setPalette(mp);
        top->addWidget(time);
        inner->addLayout(top);
        auto* body = new TextLabel(frame);
        body->setObjectName(QStringLiteral("insightBody"));
        useAppMarkup(body);
        // The text is escaped first and its newlines become break tags after that; in the other
        // order the tags would be escaped too and show as text. Angle brackets in a note thus
        // appear as they were typed.
        body->setText(QStringLiteral("<div style=\"line-height:140%\">") +
                      insight.body.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")) +
                      QStringLiteral("</div>"));
        body->setWordWrap(true);
        body->setTextInteractionFlags(Qt::TextSelectableByMouse);
        QPalette bp = body->palette();
        bp.setColor(QPalette::WindowText, AppTheme::onBg(dark));
        body->setPalette(bp);
        inner->addWidget(body);
        column->addWidget(frame);
        ++m_count;
    }
    // Takes up the spare height, so that a few cards stay together at the top.
    column->addStretch(1);
    setWidget(page);
}

} // namespace ks::inline timeline

#include "moc_insight_list.cpp"
