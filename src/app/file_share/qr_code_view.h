#pragma once

#include "file_share/qr_code.h"

#include <QWidget>

namespace ks::inline file_share {

// Draws a QR code black on white, its modules on whole device pixels so that a camera reads
// clean edges, with a quiet zone of white around it.
class QrCodeView : public QWidget {
    Q_OBJECT
public:
    explicit QrCodeView(int side, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QrCode m_code;
};

} // namespace ks::inline file_share
