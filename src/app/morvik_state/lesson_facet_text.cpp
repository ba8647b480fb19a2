/*
 * Picks one audience level's text out of a lesson document, lays out run-together Markdown for
 * some facets and collects glossary terms with their explanations. A field is looked up in the
 * parsed YAML first and, when that yields nothing usable, by scanning the document's lines. The
 * glossary reader goes through the same lookup and then matches the text row by row. Patterns are
 * written in ECMAScript syntax and pass through one translator before Qt compiles them, so white
 * space means the same in the regexes and in the character tests. Nothing is cached between calls.
 */
#include "morvik_state/lesson_facet_text.h"

#include "models/reply_blocks.h"
#include "morvik_state/morvik_json.h"
#include "morvik_state/morvik_topic.h"

#include <QStringList>
#include <algorithm>

namespace ks::inline morvik {

namespace {

// Written without the surrounding brackets so that it can be spliced into a larger character
// class. It must list the same code points as isWhiteSpace, or patterns and trimming would
// disagree.
const QString kWhiteSpaceClass = QStringLiteral(
    "\\t\\n\\x{0B}\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}"
    "\\x{3000}\\x{FEFF}");

QString replaceAll(const QString& text, const QString& ecma, const QString& replacement) {
    QString out = text;
    out.replace(LessonFacetText::regex(ecma), replacement);
    return out;
}

} // namespace

bool LessonFacetText::isWhiteSpace(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0x85 || u == 0xA0 || u == 0x1680 ||
           (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F ||
           u == 0x3000 || u == 0xFEFF;
}

// Text made up only of white space comes back empty, because the second loop stops at start.
QString LessonFacetText::trim(QStringView text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isWhiteSpace(text[start]))
        ++start;
    while (end > start && isWhiteSpace(text[end - 1]))
        --end;
    return text.mid(start, end - start).toString();
}

// Empty text counts as blank.
bool LessonFacetText::isBlank(QStringView text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return isWhiteSpace(c); });
}

int LessonFacetText::leadingWhiteSpace(QStringView text) {
    int n = 0;
    while (n < text.size() && isWhiteSpace(text[n]))
        ++n;
    return n;
}

// Walks the pattern once, tracking whether it is inside a character class, and rewrites only the
// tokens that PCRE reads differently: \s, \S, the dot and $.
QString LessonFacetText::ecmaPattern(const QString& pattern) {
    QString out;
    out.reserve(pattern.size() * 2);
    bool inClass = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        // An escape is consumed as a pair, so that an escaped bracket, dot or dollar is not taken
        // for the bare token. For example, \. is copied unchanged while a bare dot is expanded. A
        // lone backslash at the end is copied as it is.
        if (c == QLatin1Char('\\') && i + 1 < pattern.size()) {
            const QChar next = pattern[i + 1];
            ++i;
            // Inside a class only the members are inserted, since another pair of brackets would
            // not add them to the class: [\s-] keeps its own brackets, whereas a bare \s gets new
            // ones.
            if (next == QLatin1Char('s'))
                out += inClass ? kWhiteSpaceClass : QLatin1Char('[') + kWhiteSpaceClass + QLatin1Char(']');
            else if (next == QLatin1Char('S') && !inClass)
                out += QStringLiteral("[^") + kWhiteSpaceClass + QLatin1Char(']');
            else
                out += c, out += next;
            continue;
        }
        if (inClass) {
            if (c == QLatin1Char(']'))
                inClass = false;
            out += c;
            continue;
        }
        if (c == QLatin1Char('[')) {
            inClass = true;
            out += c;
            // A "]" right after "[" or "[^" is a member in PCRE but closes an empty class in
            // ECMAScript; none of our patterns writes one.
            continue;
        }
        // PCRE's $ would also match before a final newline, so it becomes \z, the very end of the
        // text. The dot is made to stop at all four line terminators, not just at \n.
        if (c == QLatin1Char('.'))
            out += QStringLiteral("[^\\n\\r\\x{2028}\\x{2029}]");
        else if (c == QLatin1Char('$'))
            out += QStringLiteral("\\z");
        else
            out += c;
    }
    return out;
}

QRegularExpression LessonFacetText::regex(const QString& ecma) {
    return QRegularExpression(ecmaPattern(ecma));
}

