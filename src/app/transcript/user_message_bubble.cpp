#include "transcript/user_message_bubble.h"

#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "ui/flow_layout.h"
#include "ui/icon_button.h"
#include "ui/snack.h"
#include "ui/text_label.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QList>
#include <QVBoxLayout>
#include <utility>

namespace ks::inline transcript {

namespace {
// The text of the bubble. A word-wrapped label with selectable text answers each size question
// by laying its whole text out again, at several widths for its size hints, and twice for a
// height (it puts its earlier width back): in a transcript, where the bubble's width is fixed
// and its height is the text's height for that width, the hints ask for nothing the layout
// uses, and the height is kept per width for the text shown.
class BubbleText : public TextLabel {
public:
    using TextLabel::TextLabel;

    QSize minimumSizeHint() const override { return {0, fontMetrics().height()}; }
    QSize sizeHint() const override {
        const int w = width() > 0 ? width() : 200;
        return {w, heightForWidth(w)};
    }
    int heightForWidth(int width) const override {
        const QString shown = text();
        if (shown.constData() != m_for.constData() || shown.size() != m_for.size()) {
            m_for = shown;
            m_heights.clear();
        }
        for (const auto& [w, h] : m_heights)
            if (w == width)
                return h;
        const int h = QLabel::heightForWidth(width);
        if (m_heights.size() >= 4)
            m_heights.removeFirst();
        m_heights.append({width, h});
        return h;
    }

protected:
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            m_heights.clear();
        QLabel::changeEvent(event);
    }

private:
    mutable QString m_for;
    mutable QList<std::pair<int, int>> m_heights;
};
} // namespace

UserMessageBubble::UserMessageBubble(const QString& text, std::function<void()> onDelete,
                                     const QStringList& attachmentLabels, QWidget* parent)
    : QFrame(parent), m_text(text) {
    setObjectName(QStringLiteral("userMessageBubble"));
    const bool dark = AppliedTheme::instance().isDark();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);

    m_bubble = new QFrame(this);
    m_bubble->setObjectName(QStringLiteral("userBubble"));
    m_bubble->setStyleSheet(QStringLiteral("QFrame#userBubble { background: %1; border-radius: 12px; }")
                                .arg(AppTheme::userBubble(dark).name(QColor::HexArgb)));
    m_inner = new QVBoxLayout(m_bubble);
    m_inner->setContentsMargins(12, 8, 12, 8);
    m_label = new BubbleText(text, m_bubble);
    m_label->setObjectName(QStringLiteral("userText"));
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont f = AppliedTheme::instance().theme().font(KsTextRole::BodyLarge);
    f.setPointSizeF(pixelsToPoints(14.5));
    m_label->setFont(f);
    m_label->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::onBg(dark).name(QColor::HexArgb)));
    m_inner->addWidget(m_label);
    setTags(attachmentLabels);
    // Fixed widths inside a row: the layout's height for a width then matches what is shown.
    m_bubbleRow = new QHBoxLayout;
    m_bubbleRow->addStretch(1);
    m_bubbleRow->addWidget(m_bubble);
    column->addLayout(m_bubbleRow);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* copy = new IconButton(glyph::copy, QStringLiteral("Copy"), this);
    copy->setObjectName(QStringLiteral("copyMessage"));
    copy->setColors(AppTheme::mutedMark(dark), QColor(), 14);
    connect(copy, &QToolButton::clicked, this, [this] {
        QApplication::clipboard()->setText(m_text);
        Snack::show(this, QStringLiteral("Message copied"), 4000);
    });
    auto* del = new IconButton(glyph::del, QStringLiteral("Delete"), this);
    del->setObjectName(QStringLiteral("deleteMessage"));
    del->setColors(AppTheme::mutedMark(dark), QColor(), 14);
    connect(del, &QToolButton::clicked, this, [onDelete] {
        if (onDelete)
            onDelete();
    });
    actions->addWidget(copy);
    actions->addWidget(del);
    column->addLayout(actions);
}

void UserMessageBubble::setMessage(const QString& text, const QStringList& attachmentLabels) {
    if (text != m_text) {
        m_text = text;
        m_textWidth = -1;
        m_label->setText(text);
    } else {
        // The same text again: only a selection made in the earlier message goes.
        m_label->setSelection(0, 0);
    }
    setTags(attachmentLabels);
    if (m_maxWidth >= 0)
        setMaxBubbleWidth(m_maxWidth);
    // The transcript measures the row right away, before any layout request is handled: the
    // layouts between the text and the row still hold the height of the earlier message.
    m_bubble->updateGeometry();
    m_bubbleRow->invalidate();
    updateGeometry();
}

void UserMessageBubble::setTags(const QStringList& labels) {
    // Tags already built show the new labels; the ones left over go.
    while (m_tagLabels.size() > labels.size()) {
        QLabel* tag = m_tagLabels.takeLast();
        m_tags->removeWidget(tag);
        delete tag;
    }
    for (qsizetype i = 0; i < m_tagLabels.size(); ++i)
        m_tagLabels[i]->setText(labels[i]);
    if (m_tagLabels.size() == labels.size())
        return;
    if (!m_tags) {
        // The tags wrap inside the bubble; the bubble is made wide enough for their row.
        m_tags = new FlowLayout(6, 4);
        m_inner->addLayout(m_tags);
    }
    const bool dark = AppliedTheme::instance().isDark();
    const QString muted = AppTheme::muted(dark).name(QColor::HexArgb);
    const QString outline = AppTheme::mutedMark(dark).name(QColor::HexArgb);
    for (qsizetype i = m_tagLabels.size(); i < labels.size(); ++i) {
        auto* tag = new TextLabel(labels[i], m_bubble);
        tag->setObjectName(QStringLiteral("attachmentTag"));
        tag->setTextFormat(Qt::PlainText);
        tag->setStyleSheet(QStringLiteral("QLabel { font-size: 12pt; color: %1; border: 1px solid %2;"
                                          " border-radius: 6px; padding: 1px 6px; }")
                               .arg(muted, outline));
        // The style sheet sets the font: measure the tag with it.
        tag->ensurePolished();
        m_tags->addWidget(tag);
        // A bubble that is shown already shows a tag added to it.
        if (m_bubble->isVisible())
            tag->show();
        m_tagLabels.append(tag);
    }
}

void UserMessageBubble::setMaxBubbleWidth(int px) {
    m_maxWidth = px;
    if (m_textWidth < 0) {
        const QFontMetrics fm(m_label->font());
        m_textWidth = 0;
        for (const QString& line : m_text.split(QLatin1Char('\n')))
            m_textWidth = qMax(m_textWidth, fm.horizontalAdvance(line));
    }
    int natural = m_textWidth;
    if (m_tags)
        natural = qMax(natural, m_tags->oneLineWidth());
    m_bubble->setFixedWidth(qMax(48, qMin(px, natural + 24 + 4)));
}

} // namespace ks::inline transcript

#include "moc_user_message_bubble.cpp"
