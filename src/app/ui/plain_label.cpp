/*
 * Builds the label in one pass over the trimmed code, then drops a blank left at the end.
 */
#include "ui/plain_label.h"

namespace ks::inline ui {

QString labelFromCode(const QString& code) {
    QString words;
    words.reserve(code.size());
    for (const QChar c : code.trimmed()) {
        const bool separator = c == QLatin1Char('_') || c == QLatin1Char('-') || c.isSpace();
        if (separator) {
            // A blank goes in only after a word, so "__a--b" gives "A b".
            if (!words.isEmpty() && !words.endsWith(QLatin1Char(' ')))
                words += QLatin1Char(' ');
        } else {
            words += c.toLower();
        }
    }
    if (words.endsWith(QLatin1Char(' ')))
        words.chop(1);
    if (!words.isEmpty())
        words[0] = words[0].toUpper();
    return words;
}

} // namespace ks::inline ui
