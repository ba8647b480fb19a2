/*
 * Turns a plan's status string into what the plan screens show for it: emojis, chip texts, labels
 * and the choices an editor offers, with small helpers for a colour, log counts and fonts. The
 * results depend on the arguments alone, and no changing state is kept. A status that the tables
 * do not list still gets a visible chip text and label, built from the status itself.
 */
#include "plans/plan_look.h"

#include "theme/fixed_colours.h"

#include <QFont>

namespace ks::inline plans::PlanLook {

QColor proposalColor() {
    // One purple for proposals in every theme, as the other named hues of the workspace.
    return swatch(Swatch::purple700);
}

QString chipEmoji(const QString& status) {
    struct Row {
        const char* status;
        const char* emoji;
    };
    static const Row rows[] = {{"draft", "📝"},          {"active", "▶️"},          {"completed", "✅"},
                               {"archived", "🗄️"}, {"ai-proposed", "✨"},          {"ceo_approved", "👍"},
                               {"ceo_rejected", "❌"},   {"parked", "🅿️"},         {"superseded", "🔄"},
                               {"executing", "⚙️"}, {"execution_failed", "⚠️"}};
    // The match is exact and case-sensitive, so "Draft" finds no row. The empty string that
    // follows is what chipLabel takes as the sign of an unknown status.
    for (const Row& row : rows) {
        if (status == QLatin1String(row.status))
            return QString::fromUtf8(row.emoji);
    }
    return QString();
}

QString chipLabel(const QString& status) {
    const QString emoji = chipEmoji(status);
    // For example, "draft" gives its emoji, a space and "draft", while "on_hold" gives "#on_hold".
    return emoji.isEmpty() ? QStringLiteral("#") + status : emoji + QLatin1Char(' ') + status;
}

QString deadEmoji(const QString& status) {
    if (status == QLatin1String("superseded"))
        return QStringLiteral("🔄");
    if (status == QLatin1String("parked"))
        return QStringLiteral("🅿️");
    if (status == QLatin1String("archived"))
        return QStringLiteral("🗄️");
    if (status == QLatin1String("ceo_rejected"))
        return QStringLiteral("❌");
    // Any status not tested above, "completed" included, falls back to the box.
    return QStringLiteral("📦");
}

const QStringList& editableStatuses() {
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid.
    static const QStringList statuses{QStringLiteral("draft"), QStringLiteral("active"),
                                      QStringLiteral("completed"), QStringLiteral("archived")};
    return statuses;
}

QString statusLabel(const QString& status) {
    if (status == QLatin1String("draft"))
        return QStringLiteral("📝 Draft");
    if (status == QLatin1String("active"))
        return QStringLiteral("▶️  Active");
    if (status == QLatin1String("completed"))
        return QStringLiteral("✅ Completed");
    if (status == QLatin1String("archived"))
        return QStringLiteral("🗄️  Archived");
    // "ai-proposed", for one, comes back unchanged.
    return status;
}

bool canRedo(const QString& status) {
    return status == QLatin1String(kProposed) || status == QLatin1String("draft") ||
           status == QLatin1String("execution_failed") || status == QLatin1String("ceo_rejected");
}

QString logCountText(int count) {
    return QString::number(count) + QStringLiteral(" log") + (count == 1 ? QString() : QStringLiteral("s"));
}

QFont sized(const QFont& base, double points, int weight) {
    // The copy gets exactly the size in points, whatever size the base has; a negative weight
    // keeps the base's weight.
    QFont font = base;
    font.setPointSizeF(points);
    if (weight >= 0)
        font.setWeight(QFont::Weight(weight));
    return font;
}

} // namespace ks::inline plans::PlanLook
