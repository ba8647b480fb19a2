#pragma once

#include "shared/json.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace ks::inline morvik {

// One source of a lesson's research: exactly "title", "url" and "snippet".
struct MorvikSource {
    QString title;
    QString url;
    QString snippet;
    bool operator==(const MorvikSource&) const = default;
};

// One generated lesson of the learning agent: its facets, each a document with the material
// of the three audience levels.
struct MorvikTopic {
    QString topicId;
    std::optional<QString> courseId;
    std::optional<QString> slug;
    QString title;
    std::optional<QString> description;
    std::optional<QString> status;
    QStringList facetKeys;
    // Facet key → the facet's document, in reply order.
    std::vector<std::pair<QString, QString>> facets;
    // "<level>|<tool>" → a Markdown usage example.
    QMap<QString, QString> toolExamples;
    std::vector<MorvikSource> sources;
    std::optional<qint64> updatedAt;

    // Missing keys never fail; a "facetKeys" that is neither a list nor null does.
    static MorvikTopic fromJson(const Json& json);
    // "complete" or "partial".
    bool isComplete() const;
    // The document of a facet, or none when the topic has no such facet.
    std::optional<QString> facet(const QString& key) const;
    bool hasFacet(const QString& key) const { return facet(key).has_value(); }
    // "queued" or "running".
    bool isGenerating() const;
};

} // namespace ks::inline morvik