// Returns the first non-blank value among the entries for the level. An entry whose field is
// absent, null or blank is passed over, so a later duplicate can still supply the text. The line
// scan also runs when the YAML parsed well but gave no such value.
std::optional<QString> LessonFacetText::_levelField(const QString& document, const QString& level,
                                                    const QString& field) {
    try {
        const Json root = ReplyBlocks::yamlToPlain(document);
        const std::string fieldKey = field.toStdString();
        if (root.is_object()) {
            const auto levels = root.find("audience_levels");
            if (levels != root.end() && levels->is_array()) {
                for (const Json& item : *levels) {
                    if (!item.is_object())
                        continue;
                    const auto audience = item.find("audience");
                    if (audience == item.end() ||
                        morvikJson::textForm(*audience).value_or(QStringLiteral("null")) != level)
                        continue;
                    const auto value = item.find(fieldKey);
                    if (value == item.end() || value->is_null())
                        continue;
                    const QString text = morvikJson::textForm(*value).value_or(QString());
                    if (!isBlank(text))
                        return text;
                }
            }
        }
    } catch (const std::exception&) {
        // Not YAML: the line-based reading below may still find the level's block.
    }
    return _extractBlockScalar(document, level, field);
}

// Works by indentation: finds the level's entry, then the field below it, then gathers the lines
// under the field and removes their common indent. Only the first entry for the level is
// considered, and it must open with its audience key.
std::optional<QString> LessonFacetText::_extractBlockScalar(const QString& document, const QString& level,
                                                            const QString& field) {
    const QStringList lines = document.split(QLatin1Char('\n'));
    const QRegularExpression entry = regex(QStringLiteral("^(\\s*)-\\s*audience:\\s*\"?") +
                                           QRegularExpression::escape(level) + QStringLiteral("\"?\\s*$"));
    const QRegularExpression anyEntry = regex(QStringLiteral("^(\\s*)-\\s*audience:"));
    const QRegularExpression fieldLine =
        regex(QStringLiteral("^(\\s*)") + QRegularExpression::escape(field) + QStringLiteral(":\\s*\\|?.*$"));
    const QRegularExpression blockEnd = regex(QStringLiteral("^(\\s*)([A-Za-z0-9_]+:|-\\s)"));

    qsizetype at = -1;
    qsizetype entryIndent = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch m = entry.match(lines[i]);
        if (m.hasMatch()) {
            at = i;
            entryIndent = m.capturedLength(1);
            break;
        }
    }
    if (at < 0)
        return std::nullopt;

    qsizetype blockStart = -1;
    qsizetype fieldIndent = 0;
    for (qsizetype i = at + 1; i < lines.size(); ++i) {
        const QRegularExpressionMatch other = anyEntry.match(lines[i]);
        // An entry at the same or a shallower indent belongs to another level, so the field must
        // not be taken from there. A more deeply nested one does not end the search.
        if (other.hasMatch() && other.capturedLength(1) <= entryIndent)
            return std::nullopt;
        const QRegularExpressionMatch m = fieldLine.match(lines[i]);
        if (m.hasMatch()) {
            fieldIndent = m.capturedLength(1);
            // Collection starts on the next line; whatever follows the colon on the field's own
            // line is not part of the result.
            blockStart = i + 1;
            break;
        }
    }
    if (blockStart < 0)
        return std::nullopt;

    QStringList block;
    for (qsizetype i = blockStart; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (isBlank(line)) {
            block << QString();
            continue;
        }
        // Both conditions are needed: under-indented prose stays in the block, and so does a
        // deeper line that looks like a key or a list item. With the field at indent 4, "  -
        // audience: Expert" ends the block, but "      - item" does not.
        if (leadingWhiteSpace(line) <= fieldIndent && blockEnd.match(line).hasMatch())
            break;
        block << line;
    }
    // Blank lines are left out of the minimum, or a single one would bring it to 0 and no indent
    // would be removed. It stays at -1 when there is no text at all.
    int smallest = -1;
    for (const QString& line : block) {
        if (isBlank(line))
            continue;
        const int indent = leadingWhiteSpace(line);
        smallest = smallest < 0 ? indent : std::min(smallest, indent);
    }
    if (smallest < 0)
        return std::nullopt;
    // Lines indented by 6 and 8 end up at 0 and 2, which keeps nested Markdown nested. The size
    // check skips the emptied blank lines.
    for (QString& line : block) {
        if (line.size() >= smallest)
            line = line.mid(smallest);
    }
    const QString text = trim(block.join(QLatin1Char('\n')));
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// Inserts the line breaks Markdown needs where items run together, by facet; text of other facets
// is returned unchanged.
QString LessonFacetText::_readable(const QString& text, const QString& facet) {
    if (facet == QLatin1String("curiosity")) {
        // "**Q: Why?** Because. **Q: How?** So." first has each answer moved to its own paragraph,
        // then a blank line put before the second question. The second pattern needs a preceding
        // character that is not a newline, so a question opening the text or already following an
        // empty line is left alone.
        QString out = replaceAll(text, QStringLiteral("\\?\\*\\*[ \\t]*"), QStringLiteral("?**\n\n"));
        return replaceAll(out, QStringLiteral("([^\\n])[ \\t]*\\n?[ \\t]*(\\*\\*Q[ :.])"),
                          QStringLiteral("\\1\n\n\\2"));
    }
    if (facet == QLatin1String("glossary")) {
        // Text that already starts as a bulleted list is kept as written.
        if (text.mid(leadingWhiteSpace(text)).startsWith(QLatin1String("- ")))
            return text;
        // "**A**: one. **B**: two." becomes two bullets: this step breaks before B, where a
        // sentence end precedes the bold term, and the step below adds the bullet for A, which has
        // no sentence before it.
        QString out = replaceAll(text, QStringLiteral("([.!?])\\s+(\\*\\*[^*\\n]+\\*\\*\\s*[:\\-])"),
                                 QStringLiteral("\\1\n- \\2"));
        const QRegularExpressionMatch first =
            regex(QStringLiteral("^\\s*(\\*\\*[^*\\n]+\\*\\*\\s*[:\\-])")).match(out);
        if (first.hasMatch())
            out.replace(first.capturedStart(), first.capturedLength(),
                        QStringLiteral("- ") + first.captured(1));
        return out;
    }
    if (facet == QLatin1String("analogies")) {
        QString out = replaceAll(text, QStringLiteral("([^\\n])[ \\t]*\\n?[ \\t]*(\\*\\*\\d+\\.)"),
                                 QStringLiteral("\\1\n\n\\2"));
        out = replaceAll(out, QStringLiteral("([^\\n])[ \\t]*\\n?[ \\t]*(Mapping:)"),
                         QStringLiteral("\\1\n\n\\2"));
        // Splits mappings written on one line: "-> chef - **RAM** -> counter" becomes "-> chef"
        // and a new bullet starting at **RAM**. The text between the arrow and the separator may
        // hold no hyphen or newline, which keeps a match within one mapping.
        return replaceAll(out, QStringLiteral("(->[^\\n-]*?)\\s+-\\s+(\\*\\*)"),
                          QStringLiteral("\\1\n- \\2"));
    }
    return text;
}

