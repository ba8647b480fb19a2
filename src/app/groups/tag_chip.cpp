/*
 * Draws one tag as a coloured chip and turns clicks into two actions. The cross runs the callback
 * given to the constructor and leaves the chip itself in place, so removing it is up to the
 * callback's side. A click on the rest opens the tag explorer. Colours are worked out once, from
 * the tag and the theme applied at construction.
 */
#include "groups/tag_chip.h"

#include "groups/tag_color.h"
#include "groups/tag_explorer_overlay.h"
#include "groups_state/tags_cubit.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "ui/icon_button.h"
#include "ui/provider_set.h"
#include "ui/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

namespace ks::inline project {

TagChip::TagChip(QString tag, std::function<void()> onDelete, TagsCubit* tags, QWidget* parent)
    : QFrame(parent), m_tag(std::move(tag)), m_onDelete(std::move(onDelete)), m_tags(tags) {
    const QColor colour = tagColor(m_tag);
    // The 0.12 is the opacity of the chip's background in the style below; both must change
    // together for the text to stay readable.
    const QColor ink =
        AppTheme::chipInk(colour, 0.12, AppTheme::hardestSurface(AppliedTheme::instance().isDark()));
    setObjectName(QStringLiteral("tagChip"));
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("#tagChip { background: %1; border: 1px solid %2; border-radius: 8px; }")
                      .arg(AppTheme::css(colour, 0.12), AppTheme::css(colour, 0.35)));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 2, 4, 2);
    row->setSpacing(2);
    m_label = new TextLabel(m_tag, this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px; background: transparent;").arg(AppTheme::css(ink)));
    row->addWidget(m_label);
    m_delete = new IconButton(glyph::close, QString(), this);
    m_delete->setColors(colour, QColor(), 14);
    connect(m_delete, &QToolButton::clicked, this, [this] {
        // The callback may be empty, and calling an empty std::function throws.
        if (m_onDelete)
            m_onDelete();
    });
    row->addWidget(m_delete);
}

void TagChip::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the chip, after dragging off it, does not open anything.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        // Resolved at the click: the pointer is null if no holder was given or if it has been
        // destroyed since, and then the chip's surroundings are searched.
        TagsCubit* holder = m_tags ? m_tags.data() : lookup<TagsCubit>(this);
        TagExplorerOverlay::open(this, m_tag, holder);
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

} // namespace ks::inline project

#include "moc_tag_chip.cpp"
