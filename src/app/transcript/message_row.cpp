#include "transcript/message_row.h"

#include "shared/cubit.h"
#include "shared/settings_opener.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "transcript/llm_response_widget.h"
#include "transcript/reply_diagram_split.h"
#include "transcript/thinking_piece.h"
#include "transcript/transcript_source.h"
#include "transcript/transcript_text.h"
#include "transcript/user_message_bubble.h"
#include "ui/glyph_label.h"
#include "ui/grow_in_place.h"
#include "ui/icon_button.h"
#include "ui/provider_set.h"
#include "ui/text_label.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

namespace ks::inline transcript {

// Text in the speaker's colour, which the label holds and draws in itself. A row shows one
// message after another, and a colour given through the palette would not last: under a style
// sheet, Qt keeps the palette a widget had when it was polished and puts it back whenever it
// polishes the widget again (a style sheet set on any widget above the row does), so the name
// would go back to the colour of a message the row showed before.
class SpeakerText : public TextLabel {
public:
    using TextLabel::TextLabel;
    void setInk(const QColor& ink) {
        if (ink == m_ink)
            return;
        m_ink = ink;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        if (!m_ink.isValid()) {
            TextLabel::paintEvent(event);
            return;
        }
        // As the label draws plain text, in a palette of its own that only this drawing sees.
        QPainter painter(this);
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, m_ink);
        const int m = margin();
        style()->drawItemText(&painter, contentsRect().adjusted(m, m, -m, -m),
                              int(QStyle::visualAlignment(layoutDirection(), alignment())), palette,
                              isEnabled(), text(), QPalette::WindowText);
    }

private:
    QColor m_ink;
};

// The speaker's glyph on a tinted tile that it draws itself: rows are made as they scroll in, and
// a style sheet per label costs more than the rest of a row.
class SpeakerTile : public SpeakerText {
public:
    using SpeakerText::SpeakerText;
    void setLook(const QColor& colour, double radius) {
        m_fill = colour;
        m_fill.setAlphaF(0.15F);
        m_radius = radius;
        setInk(colour);
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_fill);
            painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
        }
        SpeakerText::paintEvent(event);
    }

private:
    QColor m_fill;
    double m_radius = 5;
};

