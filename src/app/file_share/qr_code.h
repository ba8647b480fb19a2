#pragma once

#include <QByteArray>
#include <QVector>

namespace ks::inline file_share {

// A QR code as a square of modules, made with libqrencode (error correction level M, so a
// code on a glossy screen still reads).
class QrCode {
public:
    // Empty when the text does not fit into a QR code.
    static QrCode encode(const QByteArray& text);

    bool isEmpty() const { return m_size == 0; }
    // Modules per side, without the quiet zone.
    int size() const { return m_size; }
    bool isDark(int x, int y) const { return m_modules[y * m_size + x]; }

private:
    int m_size = 0;
    QVector<bool> m_modules;
};

} // namespace ks::inline file_share
