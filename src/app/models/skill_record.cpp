#include "models/skill_record.h"

#include <QRegularExpression>

namespace ks::inline models {

namespace {
// The body of a YAML double-quoted scalar. A quote, a backslash or a line break in a
// description must not end the scalar early or start a new key in the header.
QString yamlDoubleQuotedBody(const QString& text) {
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.unicode() == 0x85 || c.unicode() == 0x2028 ||
                c.unicode() == 0x2029)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out;
}
// A header value as YAML: plain when it can only be read back as the same text, else a
// double-quoted scalar. A name or category from the backend or an AI-written document may
// hold a colon, a quote or a line break that would otherwise change the header's keys, or be
// a word or number ("true", "no", "null", "1.5", "2024-01-02") that a YAML reader takes for a
// boolean, a null, a number or a date instead of text.
QString yamlScalar(const QString& text) {
    if (text.isEmpty())
        return text;
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_ .()+/-]*$"));
    static const QRegularExpression typed(QStringLiteral("^(null|true|false|yes|no|on|off)$"),
                                          QRegularExpression::CaseInsensitiveOption);
    if (plain.match(text).hasMatch() && !typed.match(text).hasMatch() && !text.endsWith(QLatin1Char(' ')))
        return text;
    return QLatin1Char('"') + yamlDoubleQuotedBody(text) + QLatin1Char('"');
}
} // namespace

SkillRecord SkillRecord::fromJson(const Json& json) {
    SkillRecord s;
    s.name = json::text(json, "name");
    s.category = json::text(json, "category", QStringLiteral("general"));
    s.description = json::text(json, "description");
    s.persisted = json::boolean(json, "persisted");
    s.instruction = json::optText(json, "instruction");
    s.files = json::textFormList(json, "files");
    s.builtin = json::boolean(json, "builtin");
    json::optText(json, "skillKey");
    json::optText(json, "projectId");
    return s;
}

QString SkillRecord::toSkillMd() const {
    const QString body = instruction.value_or(QString());
    int start = 0;
    while (start < body.size() && body.at(start).isSpace())
        ++start;
    if (QStringView(body).mid(start).startsWith(QLatin1String("---")))
        return body;

    QString doc = QStringLiteral("---\nname: ") + yamlScalar(name) + QStringLiteral("\ncategory: ") +
                  yamlScalar(category) + QLatin1Char('\n');
    if (!description.isEmpty())
        doc += QStringLiteral("description: \"") + yamlDoubleQuotedBody(description) + QStringLiteral("\"\n");
    doc += QStringLiteral("---\n");
    return doc + body;
}

} // namespace ks::inline models