// Terms keep the order of their first appearance. A missing or blank facet or level text gives an
// empty glossary.
LessonFacetText::Glossary LessonFacetText::_glossaryFor(const MorvikTopic& topic, const QString& level) {
    Glossary out;
    const std::optional<QString> document = topic.facet(QStringLiteral("glossary"));
    if (!document || isBlank(*document))
        return out;
    const std::optional<QString> text = _levelField(*document, level, QStringLiteral("content"));
    if (!text || isBlank(*text))
        return out;
    // Accepts rows such as "- **Term**: explanation", with - or * as the bullet and a colon or
    // hyphen after the term; other rows are skipped.
    const QRegularExpression line =
        regex(QStringLiteral("^\\s*[-*]\\s*\\*\\*(.+?)\\*\\*\\s*[:\\-]\\s*(.+)$"));
    for (const QString& row : text->split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(row);
        if (!m.hasMatch())
            continue;
        const QString term = trim(m.captured(1));
        const QString explanation = trim(m.captured(2));
        if (term.isEmpty() || explanation.isEmpty())
            continue;
        // A repeated term keeps its first position but takes the latest explanation. The
        // comparison is case-sensitive.
        auto known = std::find_if(out.begin(), out.end(), [&](const auto& e) { return e.first == term; });
        if (known != out.end())
            known->second = explanation;
        else
            out.emplace_back(term, explanation);
    }
    return out;
}

} // namespace ks::inline morvik
