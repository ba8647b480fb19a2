/*
 * Builds one card for each section of a synthesizer's message that has something to show, and a
 * copy button under them. The constructor does all the work: it parses the content, picks title,
 * icon and accent with lookOf, and fills the card with either the summary text or one itemRow per
 * item. Colours build on each other: the card's tint is laid over the given ground, and the title,
 * badges and priority chips choose their ink against that result. Nothing is rebuilt later, so
 * another message or theme needs a new widget.
 */
#include "groups/synthesizer_output_widget.h"

#include "groups/meeting_palette.h"
#include "groups/synth_sections.h"
#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "ui/text_label.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace ks::inline project {

namespace {

// A section card's fill: its colour over what the widget stands on.
constexpr double kSectionTint = 0.08;

// What sets one section type apart on screen. The icon is a single UTF-16 unit, so a glyph beyond
// U+FFFF would not fit.
struct Look {
    QString title;
    char16_t icon;
    QColor accent;
};

// MicroLog leaves the switch and takes the return at the end. A type added to the enum without a
// case here would also be shown as "Summary".
Look lookOf(SynthSection::Type type) {
    switch (type) {
    case SynthSection::Type::Plans:
        return {QStringLiteral("Plans"), IconGlyph::map, meetingPalette::blue()};
    case SynthSection::Type::Tasks:
        return {QStringLiteral("Tasks"), IconGlyph::list, meetingPalette::orange()};
    case SynthSection::Type::Decisions:
        return {QStringLiteral("Decisions"), IconGlyph::gavel, meetingPalette::green()};
    case SynthSection::Type::Notes:
        return {QStringLiteral("Notes"), IconGlyph::stickyNote2, meetingPalette::purple()};
    case SynthSection::Type::MicroLog:
        break;
    }
    return {QStringLiteral("Summary"), IconGlyph::questionAnswer, meetingPalette::deepPurple()};
}

// The texts come from the message, so the format is fixed to plain: QLabel's automatic detection
// could otherwise take something that looks like HTML for markup and swallow it.
QLabel* plain(const QString& text, QWidget* parent) {
    auto* l = new TextLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    return l;
}

// `ground`: the section card's colour under the row.
QWidget* itemRow(int position, const SynthSection& section, const Json& item, const QColor& accent, bool dark,
                 const QColor& ground, QWidget* parent) {
    // The key lists are in order of preference, since the same thing may come under different
    // names. A plan {"name": "A", "objective": "B"} gets the title A and the subtitle B, as
    // neither "title" nor "description" is there. What stays empty here gets no subtitle label or
    // priority chip below.
    QString title;
    QString subtitle;
    QString priority;
    switch (section.type) {
    case SynthSection::Type::Plans:
        title = SynthSection::str(item, {QStringLiteral("title"), QStringLiteral("name")});
        subtitle = SynthSection::str(
            item, {QStringLiteral("description"), QStringLiteral("objectives"), QStringLiteral("objective")});
        priority = SynthSection::str(item, {QStringLiteral("priority")});
        break;
    case SynthSection::Type::Tasks:
        title = SynthSection::str(
            item, {QStringLiteral("text"), QStringLiteral("title"), QStringLiteral("description")});
        priority = SynthSection::str(item, {QStringLiteral("priority")});
        break;
    case SynthSection::Type::Decisions: {
        title = SynthSection::str(
            item, {QStringLiteral("decision"), QStringLiteral("title"), QStringLiteral("text")});
        const QString why = SynthSection::str(
            item, {QStringLiteral("rationale"), QStringLiteral("reason"), QStringLiteral("description")});
        // The bulb is added only to an actual reason; on its own it would make the subtitle
        // non-empty and produce a line with nothing but the symbol.
        if (!why.isEmpty())
            subtitle = QStringLiteral("💡 ") + why;
        break;
    }
    // Notes come here. MicroLog does not, because the constructor shows a summary as one text
    // without rows.
    default:
        title = SynthSection::str(item, {QStringLiteral("title"), QStringLiteral("name")});
        subtitle = SynthSection::str(
            item, {QStringLiteral("content"), QStringLiteral("description"), QStringLiteral("text")});
        break;
    }
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("synthItemRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 4);
    auto* badge = new TextLabel(QString::number(position), row);
    badge->setAlignment(Qt::AlignCenter);
    // The 10 px radius in the style is half of this size, which makes the badge a circle; change
    // both together.
    badge->setFixedSize(20, 20);
    // The 0.2 appears in the fill and in the ink calculation and has to be the same in both, or
    // the ink is chosen for a fill that is not the one painted. The priority chip does the same
    // with 0.15.
    badge->setStyleSheet(
        QStringLiteral("border-radius: 10px; background: %1; color: %2; font-size: 11px;")
            .arg(AppTheme::css(accent, 0.2), AppTheme::css(AppTheme::chipInk(accent, 0.2, ground))));
    line->addWidget(badge, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    auto* head = new QHBoxLayout;
    auto* t = plain(title, row);
    t->setObjectName(QStringLiteral("synthItemTitle"));
    t->setStyleSheet(QStringLiteral("font-weight: 600;"));
    head->addWidget(t, 1);
    if (!priority.isEmpty()) {
        auto* chip = plain(priority, row);
        chip->setObjectName(QStringLiteral("synthItemPriority"));
        const QColor c = meetingPalette::priority(priority);
        chip->setStyleSheet(
            QStringLiteral("border-radius: 6px; padding: 1px 6px; background: %1; color: %2;")
                .arg(AppTheme::css(c, 0.15), AppTheme::css(AppTheme::chipInk(c, 0.15, ground))));
        head->addWidget(chip, 0, Qt::AlignTop);
    }
    column->addLayout(head);
    if (!subtitle.isEmpty()) {
        auto* s = plain(subtitle, row);
        s->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::muted(dark))));
        column->addWidget(s);
    }
    line->addLayout(column, 1);
    return row;
}

} // namespace

