#include "models/project_context_ref.h"

#include <QHash>

namespace ks::inline models {

namespace {
// Material Icons code points.
const QHash<QString, char16_t>& iconsByKind() {
    static const QHash<QString, char16_t> icons{
        {QStringLiteral("LOG"), 0xe8b0},        // receipt
        {QStringLiteral("PLAN"), 0xe55b},       // map
        {QStringLiteral("TASK"), 0xe92d},       // check_circle_outline
        {QStringLiteral("NOTE"), 0xf1fc},       // sticky_note_2
        {QStringLiteral("MEETING"), 0xe0bf},    // forum
        {QStringLiteral("VISION"), 0xe90f},     // lightbulb_outline
        {QStringLiteral("SCOPE"), 0xf1c2},      // rule
        {QStringLiteral("MILESTONE"), 0xe16e},  // outlined_flag
        {QStringLiteral("BRAINSTORM"), 0xe6dd}, // bubble_chart
        {QStringLiteral("FILE"), 0xe873},       // description
        {QStringLiteral("FOLDER"), 0xe2c8},     // folder_open
        {QStringLiteral("DECISION"), 0xe0f0},   // lightbulb
        {QStringLiteral("SESSION"), 0xe0cb},    // chat_bubble_outline
    };
    return icons;
}
constexpr char16_t kPaperClip = 0xe226; // attach_file
} // namespace

Json ProjectContextRef::toJson() const {
    Json out = Json::object();
    out["type"] = json::toStd(type);
    out["id"] = json::toStd(id);
    out["title"] = json::toStd(title);
    return out;
}

char16_t ProjectContextRef::icon() const {
    return iconsByKind().value(type.toUpper(), kPaperClip);
}

} // namespace ks::inline models
