#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringView>
#include <optional>
#include <utility>
#include <vector>

namespace ks::inline morvik {

struct MorvikTopic;

// How a lesson's facet documents are read: the text of one field for one audience level
// (YAML first, then a line-based reading for documents a YAML reader rejects), the readable
// form of three facets, and the glossary of a level.
//
// The documents are written by a language model and their rules were made for ECMAScript
// patterns: white space is Unicode white space, "$" matches only at the very end and "."
// stops at every line terminator. `ecmaPattern` gives PCRE the same meaning.
class LessonFacetText {
public:
    using Glossary = std::vector<std::pair<QString, QString>>;

    static std::optional<QString> _levelField(const QString& document, const QString& level,
                                              const QString& field);
    static std::optional<QString> _extractBlockScalar(const QString& document, const QString& level,
                                                      const QString& field);
    static QString _readable(const QString& text, const QString& facet);
    // Term → explanation in the order of first appearance, from the topic's "glossary" facet.
    static Glossary _glossaryFor(const MorvikTopic& topic, const QString& level);

    // ---- the text conventions shared with the toolbox and the viewer --------------------
    static bool isWhiteSpace(QChar c);
    static QString trim(QStringView text);
    static bool isBlank(QStringView text);
    static int leadingWhiteSpace(QStringView text);
    // An ECMAScript-style pattern (\s, ".", "$") rewritten for QRegularExpression.
    static QString ecmaPattern(const QString& pattern);
    static QRegularExpression regex(const QString& ecma);
};

} // namespace ks::inline morvik
