/*
 * Turns one named style of the JSON table into a list of rules, then resolves nested class lists
 * to a text format. The public accessors run load() once per style and hand out the shared result.
 * load() leaves the rules sorted by rising specificity, and formatFor() relies on that order
 * because a later merge overwrites an earlier one. If the table cannot be opened, the theme has
 * its preset root colours and no rules.
 */
#include "widgets/highlight_theme.h"

#include "shared/json.h"

#include <QFile>

// Q_INIT_RESOURCE declares a function and must be used outside any namespace, hence this helper at
// global scope.
static void initReplyTables() {
    Q_INIT_RESOURCE(reply_web_assets);
}

namespace ks::inline widgets {

namespace {
// Skipping empty parts drops the leading dot: ".a.b" gives "a" and "b".
QStringList classesOf(const QString& compound) {
    QStringList out = compound.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    return out;
}

// True when the node has all wanted classes; extra classes on the node do not matter.
bool carries(const QStringList& node, const QStringList& wanted) {
    for (const QString& c : wanted)
        if (!node.contains(c))
            return false;
    return true;
}
} // namespace

HighlightTheme HighlightTheme::load(const QString& name) {
    initReplyTables();
    HighlightTheme theme;
    // colour: the light code style's own text and page, for a table that names neither.
    theme.m_foreground = QColor(0x38, 0x3a, 0x42);
    // colour: as above.
    theme.m_background = QColor(0xfa, 0xfa, 0xfa);
    QFile file(QStringLiteral(":/reply/tables/hljs-styles.json"));
    if (!file.open(QIODevice::ReadOnly))
        return theme;
    // A std::exception thrown in this block ends the reading, and the theme is returned with what
    // it holds by then.
    try {
        const Json all = json::parse(file.readAll());
        const Json& style = all.at(json::toStd(name));
        const Json& root = style.at("root");
        if (root.contains("color"))
            theme.m_foreground = QColor(json::toQString(root["color"].get<std::string>()));
        if (root.contains("background"))
            theme.m_background = QColor(json::toQString(root["background"].get<std::string>()));
        for (const Json& r : style.at("rules")) {
            Rule rule;
            // Only the first and last parts count: ".a .b.c" gives ancestor "a", classes "b" and
            // "c", and specificity 3.
            const QStringList parts =
                json::toQString(r["selector"].get<std::string>()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            rule.classes = classesOf(parts.last());
            if (parts.size() > 1)
                rule.ancestor = classesOf(parts.first());
            rule.specificity = int(rule.classes.size() + rule.ancestor.size());
            if (r.contains("color"))
                rule.format.setForeground(QColor(json::toQString(r["color"].get<std::string>())));
            // An explicit false is stored too, so it can switch off bold inherited from an outer
            // node.
            if (r.contains("bold"))
                rule.format.setFontWeight(r["bold"].get<bool>() ? QFont::Bold : QFont::Normal);
            if (r.contains("italic"))
                rule.format.setFontItalic(r["italic"].get<bool>());
            if (r.contains("underline"))
                rule.format.setFontUnderline(r["underline"].get<bool>());
            theme.m_rules.append(rule);
        }
        // Later and more specific rules win, as in the style sheet.
        std::stable_sort(theme.m_rules.begin(), theme.m_rules.end(),
                         [](const Rule& a, const Rule& b) { return a.specificity < b.specificity; });
    } catch (const std::exception&) {
    }
    return theme;
}

const HighlightTheme& HighlightTheme::atomOneDark() {
    static const HighlightTheme theme = load(QStringLiteral("atom-one-dark"));
    return theme;
}
const HighlightTheme& HighlightTheme::atomOneLight() {
    static const HighlightTheme theme = load(QStringLiteral("atom-one-light"));
    return theme;
}
const HighlightTheme& HighlightTheme::github() {
    static const HighlightTheme theme = load(QStringLiteral("github"));
    return theme;
}

// Depth outranks specificity: an inner node's colour replaces an outer one's, while an outer bold
// survives unless an inner rule sets the weight.
QTextCharFormat HighlightTheme::formatFor(const QList<QStringList>& classChain) const {
    QTextCharFormat merged;
    for (int depth = 0; depth < classChain.size(); ++depth) {
        const QStringList& node = classChain[depth];
        for (const Rule& rule : m_rules) {
            if (!carries(node, rule.classes))
                continue;
            if (!rule.ancestor.isEmpty()) {
                bool found = false;
                // Only nodes further out count, at any distance, so a descendant rule cannot match
                // the outermost node.
                for (int up = 0; up < depth && !found; ++up)
                    found = carries(classChain[up], rule.ancestor);
                if (!found)
                    continue;
            }
            merged.merge(rule.format);
        }
    }
    if (!merged.hasProperty(QTextFormat::ForegroundBrush))
        merged.setForeground(m_foreground);
    return merged;
}

} // namespace ks::inline widgets
