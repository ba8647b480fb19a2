#include "integrations/sheet_frame.h"

#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "ui/overlay_sheet.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace ks::inline integrations {

SheetFrame::SheetFrame(QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 8, 0, 0);
    outer->setSpacing(0);
    m_handle = new QWidget(this);
    m_handle->setObjectName(QStringLiteral("sheetHandle"));
    m_handle->setFixedSize(44, 14);
    m_handle->setCursor(Qt::SizeVerCursor);
    m_handle->setStyleSheet(QStringLiteral("QWidget#sheetHandle{border-top:4px solid %1;border-radius:2px;}")
                                .arg(AppTheme::css(AppTheme::muted(AppliedTheme::instance().isDark()), 0.4)));
    m_handle->installEventFilter(this);
    outer->addWidget(m_handle, 0, Qt::AlignHCenter);
    m_column = new QVBoxLayout();
    m_column->setContentsMargins(20, 4, 20, 16);
    m_column->setSpacing(10);
    outer->addLayout(m_column, 1);
}

OverlaySheet* SheetFrame::present(QWidget* anchor, qreal initial, qreal minFraction, qreal maxFraction) {
    QWidget* window = anchor->window();
    m_sheet = new OverlaySheet(window, this, QSize(760, 100000));
    m_sheet->setBottomSheet(initial, minFraction, maxFraction);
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
    path.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, 16), 16, 16);
    p.fillPath(path, QColor::fromRgb(AppTheme::palette(dark).panel));
}

bool SheetFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_handle && m_sheet) {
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
            m_dragStartY = -1;
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace ks::inline integrations
