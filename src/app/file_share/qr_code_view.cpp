#include "file_share/qr_code_view.h"

#include <QPainter>

namespace ks::inline file_share {

namespace {
// Modules of white around the code, as readers expect.
constexpr int kQuietModules = 2;
} // namespace

QrCodeView::QrCodeView(int side, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("qrCode"));
    setFixedSize(side, side);
}

void QrCodeView::setText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    m_code = QrCode::encode(text.toUtf8());
    setAccessibleName(text);
    update();
}

void QrCodeView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // colour: a code is black on white for every scanner, in either theme.
    p.fillRect(rect(), Qt::white);
    if (m_code.isEmpty())
        return;
    // In device pixels: every module gets the same whole number of them.
    const qreal dpr = devicePixelRatioF();
    const int side = int(std::min(width(), height()) * dpr);
    const int modules = m_code.size() + 2 * kQuietModules;
    const int unit = std::max(1, side / modules);
    const int origin = (side - unit * m_code.size()) / 2;
    p.save();
    p.scale(1 / dpr, 1 / dpr);
    for (int y = 0; y < m_code.size(); ++y)
        for (int x = 0; x < m_code.size(); ++x)
            if (m_code.isDark(x, y))
                p.fillRect(origin + x * unit, origin + y * unit, unit, unit, Qt::black); // colour: as above
    p.restore();
}

} // namespace ks::inline file_share

#include "moc_qr_code_view.cpp"
