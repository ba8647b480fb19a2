/*
 * Turns loosely shaped outline and job data into modules, keys and short messages for display. An
 * outline goes from YAML through plain JSON to modules, and entries of the wrong shape are skipped
 * rather than failing the whole. A topic's key falls back to the slug rule, and bestMatch then
 * settles which of several candidates to use, given a list the caller has already gathered. No
 * state is kept between calls beyond two compiled patterns.
 */
#include "morvik_state/morvik_outline.h"

#include "models/reply_blocks.h"
#include "morvik_state/lesson_facet_text.h"
#include "morvik_state/morvik_json.h"
#include "morvik_state/morvik_topic.h"

#include <QRegularExpression>

namespace ks::inline morvik {

namespace MorvikOutline {

std::vector<MorvikModule> _parseOutline(const std::optional<QString>& yaml) {
    std::vector<MorvikModule> modules;
    if (!yaml || LessonFacetText::isBlank(*yaml))
        return modules;
    Json root;
    try {
        // Only the parse is guarded: YAML that throws counts as an outline without modules.
        root = ReplyBlocks::yamlToPlain(*yaml);
    } catch (const std::exception&) {
        return modules;
    }
    if (!root.is_object())
        return modules;
    const auto list = root.find("modules");
    if (list == root.end() || !list->is_array())
        return modules;
    for (const Json& item : *list) {
        if (!item.is_object())
            continue;
        MorvikModule module;
        module.title = morvikJson::optText(item, "title").value_or(QStringLiteral("Module"));
        const auto topics = item.find("topics");
        if (topics != item.end() && topics->is_array()) {
            for (const Json& topic : *topics) {
                // A topic is either a bare title or an object with one; others leave no gap.
                // ["Loops", 7, {"title": "Maps"}] gives "Loops" and "Maps".
                if (topic.is_string()) {
                    module.plannedTitles << json::toQString(topic.get<std::string>());
                } else if (topic.is_object()) {
                    if (auto title = morvikJson::optText(topic, "title"))
                        module.plannedTitles << *title;
                }
            }
        }
        modules.push_back(std::move(module));
    }
    return modules;
}

QString _slug(const QString& text) {
    static const QRegularExpression others(QStringLiteral("[^a-z0-9]+"));
    static const QRegularExpression edges(QStringLiteral("^-+|-+$"));
    QString slug = LessonFacetText::trim(text).toLower();
    // Edges are stripped last because this step creates them: "async & await!" becomes
    // "async-await-" and then "async-await". Letters outside a-z count as separators too.
    slug.replace(others, QStringLiteral("-"));
    slug.replace(edges, QString());
    return slug.isEmpty() ? QStringLiteral("untitled") : slug;
}

QString keyOf(const MorvikTopic& topic) {
    return topic.slug && !topic.slug->isEmpty() ? *topic.slug : _slug(topic.title);
}

MorvikJobReport jobReport(const Json& status) {
    MorvikJobReport report;
    const auto done = status.find("facetsDone");
    const auto total = status.find("facetsTotal");
    // Progress needs two numbers and a total above zero: 3 of 8 reads "3/8", while a total of 0
    // gives no progress.
    if (done != status.end() && total != status.end() && done->is_number() && total->is_number() &&
        total->get<double>() > 0)
        report.progress = morvikJson::textForm(*done).value_or(QString()) + QLatin1Char('/') +
                          morvikJson::textForm(*total).value_or(QString());
    const QString state = morvikJson::optText(status, "status").value_or(QString());
    // Other states, a missing one included, carry no failure even if the reply has an error text.
    if (state != QLatin1String("failed") && state != QLatin1String("partial"))
        return report;
    QString failure = morvikJson::optText(status, "error").value_or(QString());
    if (failure.isEmpty())
        failure = state == QLatin1String("partial")
                      ? QStringLiteral("Some parts of this lesson could not be generated.")
                      : QStringLiteral("Lesson generation failed.");
    report.failure = failure;
    return report;
}

// Returns one of the given pointers, or null for an empty list. A topic with parts updated at 100
// beats one without parts updated at 900. Between equals the time decides, a missing time counts
// as 0, and a tie keeps the earlier candidate.
const MorvikTopic* bestMatch(const std::vector<const MorvikTopic*>& candidates) {
    const MorvikTopic* taken = nullptr;
    for (const MorvikTopic* topic : candidates) {
        if (!taken) {
            taken = topic;
            continue;
        }
        const bool laterParts = !topic->facetKeys.isEmpty();
        const bool takenParts = !taken->facetKeys.isEmpty();
        if (laterParts && !takenParts)
            taken = topic;
        else if (laterParts == takenParts && topic->updatedAt.value_or(0) > taken->updatedAt.value_or(0))
            taken = topic;
    }
    return taken;
}

} // namespace MorvikOutline

} // namespace ks::inline morvik