namespace {
const QString kNoProvider = QStringLiteral("🔑 No AI provider is set up yet.");

bool dark() {
    return AppliedTheme::instance().isDark();
}

// Fades a widget between 0.5 and 1.0 and back, for as long as it lives.
void pulse(QWidget* w, int periodMs) {
    auto* effect = new QGraphicsOpacityEffect(w);
    w->setGraphicsEffect(effect);
    auto* anim = new QVariantAnimation(w);
    anim->setStartValue(0.5);
    anim->setKeyValueAt(0.5, 1.0);
    anim->setEndValue(0.5);
    anim->setDuration(periodMs * 2);
    anim->setLoopCount(-1);
    QObject::connect(anim, &QVariantAnimation::valueChanged, effect,
                     [effect](const QVariant& v) { effect->setOpacity(v.toDouble()); });
    anim->start();
}

// The reasoning of a reply, folded under a "Reasoned" header. Reasoning streams in for minutes,
// so its text is kept in pieces of a few paragraphs (cut at the first line break past a few
// hundred characters): a new token edits only the last piece, and a new line copies only it.
class ThinkingBlock : public QWidget {
public:
    ThinkingBlock(const QString& text, bool expanded, QWidget* parent) : QWidget(parent), m_input(expanded) {
        setObjectName(QStringLiteral("thinkingBlock"));
        const bool isDark = dark();
        // The parts sit in an inner widget: a layout of the block's own would answer the card's
        // height questions in place of heightForWidth below, and it knows no height for a width
        // (the header has none, a scroll area has none), so the card gave the block no height.
        m_inner = new QWidget(this);
        auto* column = new QVBoxLayout(m_inner);
        column->setContentsMargins(0, 0, 0, 6);
        column->setSpacing(4);
        m_header = new QPushButton(m_inner);
        m_header->setObjectName(QStringLiteral("thinkingHeader"));
        m_header->setFlat(true);
        m_header->setCursor(Qt::PointingHandCursor);
        m_header->setStyleSheet(
            QStringLiteral("QPushButton { text-align: left; color: %1; font-family: \"%2\", \"%3\";"
                           " border: none; padding: 2px; background: transparent; }")
                .arg(AppTheme::css(AppTheme::muted(isDark)), AppTheme::fontFamily(),
                     AppTheme::iconFontFamily()));
        connect(m_header, &QPushButton::clicked, this, [this] { setExpanded(!m_expanded); });
        m_body = new QScrollArea(m_inner);
        m_body->setWidgetResizable(true);
        m_body->setFrameShape(QFrame::NoFrame);
        m_body->setMaximumHeight(kMaxBodyHeight);
        m_body->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The text sits on the card's own colour (a scroll area fills its view and its widget).
        m_body->viewport()->setAutoFillBackground(false);
        m_textHost = new QWidget(m_body);
        m_textHost->setObjectName(QStringLiteral("thinkingText"));
        // The rule draws the left border once, beside every piece.
        m_textHost->setAttribute(Qt::WA_StyledBackground);
        m_textHost->setStyleSheet(QStringLiteral("#thinkingText { border-left: 2px solid %1; }")
                                      .arg(AppTheme::css(AppTheme::primary(isDark))));
        m_textColour = AppTheme::muted(isDark);
        m_pieces = new QVBoxLayout(m_textHost);
        m_pieces->setContentsMargins(0, 0, 0, 0);
        m_pieces->setSpacing(0);
        m_body->setWidget(m_textHost);
        m_textHost->setAutoFillBackground(false);
        // Streaming reasoning shows its newest lines, as the transcript shows its newest output,
        // unless the user scrolled back to read.
        QScrollBar* bar = m_body->verticalScrollBar();
        connect(bar, &QScrollBar::valueChanged, this,
                [this, bar](int value) { m_following = bar->maximum() - value < kFollowSlack; });
        connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
            if (m_input && m_following)
                bar->setValue(maximum);
        });
        column->addWidget(m_header);
        column->addWidget(m_body);
        setText(text);
        setExpanded(expanded);
    }
    void setText(const QString& text) {
        if (text.size() == m_text.size() && text == m_text)
            return;
        // The block keeps a copy of its own: sharing the holder's text would make the holder
        // copy all of it on its next append.
        if (text.size() > m_text.size() && QStringView(text).left(m_text.size()) == m_text) {
            const QStringView more = QStringView(text).mid(m_text.size());
            appendText(more);
            m_text.append(more);
            // The card keeps the block's height: it is told only when that changes (once the
            // text fills the scrolling body, a token no longer does).
            if (m_expanded && width() > 0 && heightForWidth(width()) != height())
                updateGeometry();
            return;
        }
        while (!m_pieceViews.isEmpty())
            delete m_pieceViews.takeLast();
        while (!m_groups.isEmpty())
            delete m_groups.takeLast();
        m_body->verticalScrollBar()->setValue(0);
        m_following = true;
        appendText(text);
        m_text = QString(text.constData(), text.size());
        updateGeometry();
    }
    QString text() const { return m_text; }
    // A changed input flag wins over the user's toggle: a reply that finishes folds its block.
    void setInput(bool expanded) {
        if (expanded != m_input) {
            m_input = expanded;
            setExpanded(expanded);
            // Unfolded once the reply is finished, the reasoning reads from its start.
            if (!expanded)
                m_body->verticalScrollBar()->setValue(0);
        }
    }
    void setExpanded(bool expanded) {
        m_expanded = expanded;
        m_header->setText(QString(QChar(glyph::thought)) + QStringLiteral("  Reasoned  ") +
                          QString(QChar(expanded ? glyph::collapse : glyph::expand)));
        m_body->setVisible(expanded);
        updateGeometry();
        if (QWidget* row = parentWidget())
            row->updateGeometry();
    }
    bool hasHeightForWidth() const override { return true; }
    QSize sizeHint() const override {
        const int w = width() > 0 ? width() : m_inner->sizeHint().width();
        return {w, heightForWidth(w)};
    }
    QSize minimumSizeHint() const override {
        return {m_inner->minimumSizeHint().width(), heightForWidth(width())};
    }
    int heightForWidth(int w) const override {
        int h = m_header->sizeHint().height() + 10;
        if (m_expanded) {
            // The body scrolls past its cap, so the pieces below it need no measuring.
            int body = 4;
            const int pieceWidth = qMax(40, w - 12);
            for (ThinkingPiece* piece : m_pieceViews) {
                if (body >= kMaxBodyHeight)
                    break;
                // At the block's own width a piece that a layout placed is asked at its own
                // width: a streaming piece answers that from the copy it shows, and any other
                // width lays its whole text out.
                const bool placed =
                    w == width() && piece->testAttribute(Qt::WA_Resized) && piece->width() > 0;
                body += piece->heightForWidth(placed ? piece->width() : pieceWidth);
            }
            h += qMin(kMaxBodyHeight, body);
        }
        return h;
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        m_inner->setGeometry(rect());
    }

