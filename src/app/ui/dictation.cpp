/*
 * Turns a count of seconds into clock text; minutes never roll into hours, so 3725 gives "62:05".
 */
#include "ui/dictation.h"

namespace ks::inline ui {

QString Dictation::elapsedText(int seconds) {
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace ks::inline ui

#include "moc_dictation.cpp"
