/*
 * Encodes text as a QR matrix with libqrencode: version 0 lets the library choose the size, and
 * the lowest bit of each module byte means dark.
 */
#include "file_share/qr_code.h"

#include <qrencode.h>

namespace ks::inline file_share {

QrCode QrCode::encode(const QByteArray& text) {
    QrCode out;
    QRcode* code = QRcode_encodeString8bit(text.constData(), 0, QR_ECLEVEL_M);
    if (!code)
        return out;
    out.m_size = code->width;
    out.m_modules.resize(code->width * code->width);
    for (int i = 0; i < code->width * code->width; ++i)
        out.m_modules[i] = code->data[i] & 1;
    QRcode_free(code);
    return out;
}

} // namespace ks::inline file_share
