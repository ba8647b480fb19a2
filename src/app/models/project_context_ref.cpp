/*
 * Writes a reference to a project item as JSON and picks the icon for its chip. Each kind is
 * looked up in a fixed table, with a paper clip for those not listed.
 */
#include "models/project_context_ref.h"

#include "shared/icon_glyphs.h"

#include <QHash>

namespace ks::inline models {

namespace {
// The table is built on the first call and shared afterwards; the returned reference stays valid
// for the rest of the run.
const QHash<QString, char16_t>& iconsByKind() {
    static const QHash<QString, char16_t> icons{
        {QStringLiteral("LOG"), IconGlyph::receipt},
        {QStringLiteral("PLAN"), IconGlyph::map},
        {QStringLiteral("TASK"), IconGlyph::checkCircleOutline},
        {QStringLiteral("NOTE"), IconGlyph::stickyNote2},
        {QStringLiteral("MEETING"), IconGlyph::forum},
        {QStringLiteral("VISION"), IconGlyph::lightbulbOutline},
        {QStringLiteral("SCOPE"), IconGlyph::rule},
        {QStringLiteral("MILESTONE"), IconGlyph::outlinedFlag},
        {QStringLiteral("BRAINSTORM"), IconGlyph::bubbleChart},
        {QStringLiteral("FILE"), IconGlyph::description},
        {QStringLiteral("FOLDER"), IconGlyph::folderOpen},
        {QStringLiteral("DECISION"), IconGlyph::lightbulb},
        {QStringLiteral("SESSION"), IconGlyph::chatBubbleOutline},
    };
    return icons;
}
constexpr char16_t kPaperClip = IconGlyph::attachFile;
} // namespace

Json ProjectContextRef::toJson() const {
    Json out = Json::object();
    out["type"] = json::toStd(type);
    out["id"] = json::toStd(id);
    out["title"] = json::toStd(title);
    return out;
}

char16_t ProjectContextRef::icon() const {
    // Upper-casing makes "task" find the icon of "TASK". Equality and hashing use the type as
    // stored, so those two spellings share an icon but are different references.
    return iconsByKind().value(type.toUpper(), kPaperClip);
}

} // namespace ks::inline models