private:
    static constexpr int kMaxBodyHeight = 280;
    // How near its end the body may be scrolled and still follow it.
    static constexpr int kFollowSlack = 50;
    static constexpr qsizetype kPieceMin = 400;

    // A piece is cut at its first line break at or past kPieceMin that text follows. A paragraph
    // is never cut: each piece starts a line of its own, and the line break between two pieces
    // is the one they stand apart by.
    void appendText(QStringView more) {
        if (m_pieceViews.isEmpty())
            addPiece();
        while (!more.isEmpty()) {
            ThinkingPiece* piece = m_pieceViews.last();
            const qsizetype held = piece->pieceText().size();
            if (held > kPieceMin && piece->pieceText().endsWith(QLatin1Char('\n'))) {
                piece->setPieceText(piece->pieceText().left(held - 1));
                addPiece();
                continue;
            }
            // Only the new text is searched: a paragraph of thousands of words is not read again
            // on every token.
            const qsizetype newline = more.indexOf(QLatin1Char('\n'), qMax<qsizetype>(0, kPieceMin - held));
            if (newline < 0 || newline + 1 == more.size()) {
                piece->appendPieceText(more);
                return;
            }
            piece->appendPieceText(more.left(newline));
            addPiece();
            more = more.mid(newline + 1);
        }
    }
    void addPiece() {
        // Pieces sit in groups of a fixed size, so a new token lays out the last group and the
        // list of groups, not every piece.
        constexpr qsizetype kGroupSize = 16;
        if (m_pieceViews.size() % kGroupSize == 0) {
            auto* group = new QWidget(m_textHost);
            auto* column = new QVBoxLayout(group);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(0);
            m_pieces->addWidget(group);
            m_groups.append(group);
        }
        // Laid out at the width the pieces have, once a layout gave them one.
        const int width = m_textHost->testAttribute(Qt::WA_Resized) ? m_textHost->contentsRect().width() : 0;
        auto* piece = new ThinkingPiece(m_textColour, width, m_groups.last());
        m_groups.last()->layout()->addWidget(piece);
        m_pieceViews.append(piece);
    }
    QWidget* m_inner;
    QPushButton* m_header;
    QScrollArea* m_body;
    QWidget* m_textHost;
    QVBoxLayout* m_pieces;
    QList<ThinkingPiece*> m_pieceViews;
    QList<QWidget*> m_groups;
    bool m_following = true;
    QColor m_textColour;
    QString m_text;
    bool m_input;
    bool m_expanded = false;
};

// The card a reply sits on: a rounded background with a one-pixel border, painted here. A
// framed widget styled by a style sheet has the border as contents margins, and Qt asks the
// height of a framed widget's layout at its width plus those margins when it sizes it: every
// text view of the reply was laid out again at a width it is never shown at. Without a frame
// the layout is asked at the width it gets.
class ReplyCard : public QWidget {
public:
    ReplyCard(bool outlined, QWidget* parent) : QWidget(parent), m_outlined(outlined) {
        setObjectName(QStringLiteral("agentCard"));
        const bool isDark = dark();
        m_background = AppTheme::cardBg(isDark);
        m_border = AppTheme::mutedMark(isDark);
        m_border.setAlphaF(0.3);
    }
    // Where the content starts inside the border.
    static constexpr int kBorder = 1;
    // A box of one colour without border in place of the outlined card (invalid: the card).
    void setTint(const QColor& tint) {
        if (tint == m_tint)
            return;
        m_tint = tint;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        if (m_tint.isValid()) {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(m_tint);
            p.drawRoundedRect(QRectF(rect()), kBoxRadius, kBoxRadius);
            return;
        }
        if (!m_outlined)
            return;
        // A streaming card is painted on every frame: an antialiased rounded outline that size
        // costs the frame far more than copying its corners and filling the rest.
        const int w = width();
        const int h = height();
        const int c = kCorner;
        QPainter p(this);
        // A fractional scale would cut the tile between its pixels.
        const qreal scale = devicePixelRatioF();
        if (w < 2 * c + 1 || h < 2 * c + 1 || scale != std::floor(scale)) {
            paintOutline(p, rect());
            return;
        }
        const QPixmap& tile = cornerTile();
        const qreal dpr = tile.devicePixelRatio();
        // Source rectangles are in the tile's pixels, targets in the card's coordinates.
        auto piece = [&](const QRect& target, int sx, int sy, int sw, int sh) {
            if (event->rect().intersects(target))
                p.drawPixmap(QRectF(target), tile, QRectF(sx * dpr, sy * dpr, sw * dpr, sh * dpr));
        };
        piece(QRect(0, 0, c, c), 0, 0, c, c);
        piece(QRect(w - c, 0, c, c), c + 1, 0, c, c);
        piece(QRect(0, h - c, c, c), 0, c + 1, c, c);
        piece(QRect(w - c, h - c, c, c), c + 1, c + 1, c, c);
        piece(QRect(c, 0, w - 2 * c, c), c, 0, 1, c);
        piece(QRect(c, h - c, w - 2 * c, c), c, c + 1, 1, c);
        piece(QRect(0, c, c, h - 2 * c), 0, c, c, 1);
        piece(QRect(w - c, c, c, h - 2 * c), c + 1, c, c, 1);
        p.fillRect(QRect(c, c, w - 2 * c, h - 2 * c).intersected(event->rect()), m_background);
    }

private:
    static constexpr qreal kRadius = 14;
    static constexpr qreal kBoxRadius = 10;
    // The corners' share of the outline: the arc and the border, in whole pixels.
    static constexpr int kCorner = 15;

