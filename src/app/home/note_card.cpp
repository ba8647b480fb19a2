/*
 * Paints one note as a self-drawn board card and turns mouse and key input into signals for its
 * owner. The constructor normalizes the note and caches its preview and date, so painting only
 * lays out ready strings. A left press starts a timer, and what follows decides the outcome: the
 * timer fires as a long press, enough movement starts a drag, and a release inside the card is a
 * tap. Presses on the trash button are tracked apart from these. The flags are fixed at
 * construction, and select mode swaps the trash button and dragging for a check circle.
 */
#include "home/note_card.h"

#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "theme/fixed_colours.h"
#include "ui/icon_button.h"

#include <QApplication>
#include <QDrag>
#include <QLocale>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QToolTip>

namespace ks::inline home {

namespace {
constexpr char16_t kCheck = IconGlyph::check;
constexpr char16_t kStickyNote = IconGlyph::stickyNote2;

} // namespace

QString NoteCard::previewText(const NoteRecord& note) {
    QStringList lines;
    for (const NoteItem& item : note.items) {
        QString line;
        if (item.label)
            line = *item.label + QStringLiteral(": ");
        // The mask has a fixed length, so the card does not reveal how long the hidden value is.
        line += item.obscured ? QStringLiteral("••••••••") : item.value;
        lines << line;
    }
    QString text = lines.join(QLatin1Char('\n'));
    if (text.size() <= 120)
        return text;
    // The search runs backwards from index 120, so a space exactly there keeps 120 characters.
    // With the nearest space at 113 the text keeps 113, and with no space after index 0 it is cut
    // hard at 120. The ellipsis comes on top of that length.
    const int space = text.lastIndexOf(QLatin1Char(' '), 120);
    text = space >= 1 ? text.left(space) : text.left(120);
    return text.trimmed() + QStringLiteral("…");
}

QString NoteCard::dateText(const QDateTime& when) {
    // An invalid date gives an empty string, so the card's footer simply stays blank.
    if (!when.isValid())
        return {};
    // The locale is fixed, so month names stay English whatever the system language is.
    return QLocale(QLocale::English, QLocale::UnitedStates)
        .toString(when.toLocalTime(), QStringLiteral("MMM d, yyyy, HH:mm:ss"));
}

// The caller owns the returned object until it hands it on; startDrag passes it to QDrag, which
// takes ownership. The plain text lets targets that do not know the reference type still receive
// the title.
QMimeData* NoteCard::dragData(const NoteRecord& note) {
    auto* data = new QMimeData;
    Json ref = Json::object();
    ref["type"] = "NOTE";
    ref["id"] = json::toStd(note.noteId);
    ref["title"] = json::toStd(note.title);
    data->setData(kContextRefMimeType, QByteArray::fromStdString(ref.dump()));
    data->setText(note.title);
    return data;
}

NoteCard::NoteCard(const NoteRecord& note, Flags flags, QWidget* parent)
    : QWidget(parent), m_note(note.normalize()), m_flags(flags), m_longPress(new QTimer(this)) {
    // Everything is painted rather than built from child widgets: a board scrolls through
    // thousands of these, and a card made of labels with style sheets costs ten times more.
    setFixedHeight(kHeight);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // Without tracking, move events arrive only while a button is held, and the trash button could
    // not light up on hover.
    setMouseTracking(true);
    setAccessibleName(m_note.title);
    m_preview = previewText(m_note);
    m_date = dateText(m_note.createdAt);

    m_longPress->setSingleShot(true);
    m_longPress->setInterval(500);
    connect(m_longPress, &QTimer::timeout, this, [this] {
        // Remembered so that the release ending this press does not count as a tap as well.
        m_longPressFired = true;
        Q_EMIT longPressed();
    });
}

// Painting, hover, tooltip and clicks all use this one rectangle, so they cannot drift apart. The
// empty rectangle contains no point, which turns off every trash hit test in select mode. At the
// fixed height of 168 the button's top is at 133.
QRect NoteCard::trashRect() const {
    if (m_flags.selectMode)
        return {};
    // 15 px glyph with 4 px padding, 8 in from the right and bottom edges of the box.
    return QRect(width() - 2 - 8 - 23, height() - 4 - 8 - 23, 23, 23);
}

bool NoteCard::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (trashRect().contains(help->pos()))
            QToolTip::showText(help->globalPos(), QStringLiteral("Delete note"), this);
        else
            QToolTip::hideText();
        return true;
    }
    // No move event follows once the pointer has left the card, so the hover state has to be
    // dropped here.
    if (event->type() == QEvent::Leave && m_trashHover) {
        m_trashHover = false;
        QWidget::update();
    }
    return QWidget::event(event);
}

