/*
 * Splits a note's text at its first colon and sorts the label by keyword. canonicalType takes the
 * whole text and does the split itself, while badgeFor expects a label that was already split off;
 * both ignore case and fall back to the note category.
 */
#include "timeline/note_insight.h"

#include "theme/app_theme.h"
#include "theme/named_hue.h"

namespace ks::inline timeline {

NoteInsight NoteInsight::of(const QString& text) {
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    // With no colon (-1) or nothing before it (0) there is no label, and the text stays whole and
    // untrimmed as the body.
    if (colon < 1)
        return {QString(), text};
    QString label = text.left(colon);
    label.remove(QStringLiteral("📝"));
    // Later colons stay in the body: "Risk: cache: stale" gives "Risk" and "cache: stale".
    return {label.trimmed(), text.mid(colon + 1).trimmed()};
}

QString NoteInsight::canonicalType(const QString& text) {
    const QString label = of(text).label.toUpper();
    // The first match wins, so "Risk insight" counts as RISK.
    if (label.contains(QLatin1String("RISK")))
        return QStringLiteral("RISK");
    if (label.contains(QLatin1String("QUESTION")) || label == QLatin1String("Q"))
        return QStringLiteral("QUESTION");
    if (label.contains(QLatin1String("INSIGHT")))
        return QStringLiteral("INSIGHT");
    if (label.contains(QLatin1String("ASSUMPTION")))
        return QStringLiteral("ASSUMPTION");
    return QStringLiteral("NOTE");
}

NoteInsight::Badge NoteInsight::badgeFor(const QString& label) {
    using H = Hue;
    const QString upper = label.toUpper();
    if (upper.contains(QLatin1String("RISK")))
        return {hueColor(H::red), QStringLiteral("⚠️ RISK")};
    if (upper.contains(QLatin1String("QUESTION")))
        return {hueColor(H::blue), QStringLiteral("❓ QUESTION")};
    if (upper.contains(QLatin1String("INSIGHT")))
        return {hueColor(H::teal), QStringLiteral("💡 INSIGHT")};
    if (upper.contains(QLatin1String("ASSUMPTION")))
        return {hueColor(H::orange), QStringLiteral("🔲 ASSUMPTION")};
    return {hueColor(H::purple), QStringLiteral("📝 NOTE")};
}

} // namespace ks::inline timeline
