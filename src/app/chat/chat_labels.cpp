/*
 * Turns agent ids and context counts into display text: ids with a fixed name use it, and other
 * ids are spelled out from their hyphenated parts.
 */
#include "chat/chat_labels.h"

#include <QMap>
#include <QStringList>

namespace ks::inline chat {

QString agentIdAsWords(const QString& agentId) {
    QStringList words;
    for (const QString& part : agentId.split(QLatin1Char('-'))) {
        // A leading, trailing or doubled hyphen yields an empty part, which would otherwise add a
        // stray space.
        if (part.isEmpty())
            continue;
        // Only the first letter changes, so "my-fooBar" gives "My FooBar".
        words.append(part.left(1).toUpper() + part.mid(1));
    }
    return words.join(QLatin1Char(' '));
}

QString agentHeaderName(const std::optional<QString>& agentId) {
    const QString id = agentId.value_or(QString());
    // A missing id and an empty one both count as the default agent.
    if (id.isEmpty() || id == QLatin1String("chat-agent"))
        return QStringLiteral("Kestrova AI");
    static const QMap<QString, QString> known{
        {QStringLiteral("code-agent"), QStringLiteral("Kestrova Code Assistant")},
        {QStringLiteral("project-planner"), QStringLiteral("Project Planner")},
        {QStringLiteral("software-expert"), QStringLiteral("Software Expert")},
        {QStringLiteral("search-specialist"), QStringLiteral("Search Specialist")},
        {QStringLiteral("note-agent"), QStringLiteral("Note Agent")},
    };
    if (known.contains(id))
        return known.value(id);
    return agentIdAsWords(id);
}

QString contextFigure(qint64 n) {
    // Thousands are the largest unit: 999999 gives "1000.0k".
    if (n < 1000)
        return QString::number(n);
    return QString::number(double(n) / 1000.0, 'f', 1) + QLatin1Char('k');
}

} // namespace ks::inline chat