void NoteCard::paintEvent(QPaintEvent*) {
    const bool dark = AppliedTheme::instance().isDark();
    const KsColorScheme& scheme = AppliedTheme::instance().theme().scheme;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_dragging)
        p.setOpacity(0.4);
    // The margins leave room for the shadow. With the wider blur it spreads 2 px on each side and
    // sits 2 px lower, which uses up the 4 px at the bottom.
    const QRectF box = QRectF(rect()).adjusted(2, 1, -2, -4);
    const bool highlighted = m_flags.selected || m_flags.checked;
    // Checked wins over selected when a card is both.
    const QColor accent = m_flags.checked ? scheme.error : scheme.primary;
    // A soft shadow under the card, offset 2 down: a few widening translucent outlines.
    const QColor shadow = highlighted ? AppTheme::withAlpha(accent, 0.30) : shade(dark ? 77 : 26);
    const int blur = highlighted ? 4 : 3;
    // Drawn from the widest outline to the narrowest, so the overlaps grow denser towards the
    // card. Each takes an equal share of the alpha: 0.30 with a blur of 4 gives 0.06 per outline.
    for (int i = blur; i >= 1; --i) {
        QColor c = shadow;
        c.setAlphaF(shadow.alphaF() / (blur + 1));
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(box.translated(0, 2).adjusted(-i * 0.5, -i * 0.5, i * 0.5, i * 0.5), 14 + i * 0.5,
                          14 + i * 0.5);
    }
    p.setBrush(AppTheme::noteCardColor(m_note.noteId, dark));
    p.setPen(highlighted ? QPen(accent, 2) : Qt::NoPen);
    p.drawRoundedRect(box, 14, 14);

    // Title, preview and date, in the fixed note colours.
    const KsToolkitTheme& theme = AppliedTheme::instance().theme();
    QFont titleFont = theme.font(KsTextRole::TitleMedium);
    titleFont.setBold(true);
    const QRect content = box.toRect().adjusted(10, 11, -10, 0);
    p.setPen(AppTheme::noteText(dark));
    p.setFont(titleFont);
    const QFontMetrics titleMetrics(titleFont);
    // In select mode the title stops about 8 px short of the check circle, which begins 28 px in
    // from the right edge of the box.
    const int titleRight = m_flags.selectMode ? content.right() - 26 : content.right();
    p.drawText(QRect(content.left(), content.top(), titleRight - content.left(), titleMetrics.height()),
               Qt::AlignLeft | Qt::AlignVCenter,
               titleMetrics.elidedText(m_note.title, Qt::ElideRight, titleRight - content.left()));
    QFont previewFont = font();
    previewFont.setPixelSize(12);
    p.setFont(previewFont);
    // The same offsets as in trashRect, so the date row lines up with the trash button, both
    // starting at 133.
    const int footerTop = int(box.bottom()) - 8 - 23;
    // The preview gets what is left between title and footer. A very tall title font could make
    // that negative, hence the floor at zero.
    const QRect previewRect(content.left(), content.top() + titleMetrics.height() + 6, content.width(),
                            std::max(0, footerTop - 4 - (content.top() + titleMetrics.height() + 6)));
    p.save();
    // Wrapped text can be taller than its rectangle, and drawText would otherwise run on over the
    // date.
    p.setClipRect(previewRect);
    p.drawText(previewRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_preview);
    p.restore();
    QFont dateFont = font();
    dateFont.setPixelSize(11);
    p.setFont(dateFont);
    p.setPen(AppTheme::noteMutedText(dark));
    p.drawText(QRect(content.left(), footerTop, content.width(), 23), Qt::AlignLeft | Qt::AlignVCenter,
               m_date);
    if (!m_flags.selectMode) {
        const QRect trash = trashRect();
        if (m_trashHover) {
            p.setPen(Qt::NoPen);
            p.setBrush(AppTheme::withAlpha(scheme.error, 0.12));
            p.drawRoundedRect(trash, 6, 6);
        }
        QFont icon(AppTheme::iconFontFamily());
        icon.setPixelSize(15);
        p.setFont(icon);
        p.setPen(AppTheme::withAlpha(scheme.error, 0.75));
        p.drawText(trash, Qt::AlignCenter, QString(QChar(glyph::del)));
    }

    if (m_flags.selectMode) {
        const QRectF circle(box.right() - 8 - 20, box.top() + 8, 20, 20);
        if (m_flags.checked) {
            p.setPen(QPen(scheme.error, 1.5));
            p.setBrush(scheme.error);
        } else {
            p.setPen(QPen(AppTheme::checkCircleBorder(), 1.5));
            p.setBrush(glaze(217));
        }
        p.drawEllipse(circle);
        if (m_flags.checked) {
            QFont icon(AppTheme::iconFontFamily());
            icon.setPixelSize(13);
            p.setFont(icon);
            p.setPen(onAccent());
            p.drawText(circle, Qt::AlignCenter, QString(QChar(kCheck)));
        }
    }
}

