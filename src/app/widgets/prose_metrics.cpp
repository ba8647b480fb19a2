/*
 * Measures prose by laying out sample words in a scratch QTextDocument and reading the sizes back.
 * Results stay in a function-local hash keyed by font, line height type and spacing, so a repeated
 * combination skips the layout.
 */
#include "widgets/prose_metrics.h"

#include <QFont>
#include <QHash>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace ks::inline widgets {

const ProseMetrics& ProseMetrics::of(const QFont& font, const QTextBlockFormat& format) {
    static QHash<QString, ProseMetrics> measured;
    const int type = format.lineHeightType();
    const qreal spacing = format.lineHeight();
    const QString key =
        font.key() + QLatin1Char('/') + QString::number(type) + QLatin1Char('/') + QString::number(spacing);
    auto it = measured.find(key);
    if (it != measured.end())
        return *it;
    QTextDocument doc;
    doc.setDocumentMargin(0);
    doc.setDefaultFont(font);
    QTextBlockFormat line;
    line.setLineHeight(spacing, type);
    QTextCursor cursor(&doc);
    cursor.setBlockFormat(line);
    const QString words = QStringLiteral("The build keeps each frame small, so the view reads only the "
                                         "new text (and a few words more) when a reply grows.");
    cursor.insertText(words);
    // Wide enough that the sample does not wrap, so the document's height is that of one line and
    // its ideal width that of the whole text.
    doc.setTextWidth(100'000);
    const qreal one = doc.size().height();
    const qreal advance = doc.idealWidth() / qreal(words.size());
    // Two more lines of the same block tell the height of each line after the first.
    cursor.insertText(QString(QChar::LineSeparator) + words + QChar::LineSeparator + words);
    // Three lines less the first leave two: with 20 for one line and 56 for three, each further
    // line is 18.
    const qreal next = (doc.size().height() - one) / 2;
    return *measured.insert(key, ProseMetrics{one, next, advance});
}

} // namespace ks::inline widgets
