#pragma once

#include <QColor>
#include <QList>
#include <QString>

namespace ks::inline chat {

// The composer's three ways of working, in the order they are offered.
struct ComposerMode {
    QString value;
    QString label;
    QString description;
    char16_t icon;

    static const QList<ComposerMode>& all();
    // Orange for plan, teal for learn, blue-grey for chat.
    static QColor color(const QString& value);
};

} // namespace ks::inline chat
