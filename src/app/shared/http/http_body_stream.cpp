#include "shared/http/http_body_stream.h"

namespace ks::inline shared {

HttpBodyStream::HttpBodyStream(qint64 expectedLength, QObject* parent)
    : QObject(parent), m_expected(expectedLength) {}

QByteArray HttpBodyStream::readAll() {
    QByteArray out = std::exchange(m_pending, {});
    if (m_full && m_drained) {
        m_full = false;
        m_drained();
    }
    return out;
}

void HttpBodyStream::append(const QByteArray& bytes) {
    if (bytes.isEmpty() || m_complete || m_failed)
        return;
    m_received += bytes.size();
    m_pending.append(bytes);
    Q_EMIT readyRead();
}

void HttpBodyStream::complete() {
    if (m_complete || m_failed)
        return;
    m_complete = true;
    Q_EMIT finished();
}

void HttpBodyStream::fail(const QString& error) {
    if (m_complete || m_failed)
        return;
    m_failed = true;
    m_error = error;
    m_pending.clear();
    Q_EMIT failed(error);
}

} // namespace ks::inline shared

#include "moc_http_body_stream.cpp"
