#pragma once

#include "shared/json.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace ks::inline models {

// One labelled value of a note. An obscured value is shown masked.
struct NoteItem {
    std::optional<QString> label;
    QString value;
    bool obscured = false;
    bool copyable = false;

    static NoteItem fromJson(const Json& json);
    // "label" only when there is one; "value", "obscured" and "copyable" always.
    Json toJson() const;

    bool operator==(const NoteItem&) const = default;
};

// A stored note of the personal or a project workspace.
struct NoteRecord {
    QString noteId;
    QString userId;
    QString title;
    QString filename;
    std::vector<NoteItem> items;
    QStringList tags;
    QDateTime createdAt;
    std::optional<QString> projectId;

    static NoteRecord fromJson(const Json& json);

    // Unpacks a note that was saved as one JSON value (a single plain value holding
    // {"items": [...], "title": ..., "tags": [...]}); any other note comes back unchanged.
    NoteRecord normalize() const;

    bool operator==(const NoteRecord&) const = default;
};

} // namespace ks::inline models
