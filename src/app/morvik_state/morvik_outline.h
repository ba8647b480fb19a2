#pragma once

#include "shared/json.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace ks::inline morvik {

struct MorvikTopic;

// One module of a course outline with its planned lesson titles.
struct MorvikModule {
    QString title;
    QStringList plannedTitles;
    bool operator==(const MorvikModule&) const = default;
};

// What a generation job's status says, as the learning panel reads it.
struct MorvikJobReport {
    std::optional<QString> failure;  // the job failed (or finished only in part)
    std::optional<QString> progress; // "<done>/<total>"
};

// The learning panel's pure rules: outlines, keys that tie planned lessons to generated ones,
// and the reading of a job's status.
namespace MorvikOutline {
// The modules of a course's YAML outline; a document that does not read gives none.
std::vector<MorvikModule> _parseOutline(const std::optional<QString>& yaml);
// "  Async & Await! " → "async-await"; nothing left → "untitled".
QString _slug(const QString& text);
// A topic's key: its slug, or the slug of its title.
QString keyOf(const MorvikTopic& topic);
// The report of one job status reply.
MorvikJobReport jobReport(const Json& status);
// Among topics with the key, the one a planned lesson shows: parts beat none, then the newest.
const MorvikTopic* bestMatch(const std::vector<const MorvikTopic*>& candidates);
} // namespace MorvikOutline

} // namespace ks::inline morvik
