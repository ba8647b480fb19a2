#pragma once

#include "shared/json.h"

#include <QHash>
#include <QString>
#include <functional>
#include <utility>

namespace ks::inline models {

// A reference to one project item (task, note, milestone, file ...) that goes with a
// chat message or a board meeting. The title is only what the chip shows: two references
// to the same item are equal whatever their titles.
struct ProjectContextRef {
    QString type; // upper case: "TASK", "NOTE", "FILE" ...
    QString id;   // the item's id; for files and folders the path
    QString title;

    // The MIME type of a reference dragged inside the application (its JSON as UTF-8).
    static constexpr char kMimeType[] = "application/x-ks-context-ref";

    ProjectContextRef() = default;
    ProjectContextRef(QString type, QString id, QString title)
        : type(std::move(type)), id(std::move(id)), title(std::move(title)) {}

    // {"type", "id", "title"}, all three always.
    Json toJson() const;
    // Code point of the chip's icon in the Material Icons font, chosen by the kind.
    char16_t icon() const;

    bool operator==(const ProjectContextRef& other) const { return type == other.type && id == other.id; }
};

inline size_t qHash(const ProjectContextRef& ref, size_t seed = 0) {
    return qHashMulti(seed, ref.type, ref.id);
}

} // namespace ks::inline models

template <> struct std::hash<ks::ProjectContextRef> {
    size_t operator()(const ks::ProjectContextRef& ref) const noexcept { return qHash(ref); }
};
