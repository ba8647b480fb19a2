/*
 * Cuts a synthesizer's message into typed sections. parse first notes where each marker stands,
 * then takes the text between one marker and the next as that section's body, and reads it either
 * as JSON items or, for a summary, as plain text. Text before the first marker belongs to no
 * section and is dropped. matches searches for the same markers, so content it accepts gives at
 * least one section; str is for reading fields out of the resulting items.
 */
#include "groups/synth_sections.h"

#include <QRegularExpression>

namespace ks::inline project {

namespace {

struct Marker {
    const char* text;
    SynthSection::Type type;
};

// Both matches and parse read this table, so a new marker needs only a row here. The search is
// case-sensitive and includes the asterisks; two markers lead to the same MicroLog type.
const Marker kMarkers[] = {
    {"**propose-plans**", SynthSection::Type::Plans},
    {"**create-tasks**", SynthSection::Type::Tasks},
    {"**append-decisions**", SynthSection::Type::Decisions},
    {"**create-notes**", SynthSection::Type::Notes},
    {"**write-micro-log**", SynthSection::Type::MicroLog},
    {"**log-summary**", SynthSection::Type::MicroLog},
};

struct Hit {
    qsizetype at;
    qsizetype length;
    SynthSection::Type type;
};

} // namespace

bool SynthSection::matches(const QString& content) {
    for (const Marker& m : kMarkers) {
        if (content.contains(QLatin1String(m.text)))
            return true;
    }
    return false;
}

// A bare string item is returned whole, whatever the keys. In an object, null counts as absent but
// an empty string does not: {"title": null, "name": "A"} with the keys title, name gives "A",
// while an empty title would end the search.
QString SynthSection::str(const Json& item, const QStringList& keys) {
    if (!item.is_object())
        return item.is_string() ? json::toQString(item.get<std::string>()) : QString();
    for (const QString& key : keys) {
        const auto it = item.find(json::toStd(key));
        if (it == item.end() || it->is_null())
            continue;
        if (it->is_string())
            return json::toQString(it->get<std::string>());
        return json::textForm(*it);
    }
    return QString();
}

QList<SynthSection> SynthSection::parse(const QString& content) {
    std::vector<Hit> hits;
    // Each round takes the marker nearest to pos and goes on behind its end, so the hits come out
    // in content order and never overlap.
    for (qsizetype pos = 0; pos < content.size();) {
        std::optional<Hit> best;
        for (const Marker& m : kMarkers) {
            const qsizetype at = content.indexOf(QLatin1String(m.text), pos);
            if (at >= 0 && (!best || at < best->at))
                best = Hit{at, qsizetype(qstrlen(m.text)), m.type};
        }
        if (!best)
            break;
        hits.push_back(*best);
        pos = best->at + best->length;
    }
    static const QRegularExpression fenceMarks(QStringLiteral("```[a-z]*\\n?"));
    static const QRegularExpression firstFence(QStringLiteral("```(?:json)?\\s*([\\s\\S]*?)```"));
    QList<SynthSection> out;
    for (size_t i = 0; i < hits.size(); ++i) {
        // With "**create-tasks**" (16 characters) at 0 and the next marker at 50, the body is the
        // text from 16 up to 50; the last section runs to the end of the content.
        const qsizetype start = hits[i].at + hits[i].length;
        const qsizetype end = i + 1 < hits.size() ? hits[i + 1].at : content.size();
        const QString body = content.mid(start, end - start).trimmed();
        SynthSection section;
        section.type = hits[i].type;
        if (section.type == Type::MicroLog) {
            section.raw = QString(body).remove(fenceMarks).trimmed();
            out.append(section);
            continue;
        }
        const QRegularExpressionMatch fence = firstFence.match(body);
        section.raw = fence.hasMatch() ? fence.captured(1) : body;
        const QString text = section.raw.trimmed();
        try {
            const Json value = json::parse(text.toUtf8());
            // In an object the first member holding an array supplies the items, whatever its key:
            // {"plans": [a, b]} gives a and b. An object without an array leaves the items empty.
            if (value.is_object()) {
                for (const auto& [key, v] : value.items()) {
                    if (v.is_array()) {
                        section.items.assign(v.begin(), v.end());
                        break;
                    }
                }
            } else if (value.is_array()) {
                section.items.assign(value.begin(), value.end());
            }
        } catch (const std::exception&) {
            // Text that does not parse is kept as a single item under "text" instead of being
            // lost.
            section.items.push_back(Json{{"text", json::toStd(text)}});
        }
        out.append(section);
    }
    return out;
}

} // namespace ks::inline project