void NoteCard::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        // The desktop's long press.
        Q_EMIT longPressed();
        return;
    }
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // A press here leaves m_pressed unset, so it can become neither a tap, a long press nor a
    // drag.
    if (trashRect().contains(event->position().toPoint())) {
        m_trashPressed = true;
        return;
    }
    m_pressed = true;
    m_longPressFired = false;
    m_pressAt = event->position().toPoint();
    m_longPress->start();
}

void NoteCard::mouseMoveEvent(QMouseEvent* event) {
    const bool overTrash = trashRect().contains(event->position().toPoint());
    if (overTrash != m_trashHover) {
        m_trashHover = overTrash;
        QWidget::update();
    }
    // Hover is handled above this check because it must also work with no button held. Select mode
    // never starts a drag.
    if (!m_pressed || m_flags.selectMode)
        return;
    if ((event->position().toPoint() - m_pressAt).manhattanLength() < QApplication::startDragDistance())
        return;
    // Both are settled before startDrag, which blocks until the drop: the timer must not fire
    // during the drag, and a later release must not be taken for a tap.
    m_longPress->stop();
    m_pressed = false;
    startDrag();
}

void NoteCard::mouseReleaseEvent(QMouseEvent* event) {
    // Deleting needs both press and release on the button, so sliding off it before letting go
    // cancels.
    if (m_trashPressed) {
        m_trashPressed = false;
        if (event->button() == Qt::LeftButton && trashRect().contains(event->position().toPoint()))
            Q_EMIT deleteRequested();
        return;
    }
    if (event->button() != Qt::LeftButton || !m_pressed)
        return QWidget::mouseReleaseEvent(event);
    m_pressed = false;
    m_longPress->stop();
    if (!m_longPressFired && rect().contains(event->position().toPoint()))
        Q_EMIT tapped();
}

void NoteCard::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        Q_EMIT tapped();
        return;
    }
    // In select mode the key falls through to the base class, in line with the absent trash
    // button.
    if (event->key() == Qt::Key_Delete && !m_flags.selectMode) {
        Q_EMIT deleteRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}

void NoteCard::startDrag() {
    const KsToolkitTheme& theme = AppliedTheme::instance().theme();
    const bool dark = theme.isDark();
    // The chip under the pointer: sticky-note icon and the title, cut at 40 characters.
    const QString shortTitle =
        m_note.title.size() > 40 ? m_note.title.left(40) + QStringLiteral("…") : m_note.title;
    QFont textFont = font();
    textFont.setPixelSize(12);
    QFont iconFont(AppTheme::iconFontFamily());
    iconFont.setPixelSize(14);
    const QFontMetrics fm(textFont);
    // Side padding of 12, the 14 px icon, a gap of 4, the text, then 12 again.
    const int w = 12 + 14 + 4 + fm.horizontalAdvance(shortTitle) + 12;
    const int h = std::max(14, fm.height()) + 12;
    const qreal dpr = devicePixelRatioF();
    // The pixmap is 4 px larger on each side to hold the shadow, and is sized in device pixels so
    // that it stays sharp on scaled screens.
    QPixmap chip(QSize(w + 8, h + 8) * dpr);
    chip.setDevicePixelRatio(dpr);
    chip.fill(Qt::transparent);
    {
        QPainter p(&chip);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(shade(50));
        p.drawRoundedRect(QRectF(4, 6, w, h), 20, 20);
        p.setBrush(QColor::fromRgb(AppTheme::palette(dark).surface));
        p.drawRoundedRect(QRectF(4, 4, w, h), 20, 20);
        p.setPen(theme.scheme.primary);
        p.setFont(iconFont);
        p.drawText(QRectF(16, 4, 14, h), Qt::AlignCenter, QString(QChar(kStickyNote)));
        p.setPen(AppTheme::onBg(dark));
        p.setFont(textFont);
        p.drawText(QRectF(16 + 14 + 4, 4, w, h), Qt::AlignVCenter | Qt::AlignLeft, shortTitle);
    }
    // exec runs its own event loop, in which this card can be deleted; the guarded pointer shows
    // whether members may still be touched afterwards.
    QPointer<NoteCard> self(this);
    auto* drag = new QDrag(this);
    drag->setMimeData(dragData(m_note));
    drag->setPixmap(chip);
    drag->setHotSpot(QPoint(16, h / 2));
    // Makes paintEvent draw the card faded for as long as the drag lasts.
    m_dragging = true;
    QWidget::update();
    drag->exec(Qt::CopyAction);
    // The board may have rebuilt its cards while the drag ran.
    if (!self)
        return;
    m_dragging = false;
    QWidget::update();
}

} // namespace ks::inline home

#include "moc_note_card.cpp"
