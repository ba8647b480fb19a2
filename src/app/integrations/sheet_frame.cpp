/*
 * Provides the body of a bottom sheet: a drag handle above a column that callers fill from top to
 * bottom, then show with present(). From then on the frame keeps a guarded pointer to its overlay,
 * which both dragging and closing go through. Without an overlay the handle does nothing and
 * closing acts on the frame itself. Either way of closing sets the closing flag before announcing
 * it.
 */
#include "integrations/sheet_frame.h"

#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "ui/icon_button.h"
#include "ui/overlay_sheet.h"
#include "ui/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>
#include <algorithm>

namespace ks::inline integrations {

namespace {
constexpr char16_t kClose = IconGlyph::close;
}

// Plain text format keeps markup in the value from being interpreted, so it is shown literally.
QLabel* plainLabel(const QString& value, const QColor& colour, int px, int weight, QWidget* parent) {
    auto* label = new TextLabel(value, parent);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color:%1;font-size:%2px;font-weight:%3;")
                             .arg(AppTheme::css(colour))
                             .arg(px)
                             .arg(weight));
    return label;
}

SheetFrame::SheetFrame(QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 8, 0, 0);
    outer->setSpacing(0);
    m_handle = new QWidget(this);
    m_handle->setObjectName(QStringLiteral("sheetHandle"));
    m_handle->setFixedSize(44, 14);
    m_handle->setCursor(Qt::SizeVerCursor);
    // Only the 4 px top border is drawn; the rest of the 14 px height is invisible room to grab.
    m_handle->setStyleSheet(QStringLiteral("QWidget#sheetHandle{border-top:4px solid %1;border-radius:2px;}")
                                .arg(AppTheme::css(AppTheme::muted(AppliedTheme::instance().isDark()), 0.4)));
    // The handle is a bare widget with no handlers of its own, so its mouse events are caught in
    // eventFilter().
    m_handle->installEventFilter(this);
    outer->addWidget(m_handle, 0, Qt::AlignHCenter);
    m_column = new QVBoxLayout();
    m_column->setContentsMargins(20, 4, 20, 16);
    m_column->setSpacing(10);
    outer->addLayout(m_column, 1);
}

// The header lands at the column's current end, so call this before adding the content below it.
// The returned column is empty and sits between icon and close button, taking the spare width.
QVBoxLayout* SheetFrame::addHeader(QWidget* icon, const QString& closeName) {
    const bool dark = AppliedTheme::instance().isDark();
    auto* header = new QHBoxLayout();
    header->setSpacing(12);
    header->addWidget(icon, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(0);
    header->addLayout(titles, 1);
    auto* close = new IconButton(kClose, QStringLiteral("Close"), this);
    close->setObjectName(closeName);
    close->setColors(AppTheme::iconMuted(dark));
    connect(close, &QToolButton::clicked, this, &SheetFrame::closeSheet);
    header->addWidget(close, 0, Qt::AlignTop);
    m_column->addLayout(header);
    return titles;
}

QVBoxLayout* SheetFrame::addScrollingBody() {
    auto* scroll = new QScrollArea(this);
    // The body follows the viewport's width, so fields reflow instead of needing the horizontal
    // bar, which is switched off.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    // Viewport and body stay unfilled so that the panel colour painted by the frame shows through.
    scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget(scroll);
    body->setAutoFillBackground(false);
    auto* fields = new QVBoxLayout(body);
    fields->setContentsMargins(0, 4, 4, 4);
    fields->setSpacing(6);
    scroll->setWidget(body);
    m_column->addWidget(scroll, 1);
    return fields;
}

// The anchor only serves to find its top-level window, but it is dereferenced at once and must not
// be null.
OverlaySheet* SheetFrame::present(QWidget* anchor, qreal initial, qreal minFraction, qreal maxFraction) {
    QWidget* window = anchor->window();
    m_sheet = new OverlaySheet(window, this, QSize(760, 100000));
    m_sheet->setBottomSheet(initial, minFraction, maxFraction);
    // Runs however the overlay came to be dismissed. The flag is set before the signal, so a slot
    // that calls closeSheet() returns at once instead of closing again.
    connect(m_sheet, &OverlaySheet::dismissed, this, [this] {
        m_closing = true;
        Q_EMIT sheetClosed();
    });
    m_sheet->setFocus();
    return m_sheet;
}

OverlaySheet* SheetFrame::sheet() const {
    return m_sheet;
}

void SheetFrame::closeSheet() {
    if (m_closing)
        return;
    // The flag is left alone here: the dismissed handler sets it and emits sheetClosed, so the
    // signal is not sent from this branch.
    if (m_sheet) {
        m_sheet->dismiss();
        return;
    }
    m_closing = true;
    Q_EMIT sheetClosed();
    close();
}

void SheetFrame::paintEvent(QPaintEvent*) {
    const bool dark = AppliedTheme::instance().isDark();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The shape reaches 16 px below the widget, where its lower rounded corners are clipped away;
    // only the top corners look round.
    path.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, 16), 16, 16);
    p.fillPath(path, QColor::fromRgb(AppTheme::palette(dark).panel));
}

// Each move is measured from the press, not from the previous move, so rounding doesn't add up.
// With an overlay 800 px high and a start at 0.5, dragging up 80 px gives 0.5 + 80/800 = 0.6.
// Global positions are used because the handle itself moves as the sheet resizes.
bool SheetFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_handle && m_sheet) {
        // Keeps the division below from dividing by zero while the overlay has no height.
        const int hostHeight = std::max(1, m_sheet->height());
        if (event->type() == QEvent::MouseButtonPress) {
            m_dragStartY = int(static_cast<QMouseEvent*>(event)->globalPosition().y());
            m_dragStartFraction = m_sheet->heightFraction();
            return true;
        }
        if (event->type() == QEvent::MouseMove && m_dragStartY >= 0) {
            const int y = int(static_cast<QMouseEvent*>(event)->globalPosition().y());
            m_sheet->setHeightFraction(m_dragStartFraction + qreal(m_dragStartY - y) / hostHeight);
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            // A negative start means no drag is running, so later moves are ignored until the next
            // press.
            m_dragStartY = -1;
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace ks::inline integrations

#include "moc_sheet_frame.cpp"