// Lets a caller decide by the markers alone whether to build the widget. A match does not promise
// a card, since a section without items or text is skipped.
bool SynthesizerOutputWidget::matches(const QString& content) {
    return SynthSection::matches(content);
}

SynthesizerOutputWidget::SynthesizerOutputWidget(const QString& content, bool isDark, const QColor& ground,
                                                 QWidget* parent)
    : QWidget(parent), m_content(content) {
    setObjectName(QStringLiteral("synthesizerOutput"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // Sections keep the order of the message, and a marker that occurs twice gives two cards.
    for (const SynthSection& section : SynthSection::parse(content)) {
        const bool summary = section.type == SynthSection::Type::MicroLog;
        // The two kinds are empty in different ways: a summary never has items, only raw text,
        // while the others are shown from their items and may have raw text although no item came
        // out of it.
        if (summary ? section.raw.isEmpty() : section.items.empty())
            continue;
        const Look look = lookOf(section.type);
        auto* card = new QFrame(this);
        card->setObjectName(QStringLiteral("synthSectionCard"));
        // The selector with the object name keeps border and background on the card itself. A bare
        // declaration would be inherited by the child widgets, and each label would get its own
        // frame.
        card->setStyleSheet(
            QStringLiteral("QFrame#synthSectionCard { border-radius: 10px; background: %1; "
                           "border: 1px solid %2; }")
                .arg(AppTheme::css(look.accent, kSectionTint), AppTheme::css(look.accent, 0.3)));
        // The card's fill is translucent, so its accent alone does not say what colour the texts
        // stand on. This is the mixed colour, and it holds only if `ground` is what really lies
        // behind the widget.
        const QColor cardGround = AppTheme::over(AppTheme::withAlpha(look.accent, kSectionTint), ground);
        auto* inner = new QVBoxLayout(card);
        auto* header = new QHBoxLayout;
        auto* icon = new TextLabel(QString(QChar(look.icon)), card);
        icon->setStyleSheet(QStringLiteral("font-family: \"%1\"; font-size: 16px; color: %2;")
                                .arg(AppTheme::iconFontFamily(), AppTheme::css(look.accent)));
        header->addWidget(icon);
        // A section with three tasks reads "Tasks (3)"; a summary has nothing to count.
        const QString title =
            summary ? look.title
                    : look.title + QStringLiteral(" (") + QString::number(section.items.size()) + u')';
        auto* titleLabel = plain(title, card);
        titleLabel->setObjectName(QStringLiteral("synthSectionTitle"));
        titleLabel->setStyleSheet(QStringLiteral("font-weight: 600; color: %1;")
                                      .arg(AppTheme::css(AppTheme::readableOn(look.accent, cardGround))));
        header->addWidget(titleLabel, 1);
        inner->addLayout(header);
        if (summary) {
            inner->addWidget(plain(section.raw, card));
        } else {
            int position = 0;
            for (const Json& item : section.items) {
                // At this point position is the number of rows already added, so the line goes
                // between rows and not above the first: three items get two lines. The increment
                // in the itemRow call then makes the badges count from 1.
                if (position > 0) {
                    auto* rule = new QFrame(card);
                    rule->setFixedHeight(1);
                    rule->setStyleSheet(
                        QStringLiteral("background: %1;").arg(AppTheme::css(look.accent, 0.25)));
                    inner->addWidget(rule);
                }
                inner->addWidget(itemRow(++position, section, item, look.accent, isDark, cardGround, card));
            }
        }
        column->addWidget(card);
    }
    m_copy = new QPushButton(QStringLiteral("Copy raw"), this);
    m_copy->setObjectName(QStringLiteral("synthCopyRaw"));
    m_copy->setProperty("ksVariant", QStringLiteral("text"));
    // Copies the message as it was passed in, markers and JSON included, not the text of the
    // cards.
    connect(m_copy, &QPushButton::clicked, this, [this] {
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setText(m_content);
        m_copy->setText(QStringLiteral("Copied"));
        QPointer<QPushButton> button = m_copy;
        // With `this` as context the timer's call is dropped when the widget goes; the QPointer
        // covers the button being deleted on its own before that.
        QTimer::singleShot(2000, this, [button] {
            if (button)
                button->setText(QStringLiteral("Copy raw"));
        });
    });
    column->addWidget(m_copy, 0, Qt::AlignRight);
}

} // namespace ks::inline project

#include "moc_synthesizer_output_widget.cpp"
