/*
 * Holds the fixed table of composer modes and picks the accent colour for a mode's value; the
 * table's order is the order of the menu's rows.
 */
#include "chat/composer_modes.h"

#include "theme/app_theme.h"
#include "ui/icon_button.h"

namespace ks::inline chat {

const QList<ComposerMode>& ComposerMode::all() {
    // Built at the first call and shared from then on, so the returned reference stays valid.
    static const QList<ComposerMode> list{
        {QStringLiteral("chat"), QStringLiteral("Chat"),
         QStringLiteral("Normal assistant — can act and edit."), glyph::chat},
        {QStringLiteral("plan"), QStringLiteral("Plan"),
         QStringLiteral("Propose a plan first; act after you approve."), glyph::clipboard},
        {QStringLiteral("learn"), QStringLiteral("Learn"),
         QStringLiteral("Read-only — short answers with a diagram."), glyph::school},
    };
    return list;
}

QColor ComposerMode::color(const QString& value) {
    if (value == QLatin1String("plan"))
        return AppTheme::planAccent();
    if (value == QLatin1String("learn"))
        return AppTheme::learnAccent();
    // Chat ends here, and so does a value that is in no entry.
    return AppTheme::chatModeAccent();
}

} // namespace ks::inline chat
