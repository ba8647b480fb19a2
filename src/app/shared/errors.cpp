/*
 * Turns exceptions into text. errorText asks the application's own errors for toString and takes
 * what() as UTF-8 from others; KsError::what leads back to the same toString, so both give one
 * wording.
 */
#include "shared/errors.h"

namespace ks::inline shared {

const char* KsError::what() const noexcept {
    // Kept in a member because the returned pointer must outlive this call; the next what() on the
    // same object replaces the text.
    m_what = toString().toStdString();
    return m_what.c_str();
}

QString ApiException::toString() const {
    return QStringLiteral("ApiException: ") + message + QStringLiteral(" (Status: ") +
           QString::number(statusCode) + QLatin1Char(')');
}

QString TimeoutException::toString() const {
    // Durations read like "0:00:10.000000", the form the error screens were written against.
    const int totalMs = msecs;
    const int h = totalMs / 3600000;
    const int m = (totalMs / 60000) % 60;
    const int s = (totalMs / 1000) % 60;
    // The remainder in microseconds, to fill six digits: 61500 ms splits into 0, 1, 1 and 500000,
    // giving "0:01:01.500000".
    const int us = (totalMs % 1000) * 1000;
    const QString duration = QStringLiteral("%1:%2:%3.%4")
                                 .arg(h)
                                 .arg(m, 2, 10, QLatin1Char('0'))
                                 .arg(s, 2, 10, QLatin1Char('0'))
                                 .arg(us, 6, 10, QLatin1Char('0'));
    QString text = QStringLiteral("TimeoutException after ") + duration;
    if (!message.isEmpty())
        text += QStringLiteral(": ") + message;
    return text;
}

QString errorText(const std::exception& e) {
    if (auto* ks = dynamic_cast<const KsError*>(&e))
        return ks->toString();
    return QString::fromUtf8(e.what());
}

} // namespace ks::inline shared
