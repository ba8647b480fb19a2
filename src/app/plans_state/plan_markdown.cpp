/*
 * Writes a plan as markdown, section by section, leaving out those with nothing to say. List
 * fields first pass through _cleanPlanList(), so a list made up only of placeholders loses its
 * heading too. The title, description and definition of done are only trimmed.
 */
#include "plans_state/plan_markdown.h"

namespace ks::inline plans::PlanMarkdown {

namespace {

bool isQuote(QChar c) {
    return c == QLatin1Char('"') || c == QLatin1Char('\'');
}

// Matches the whole item regardless of case: "N/A" is a placeholder, "none yet" is not.
bool isPlaceholder(const QString& item) {
    static const QStringList placeholders{QStringLiteral("[]"),
                                          QStringLiteral("[ ]"),
                                          QStringLiteral("none"),
                                          QStringLiteral("n/a"),
                                          QStringLiteral("na"),
                                          QStringLiteral("null"),
                                          QStringLiteral("nil"),
                                          QStringLiteral("-"),
                                          QStringLiteral("todo"),
                                          QStringLiteral("[none]"),
                                          QStringLiteral("no dependencies")};
    return placeholders.contains(item.toLower());
}

} // namespace

QStringList _cleanPlanList(const QStringList& items) {
    QStringList cleaned;
    for (const QString& raw : items) {
        QString item = raw.trimmed();
        // Removes one pair of brackets and does not split the content: [a, b] stays a single item,
        // "a, b".
        if (item.size() >= 2 && item.startsWith(QLatin1Char('[')) && item.endsWith(QLatin1Char(']')))
            item = item.mid(1, item.size() - 2).trimmed();
        qsizetype from = 0;
        qsizetype to = item.size();
        // Strips runs of quotes from each end without pairing them. If the item is all quotes,
        // from reaches to, the second loop ends at once and the empty rest is skipped.
        while (from < to && isQuote(item.at(from)))
            ++from;
        while (to > from && isQuote(item.at(to - 1)))
            --to;
        item = item.mid(from, to - from).trimmed();
        if (item.isEmpty() || isPlaceholder(item))
            continue;
        cleaned.append(item);
    }
    return cleaned;
}

QString composePlanMarkdown(const ProjectPlan& plan) {
    QString out;
    // Adds one newline, so a text that already ends in one is followed by the blank line that
    // separates markdown blocks.
    const auto line = [&out](const QString& text) {
        out += text;
        out += QLatin1Char('\n');
    };
    const QString title = plan.title.trimmed();
    if (!title.isEmpty())
        line(QStringLiteral("## ") + title + QLatin1Char('\n'));
    const QString description = plan.description.value_or(QString()).trimmed();
    if (!description.isEmpty())
        line(description + QLatin1Char('\n'));
    const QStringList steps = _cleanPlanList(plan.objectives);
    if (!steps.isEmpty()) {
        line(QStringLiteral("### Steps\n"));
        // Numbers are given after cleaning, so dropped items leave no gaps.
        for (qsizetype i = 0; i < steps.size(); ++i)
            line(QString::number(i + 1) + QStringLiteral(". ") + steps.at(i));
        line(QString());
    }
    const QStringList files = _cleanPlanList(plan.files);
    if (!files.isEmpty()) {
        line(QStringLiteral("### Files\n"));
        for (const QString& file : files)
            line(QStringLiteral("- `") + file + QLatin1Char('`'));
        line(QString());
    }
    const QString done = plan.definitionOfDone.value_or(QString()).trimmed();
    if (!done.isEmpty()) {
        line(QStringLiteral("### Definition of Done\n"));
        line(done + QLatin1Char('\n'));
    }
    const QStringList criteria = _cleanPlanList(plan.acceptanceCriteria);
    if (!criteria.isEmpty()) {
        line(QStringLiteral("### Acceptance criteria\n"));
        for (const QString& item : criteria)
            line(QStringLiteral("- ") + item);
        line(QString());
    }
    const QStringList basis = _cleanPlanList(plan.dependsOn);
    if (!basis.isEmpty()) {
        line(QStringLiteral("### Builds on\n"));
        for (const QString& item : basis)
            line(QStringLiteral("- ") + item);
        line(QString());
    }
    // Trimming removes the blank lines after the last section; if no section was written, the
    // fallback text is returned.
    const QString result = out.trimmed();
    return result.isEmpty() ? QStringLiteral("_No details yet._") : result;
}

} // namespace ks::inline plans::PlanMarkdown