    void paintOutline(QPainter& p, const QRect& area) const {
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF edge = QRectF(area).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(m_border, kBorder));
        p.setBrush(m_background);
        p.drawRoundedRect(edge, kRadius - 0.5, kRadius - 0.5);
    }

    // The outline of a card one pixel wider and taller than its two corners: its corners are
    // every card's corners, its middle row and column every card's edges.
    const QPixmap& cornerTile() {
        const qreal dpr = devicePixelRatioF();
        if (m_tile.isNull() || m_tile.devicePixelRatio() != dpr) {
            const int side = 2 * kCorner + 1;
            m_tile = QPixmap(QSize(side, side) * dpr);
            m_tile.setDevicePixelRatio(dpr);
            m_tile.fill(Qt::transparent);
            QPainter p(&m_tile);
            paintOutline(p, QRect(0, 0, side, side));
        }
        return m_tile;
    }

    bool m_outlined;
    QColor m_tint;
    QColor m_background;
    QColor m_border;
    QPixmap m_tile;
};

// "Thinking" with one, two or three dots, advancing every 400 ms.
class AnimatedThinkingLabel : public TextLabel {
public:
    explicit AnimatedThinkingLabel(QWidget* parent) : TextLabel(parent) {
        setObjectName(QStringLiteral("thinkingLabel"));
        setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::muted(dark()))));
        auto* timer = new QTimer(this);
        timer->setInterval(400);
        connect(timer, &QTimer::timeout, this, [this] {
            m_dots = m_dots % 3 + 1;
            show();
        });
        timer->start();
        show();
    }
    void show() { setText(QStringLiteral("🤔 Thinking") + QString(m_dots, QLatin1Char('.'))); }

private:
    int m_dots = 1;
};
} // namespace

MessageRow::MessageRow(const TranscriptRow& row, QWidget* parent)
    : QWidget(parent), m_kind(row.kind), m_key(row.key), m_floating(row.floating) {
    setObjectName(QStringLiteral("messageRow"));
    setProperty("rowKey", row.key);
    // Its parts lie from its top down; a row that grows at its end paints only what is new.
    GrowInPlace::keepContents(this);
    GrowInPlace::markRow(this);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(12, 6, 12, 6);
    m_column->setSpacing(3);
    switch (row.kind) {
    case TranscriptRow::Kind::Toggle: {
        m_toggle = new QPushButton(this);
        m_toggle->setObjectName(QStringLiteral("previousToggle"));
        m_toggle->setCursor(Qt::PointingHandCursor);
        m_toggle->setStyleSheet(
            QStringLiteral("QPushButton { border-radius: 15px; padding: 6px 14px; color: %1;"
                           " background: %2; font-family: \"%3\", \"%4\"; border: none; }")
                .arg(AppTheme::css(AppTheme::muted(dark())), AppTheme::css(AppTheme::muted(dark()), 0.1),
                     AppTheme::fontFamily(), AppTheme::iconFontFamily()));
        connect(m_toggle, &QPushButton::clicked, this, &MessageRow::toggleClicked);
        m_column->addWidget(m_toggle, 0, Qt::AlignHCenter);
        break;
    }
    case TranscriptRow::Kind::User: {
        const Message& m = *row.message;
        m_user = new UserMessageBubble(
            m.content, [] {}, m.attachmentLabels, this);
        m_sized = nullptr;
        m_share = 0.7;
        m_column->addWidget(m_user);
        break;
    }
    case TranscriptRow::Kind::Error:
        buildError(row);
        break;
    case TranscriptRow::Kind::Aside:
        buildAside(row);
        break;
    case TranscriptRow::Kind::Finished:
    case TranscriptRow::Kind::Streaming:
    case TranscriptRow::Kind::Waiting:
        buildAgent(row);
        break;
    case TranscriptRow::Kind::Empty:
        break;
    }
    applyRow(row);
}

