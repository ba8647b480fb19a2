/*
 * Keeps input values in a list of pairs and fills them into templates. Setting a value overwrites
 * its entry in place or appends a new one, so the list order, which is also the order of filling,
 * never changes for an id already there.
 */
#include "ks_ui_kit/ks_ui_form_state.h"

#include <QRegularExpression>

namespace ks::inline ui_kit {

void KsUiFormState::set(const QString& id, const QString& value) {
    auto it =
        std::find_if(m_values.begin(), m_values.end(), [&](const auto& entry) { return entry.first == id; });
    if (it != m_values.end())
        it->second = value;
    else
        m_values.emplace_back(id, value);
    // Emitted even when the value is the same as before, so a directly connected slot that calls
    // `set` again needs its own stop condition.
    Q_EMIT changed();
}

std::optional<QString> KsUiFormState::value(const QString& id) const {
    for (const auto& [key, value] : m_values) {
        if (key == id)
            return value;
    }
    return std::nullopt;
}

QStringList KsUiFormState::ids() const {
    QStringList out;
    for (const auto& entry : m_values)
        out << entry.first;
    return out;
}

QString KsUiFormState::interpolate(const QString& templateText) const {
    QString result = templateText;
    for (const auto& [id, value] : m_values) {
        // Escaping makes an id such as "a.b" match only itself and not "axb".
        const QRegularExpression placeholder(QStringLiteral("\\{\\s*") + QRegularExpression::escape(id) +
                                             QStringLiteral("\\s*\\}"));
        // Replaced literally: a value holding "\1" or "$" stays as typed.
        QString filled;
        qsizetype from = 0;
        auto matches = placeholder.globalMatch(result);
        while (matches.hasNext()) {
            const auto match = matches.next();
            filled += result.mid(from, match.capturedStart() - from);
            filled += value;
            from = match.capturedEnd();
        }
        filled += result.mid(from);
        // The next id searches this new text: with a = "{b}" and b = "2", "{a}" ends as "2" if a
        // was set first, but as "{b}" if b was.
        result = filled;
    }
    return result;
}

} // namespace ks::inline ui_kit

#include "moc_ks_ui_form_state.cpp"
