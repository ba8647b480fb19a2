#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextCharFormat>

namespace ks::inline widgets {

// A published highlighting style (Atom One Dark, Atom One Light, GitHub), read from the table
// the build generates from the style sheets: the root colours and the format of each class.
class HighlightTheme {
public:
    static const HighlightTheme& atomOneDark();
    static const HighlightTheme& atomOneLight();
    static const HighlightTheme& github();

    QColor foreground() const { return m_foreground; }
    QColor background() const { return m_background; }
    // The format of a run whose nodes carry these classes, outermost first: each node's
    // style is merged over its parent's. Runs without a colour take the root text colour.
    QTextCharFormat formatFor(const QList<QStringList>& classChain) const;

private:
    struct Rule {
        QStringList ancestor; // classes an enclosing node must carry (descendant rules)
        QStringList classes;  // classes the node itself must carry
        int specificity = 0;
        QTextCharFormat format;
    };
    static HighlightTheme load(const QString& name);

    QColor m_foreground;
    QColor m_background;
    QList<Rule> m_rules;
};

} // namespace ks::inline widgets