void MessageRow::buildError(const TranscriptRow& row) {
    const bool isDark = dark();
    const QColor error = AppTheme::errorColor(isDark);
    auto* bubble = new QFrame(this);
    bubble->setObjectName(QStringLiteral("errorBubble"));
    bubble->setStyleSheet(
        QStringLiteral("QFrame#errorBubble { background: %1; border: 1px solid %2; border-radius: 14px; }")
            .arg(AppTheme::css(error, isDark ? 0.15 : 0.08), AppTheme::css(error, 0.5)));
    auto* column = new QVBoxLayout(bubble);
    column->setContentsMargins(12, 10, 12, 10);
    auto* line = new QHBoxLayout;
    line->addWidget(glyphLabel(glyph::error, error, 18, bubble), 0, Qt::AlignTop);
    auto* text = new TextLabel(row.message->content, bubble);
    text->setObjectName(QStringLiteral("errorText"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setStyleSheet(QStringLiteral("color: %1; background: transparent; border: none;")
                            .arg(AppTheme::css(AppTheme::errorText(isDark))));
    line->addWidget(text, 1);
    column->addLayout(line);
    if (row.message->content.startsWith(kNoProvider)) {
        auto* add =
            new QPushButton(QString(QChar(glyph::key)) + QStringLiteral("  Add an AI provider"), bubble);
        add->setObjectName(QStringLiteral("addProviderButton"));
        add->setCursor(Qt::PointingHandCursor);
        add->setStyleSheet(
            QStringLiteral("QPushButton { font-family: \"%1\", \"%2\"; color: %3; background: %4;"
                           " border: none; border-radius: 10px; padding: 6px 12px; }")
                .arg(AppTheme::fontFamily(), AppTheme::iconFontFamily(),
                     AppTheme::css(AppTheme::errorText(isDark)), AppTheme::css(error, 0.16)));
        connect(add, &QPushButton::clicked, this, [this] {
            if (SettingsOpener* opener = lookup<SettingsOpener>(this))
                opener->open(QStringLiteral("providers"));
        });
        column->addWidget(add, 0, Qt::AlignLeft);
    }
    m_sized = bubble;
    m_share = row.floating ? 1.0 : 0.9;
    auto* line2 = new QHBoxLayout;
    line2->addWidget(bubble);
    line2->addStretch(1);
    m_column->addLayout(line2);
}

void MessageRow::buildAside(const TranscriptRow& row) {
    m_asideContent = row.message->content;
    m_aside = row.source ? row.source->buildAside(*row.message, this) : nullptr;
    if (m_aside)
        m_column->addWidget(m_aside);
}

void MessageRow::applyLook(const std::optional<SpeakerLook>& look) {
    if (m_lookApplied && look == m_look)
        return;
    m_look = look;
    m_lookApplied = true;
    const bool isDark = dark();
    const QColor colour = look && look->colour.isValid() ? look->colour : AppTheme::primary(isDark);
    const char16_t glyph = look && look->glyph ? look->glyph : glyph::sparkle;
    m_tile->setText(QString(QChar(glyph)));
    // An avatar of the speaker's own is round; the assistant's tile keeps its corners.
    m_tile->setLook(colour, look ? 10 : 5);
    // A speaker's own colour marks the name; on a light surface a pale one is darkened to read.
    m_agentName->setInk(AppTheme::readableInk(colour, isDark));
    const QString time = look ? look->time : QString();
    m_time->setText(time);
    m_time->setVisible(!time.isEmpty());
    static_cast<ReplyCard*>(m_sized)->setTint(look ? look->box : QColor());
}

void MessageRow::buildAgent(const TranscriptRow& row) {
    const bool isDark = dark();
    // A reply in a tinted box has its speaker's line above the box, the box set in from the
    // avatar.
    const bool boxed = row.look && row.look->box.isValid();
    auto* card = new ReplyCard(!row.floating && !boxed, this);
    m_sized = card;
    // A streaming reply grows the card at its bottom: what is above its rounded bottom stays
    // drawn while the transcript follows the end.
    GrowInPlace::keepContentsAboveBottom(card, 16);
    auto* column = new QVBoxLayout(card);
    const int border = row.floating ? 0 : ReplyCard::kBorder;
    if (boxed)
        column->setContentsMargins(10, 6, 10, 6);
    else
        column->setContentsMargins(row.floating ? 0 : 14 + border, 10 + border,
                                   row.floating ? 0 : 14 + border, 10 + border);
    column->setSpacing(6);

    QWidget* headerParent = boxed ? static_cast<QWidget*>(this) : card;
    auto* header = new QHBoxLayout;
    header->setSpacing(7);
    m_tile = new SpeakerTile(headerParent);
    m_tile->setObjectName(QStringLiteral("agentAvatar"));
    QFont iconFace(AppTheme::iconFontFamily());
    iconFace.setPixelSize(14);
    m_tile->setFont(iconFace);
    m_tile->setFixedSize(20, 20);
    m_tile->setAlignment(Qt::AlignCenter);
    m_agentName = new SpeakerText(headerParent);
    m_agentName->setObjectName(QStringLiteral("agentName"));
    QFont bold = m_agentName->font();
    bold.setWeight(QFont::DemiBold);
    m_agentName->setFont(bold);
    m_time = new TextLabel(headerParent);
    m_time->setObjectName(QStringLiteral("agentTime"));
    tintText(m_time, AppTheme::muted(isDark));
    header->addWidget(m_tile);
    header->addWidget(m_agentName);
    header->addStretch(1);
    header->addWidget(m_time);
    (boxed ? m_column : column)->addLayout(header);
    applyLook(row.look);
    if (row.kind != TranscriptRow::Kind::Finished) {
        pulse(m_agentName, 700);
    }

    // Most finished replies reason nowhere: their rows (the most built in a long transcript)
    // get a reasoning block only once a reply they show has one.
    const ThinkingSplit split = extractThinking(row.message->content);
    std::optional<QString> reasoning = split.reasoning;
    if (row.kind != TranscriptRow::Kind::Finished || row.thinkingText)
        if (row.thinkingText && !row.thinkingText->isEmpty())
            reasoning = row.thinkingText;
    if (row.kind != TranscriptRow::Kind::Finished || reasoning) {
        m_thinking =
            new ThinkingBlock(reasoning.value_or(QString()), row.kind != TranscriptRow::Kind::Finished, card);
        m_thinking->setVisible(reasoning.has_value());
        column->addWidget(m_thinking);
    }

    if (row.kind != TranscriptRow::Kind::Finished) {
        m_status = new TextLabel(card);
        m_status->setObjectName(QStringLiteral("statusChip"));
        m_status->setStyleSheet(
            QStringLiteral("QLabel { color: %1; background: %2; border-radius: 10px; padding: 3px 10px; }")
                .arg(AppTheme::css(
                         AppTheme::chipInk(AppTheme::primary(isDark), 0.1, AppTheme::cardBg(isDark))),
                     AppTheme::css(AppTheme::primary(isDark), 0.1)));
        pulse(m_status, 900);
        column->addWidget(m_status, 0, Qt::AlignLeft);
    }
    if (row.kind == TranscriptRow::Kind::Waiting) {
        m_waiting = new AnimatedThinkingLabel(card);
        column->addWidget(m_waiting, 0, Qt::AlignLeft);
    } else {
        m_response = new LLMResponseWidget(QString(), std::nullopt, card);
        column->addWidget(m_response);
    }
    m_share = row.floating || boxed ? 1.0 : 0.9;
    m_indent = boxed ? m_tile->minimumWidth() + header->spacing() : 0;
    auto* cardRow = new QHBoxLayout;
    cardRow->setContentsMargins(m_indent, 0, 0, 0);
    cardRow->addWidget(card);
    cardRow->addStretch(1);
    m_column->addLayout(cardRow);

    // A reply that will have a pin keeps its room from its first token: at the reply's end the
    // pin only shows, where it would otherwise squeeze the card, lay the whole reply out twice
    // and move the transcript up by its height.
    if (row.pinShown) {
        addPin();
        if (row.kind != TranscriptRow::Kind::Finished) {
            QSizePolicy policy = m_pin->sizePolicy();
            policy.setRetainSizeWhenHidden(true);
            m_pin->setSizePolicy(policy);
            m_pin->hide();
        }
    }
}

void MessageRow::addPin() {
    auto* pinRow = new QHBoxLayout;
    pinRow->setContentsMargins(4, 0, 0, 0);
    m_pin = new IconButton(glyph::pin, QStringLiteral("Save as note"), this);
    m_pin->setObjectName(QStringLiteral("pinButton"));
    connect(m_pin, &QToolButton::clicked, this, [this] {
        if (m_pin->property("usable").toBool())
            Q_EMIT pinClicked(m_key);
    });
    pinRow->addWidget(m_pin);
    pinRow->addStretch(1);
    m_column->addLayout(pinRow);
}

bool MessageRow::canTurnInto(TranscriptRow::Kind kind) const {
    return kind == m_kind ||
           (m_kind == TranscriptRow::Kind::Waiting && kind == TranscriptRow::Kind::Streaming) ||
           (m_kind == TranscriptRow::Kind::Streaming && kind == TranscriptRow::Kind::Finished);
}

void MessageRow::turnInto(const TranscriptRow& row) {
    if (row.kind == TranscriptRow::Kind::Streaming && m_kind == TranscriptRow::Kind::Waiting) {
        // The reply's first text after its reasoning: the reasoning shown so far stays as it is
        // (built again, minutes of it would make the longest frame of the reply), and the reply
        // view takes the place of the waiting label.
        m_kind = row.kind;
        delete m_waiting;
        m_waiting = nullptr;
        m_response = new LLMResponseWidget(QString(), std::nullopt, m_sized);
        m_sized->layout()->addWidget(m_response);
        m_response->show();
    }
    if (row.kind != m_kind && m_kind == TranscriptRow::Kind::Streaming &&
        row.kind == TranscriptRow::Kind::Finished) {
        // The reply that streamed here is the finished reply: its views stay (building the row
        // anew would render the whole reply again); what only a streaming reply has goes.
        m_kind = row.kind;
        m_agentName->setGraphicsEffect(nullptr);
        qDeleteAll(m_agentName->findChildren<QVariantAnimation*>(Qt::FindDirectChildrenOnly));
        delete m_status;
        m_status = nullptr;
        if (row.pinShown && !m_pin)
            addPin();
        if (m_pin)
            m_pin->setVisible(row.pinShown);
    }
    applyRow(row);
}

void MessageRow::rekey(const QString& key) {
    m_key = key;
    setProperty("rowKey", key);
}

void MessageRow::applyRow(const TranscriptRow& row) {
    switch (m_kind) {
    case TranscriptRow::Kind::Toggle:
        m_toggle->setText(row.showPrevious
                              ? QString(QChar(glyph::fold)) + QStringLiteral("  Hide previous messages")
                              : QString(QChar(glyph::unfold)) +
                                    QStringLiteral("  Show %1 previous message%2")
                                        .arg(row.previousCount)
                                        .arg(row.previousCount == 1 ? QString() : QStringLiteral("s")));
        break;
    case TranscriptRow::Kind::User:
        m_user->setMessage(row.message->content, row.message->attachmentLabels);
        break;
    case TranscriptRow::Kind::Finished:
    case TranscriptRow::Kind::Streaming:
    case TranscriptRow::Kind::Waiting:
        updateAgent(row);
        break;
    case TranscriptRow::Kind::Aside:
        // The last row is looked at on every change of the conversation: an aside is built
        // again only when what it shows changed (an animation in it runs on).
        if (row.message->content != m_asideContent) {
            delete m_aside;
            buildAside(row);
        }
        break;
    default:
        break;
    }
}

void MessageRow::rebind(const TranscriptRow& row) {
    m_key = row.key;
    setProperty("rowKey", row.key);
    m_thinkScanned = 0;
    m_lastThinking.clear();
    if (m_thinking)
        static_cast<ThinkingBlock*>(m_thinking)->setExpanded(m_kind != TranscriptRow::Kind::Finished);
    applyRow(row);
    forgetMeasuredHeights();
}

void MessageRow::forgetMeasuredHeights() {
    // The parts the new message reuses kept what their layouts measured for the old one, and
    // learn of the change one level per turn of the event loop, if at all: the transcript
    // measures the row at once, and the row lays its parts out at its new height.
    // Every layout in the row is a child of a widget of it or of a layout of it.
    for (QLayout* layout : findChildren<QLayout*>())
        layout->invalidate();
    for (QWidget* part : findChildren<QWidget*>())
        part->updateGeometry();
}

void MessageRow::updateAgent(const TranscriptRow& row) {
    m_agentName->setText(row.agentName);
    applyLook(row.look);
    auto* thinking = static_cast<ThinkingBlock*>(m_thinking);
    std::optional<QString> reasoning;
    QString body;
    // A streaming reply without reasoning is handed on as it grows, without a copy of it.
    std::optional<QStringView> streamed;
    // A reply composed from typed records shows them as they came; only its text is read.
    const ReplyLayout* layout = nullptr;
    if (m_kind == TranscriptRow::Kind::Waiting) {
        if (row.thinkingText && !row.thinkingText->isEmpty())
            reasoning = row.thinkingText;
    } else {
        const QString& content = row.message->content;
        if (row.message->layout)
            layout = &*row.message->layout;
        const QStringView text = layout ? layout->textIn(content) : QStringView(content);
        if (m_kind == TranscriptRow::Kind::Streaming && !hasThinkTag(text)) {
            streamed = text.trimmed();
        } else {
            ThinkingSplit split = extractThinking(text.toString());
            body = split.body;
            reasoning = split.reasoning;
        }
        if (row.thinkingText && !row.thinkingText->isEmpty())
            reasoning = row.thinkingText;
    }
    if (reasoning && !thinking) {
        thinking = new ThinkingBlock(QString(), m_kind != TranscriptRow::Kind::Finished, m_sized);
        m_thinking = thinking;
        // Under the speaker's line when the card holds it, else first in the box.
        static_cast<QVBoxLayout*>(m_sized->layout())
            ->insertWidget(m_tile->parentWidget() == m_sized ? 1 : 0, thinking);
    }
    if (thinking) {
        thinking->setVisible(reasoning.has_value());
        if (reasoning)
            thinking->setText(*reasoning);
        thinking->setInput(m_kind != TranscriptRow::Kind::Finished);
    }
    if (m_status) {
        const QString status = row.statusText.value_or(QString());
        m_status->setText(status);
        m_status->setVisible(!status.isEmpty());
        if (m_waiting)
            m_waiting->setVisible(status.isEmpty());
    }
    if (m_response && layout) {
        m_response->setStreaming(m_kind == TranscriptRow::Kind::Streaming);
        m_response->showLayout(*layout, streamed ? *streamed : QStringView(body));
    } else if (m_response && streamed)
        m_response->growContent(*streamed);
    else if (m_response)
        m_response->setContent(body);
    // A finished reply's diagrams are taken from its whole text.
    m_body =
        layout && m_kind == TranscriptRow::Kind::Finished ? extractThinking(row.message->content).body : body;
    applyDiagramSplit();
    if (m_pin)
        updatePin(row);
}

bool MessageRow::hasThinkTag(QStringView content) {
    // A streaming reply only grows: the search for the tag goes on where it stopped.
    static const QString open = QStringLiteral("<think>");
    if (content.size() < m_thinkScanned)
        m_thinkScanned = 0;
    const qsizetype from = qMax(qsizetype(0), m_thinkScanned - (open.size() - 1));
    if (content.mid(from).contains(open))
        return true;
    m_thinkScanned = content.size();
    return false;
}

void MessageRow::updatePin(const TranscriptRow& row) {
    const bool isDark = dark();
    m_pin->setProperty("usable", row.pinUsable && !row.pinning);
    if (!row.pinUsable) {
        m_pin->setGlyph(glyph::pin);
        m_pin->setToolTip(QStringLiteral("Start local server to save notes"));
        m_pin->setColors(AppTheme::withAlpha(AppTheme::mutedMark(isDark), 0.35), QColor(), 14);
        return;
    }
    if (row.pinning) {
        m_pin->setText(QStringLiteral("…"));
        m_pin->setToolTip(QStringLiteral("Save as note"));
        return;
    }
    m_pin->setGlyph(glyph::pin);
    m_pin->setToolTip(row.pinned ? QStringLiteral("Note saved") : QStringLiteral("Save as note"));
    QColor muted = AppTheme::mutedMark(isDark);
    muted.setAlphaF(0.7);
    m_pin->setColors(row.pinned ? AppTheme::pinnedAccent(isDark) : muted, QColor(), 14);
}

void MessageRow::applyDiagramSplit() {
    if (m_kind != TranscriptRow::Kind::Finished || !m_floating || !m_response)
        return;
    const QSize windowSize = window()->size();
    MermaidBlocks blocks;
    if (ReplyDiagramSplit::applies(m_floating, windowSize))
        blocks = extractMermaidBlocks(m_body);
    const bool isDark = dark();
    if (blocks.sources.isEmpty()) {
        if (m_split) {
            delete m_split;
            m_split = nullptr;
        }
        m_response->show();
        return;
    }
    if (m_split && m_split->blocks() == blocks && m_split->isDark() == isDark) {
        // Another window height: the area follows in place, where it was scrolled to.
        m_split->setArea(ReplyDiagramSplit::areaHeight(windowSize.height()));
        return;
    }
    delete m_split;
    m_split = new ReplyDiagramSplit(std::move(blocks), windowSize, isDark, m_response->parentWidget());
    auto* column = static_cast<QVBoxLayout*>(m_response->parentWidget()->layout());
    column->insertWidget(column->indexOf(m_response), m_split);
    m_response->hide();
}

void MessageRow::setAvailableWidth(int width) {
    applyDiagramSplit();
    const int inner = width - 24;
    if (m_user)
        m_user->setMaxBubbleWidth(int(inner * 0.7));
    if (m_sized)
        m_sized->setFixedWidth(qMax(60, int((inner - m_indent) * m_share)));
    if (m_sized && m_response) {
        const QMargins frame = m_sized->contentsMargins();
        const QMargins pad = m_sized->layout()->contentsMargins();
        m_response->setLayoutWidth(m_sized->width() > 0 ? m_sized->maximumWidth() - frame.left() -
                                                              frame.right() - pad.left() - pad.right()
                                                        : m_sized->maximumWidth() - pad.left() - pad.right());
    }
}

void MessageRow::fillBackdrop() {
    const QColor backdrop = parentWidget() ? GrowInPlace::backdropColor(parentWidget()) : QColor();
    if (backdrop == m_backdrop)
        return;
    m_backdrop = backdrop;
    setAttribute(Qt::WA_OpaquePaintEvent, backdrop.isValid());
    update();
}

void MessageRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        fillBackdrop();
}

void MessageRow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    fillBackdrop();
}

void MessageRow::paintEvent(QPaintEvent* event) {
    if (!m_backdrop.isValid())
        return;
    QPainter painter(this);
    painter.fillRect(event->rect(), m_backdrop);
}

int MessageRow::heightFor(int width) const {
    if (m_column->hasHeightForWidth())
        return m_column->totalHeightForWidth(width);
    return m_column->totalSizeHint().height();
}

} // namespace ks::inline transcript

#include "moc_message_row.cpp"
