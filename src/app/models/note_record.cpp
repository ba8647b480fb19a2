/*
 * Reads notes and their items from JSON, writes items back, and unpacks notes whose whole content
 * was stored as JSON text inside one item. fromJson leaves such a note packed; a caller that wants
 * the inner items calls normalize on the result.
 */
#include "models/note_record.h"

namespace ks::inline models {

NoteItem NoteItem::fromJson(const Json& json) {
    NoteItem item;
    item.label = json::optText(json, "label");
    item.value = json::text(json, "value");
    item.obscured = json::boolean(json, "obscured");
    item.copyable = json::boolean(json, "copyable");
    return item;
}

Json NoteItem::toJson() const {
    Json out = Json::object();
    if (label)
        out["label"] = json::toStd(*label);
    out["value"] = json::toStd(value);
    out["obscured"] = obscured;
    out["copyable"] = copyable;
    return out;
}

NoteRecord NoteRecord::fromJson(const Json& json) {
    NoteRecord note;
    note.noteId = json::text(json, "noteId");
    note.userId = json::text(json, "userId");
    note.title = json::text(json, "title");
    note.filename = json::text(json, "filename");
    note.items = json::recordList<NoteItem>(json, "items", &NoteItem::fromJson);
    note.tags = json::textList(json, "tags");
    // A missing "createdAt" counts as 0 milliseconds, so the note is dated at the epoch.
    note.createdAt = json::fromEpochMs(json::integer(json, "createdAt", 0));
    note.projectId = json::optText(json, "projectId");
    return note;
}

// Works on a copy and replaces only items, title and tags, so ids, filename, date and project stay
// those of the outer note. A single plain value {"items":[{"value":"a"},{"value":"b"}],"title":" T
// "} gives two items and the title "T".
NoteRecord NoteRecord::normalize() const {
    if (items.size() != 1)
        return *this;
    const NoteItem& only = items.front();
    // A label or a set flag shows that the item is more than a bare value, so it is left alone.
    if (only.label || only.obscured || only.copyable)
        return *this;
    const QString trimmed = only.value.trimmed();
    if (!trimmed.startsWith(QLatin1Char('{')))
        return *this;

    // A value that only looks like a packed note stays as the user wrote it.
    try {
        const Json packed = json::parseObject(trimmed.toUtf8());
        std::vector<NoteItem> unpacked = json::recordList<NoteItem>(packed, "items", &NoteItem::fromJson);
        if (unpacked.empty())
            return *this;

        NoteRecord out = *this;
        out.items = std::move(unpacked);
        auto title = packed.find("title");
        if (title != packed.end() && title->is_string()) {
            const QString t = json::toQString(title->get_ref<const std::string&>()).trimmed();
            if (!t.isEmpty())
                out.title = t;
        }
        auto tags = packed.find("tags");
        // A missing or empty inner list keeps the outer note's tags.
        if (tags != packed.end() && tags->is_array() && !tags->empty())
            out.tags = json::textFormList(packed, "tags");
        return out;
    } catch (const std::exception&) {
        return *this;
    }
}

} // namespace ks::inline models
