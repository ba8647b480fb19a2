/*
 * Builds a lesson from a service reply and answers questions about its status and facets. Reading
 * is lenient, with missing members becoming empty or unset, except for a facetKeys of the wrong
 * type. Facets are read before their keys, because they supply the keys when the reply lists none.
 */
#include "morvik_state/morvik_topic.h"

#include "morvik_state/morvik_json.h"

namespace ks::inline morvik {

namespace {

// A JSON object of texts, in reply order; anything else is no map at all.
std::vector<std::pair<QString, QString>> textMap(const Json& json, const char* key) {
    std::vector<std::pair<QString, QString>> out;
    const auto it = json.find(key);
    if (it == json.end() || !it->is_object())
        return out;
    // A null member keeps its name with an empty text, so it still counts as present.
    for (const auto& [name, value] : it->items())
        out.emplace_back(json::toQString(name), morvikJson::textForm(value).value_or(QString()));
    return out;
}

} // namespace

MorvikTopic MorvikTopic::fromJson(const Json& json) {
    MorvikTopic topic;
    topic.topicId = morvikJson::text(json, "topicId", QString());
    topic.courseId = morvikJson::optText(json, "courseId");
    topic.slug = morvikJson::optText(json, "slug");
    topic.title = morvikJson::text(json, "title", QStringLiteral("Untitled topic"));
    topic.description = morvikJson::optText(json, "description");
    topic.status = morvikJson::optText(json, "status");
    topic.facets = textMap(json, "facets");
    for (const auto& [key, value] : textMap(json, "toolExamples"))
        topic.toolExamples.insert(key, value);
    if (const auto keys = json.find("facetKeys"); keys != json.end() && !keys->is_null()) {
        if (!keys->is_array())
            json::throwWrongType("facetKeys", "List", *keys);
        for (const Json& key : *keys)
            topic.facetKeys << morvikJson::textForm(key).value_or(QString());
    }
    // An absent, null or empty list takes the facets' own names: facets "intro" and "quiz" give
    // those two keys in that order.
    if (topic.facetKeys.isEmpty()) {
        for (const auto& facet : topic.facets)
            topic.facetKeys << facet.first;
    }
    // Research or sources of another shape leave the list empty, and a source that is not an
    // object is skipped.
    if (const auto research = json.find("research"); research != json.end() && research->is_object()) {
        if (const auto sources = research->find("sources");
            sources != research->end() && sources->is_array()) {
            for (const Json& source : *sources) {
                if (!source.is_object())
                    continue;
                topic.sources.push_back({morvikJson::text(source, "title", QString()),
                                         morvikJson::text(source, "url", QString()),
                                         morvikJson::text(source, "snippet", QString())});
            }
        }
    }
    // Only a whole number is taken; a fraction or a string leaves the time unset, which bestMatch
    // ranks as 0.
    if (const auto updated = json.find("updatedAt"); updated != json.end() && updated->is_number_integer())
        topic.updatedAt = updated->get<qint64>();
    return topic;
}

bool MorvikTopic::isComplete() const {
    // Unlike jobReport, which turns a job's "partial" into a failure, this counts a partly
    // generated topic as complete.
    return status && (*status == QLatin1String("complete") || *status == QLatin1String("partial"));
}

bool MorvikTopic::isGenerating() const {
    return status && (*status == QLatin1String("queued") || *status == QLatin1String("running"));
}

// Gives the first match as a copy. An empty document is still a document, so hasFacet is true for
// it.
std::optional<QString> MorvikTopic::facet(const QString& key) const {
    for (const auto& [name, document] : facets) {
        if (name == key)
            return document;
    }
    return std::nullopt;
}

} // namespace ks::inline morvik
