/*
 * Reads the planner's project records from JSON and writes some of them back. Every fromJson first
 * makes sure that it was given an object, then fills a local record, so an exception on the way
 * leaves no half-read record with the caller. Keys that no field holds still go through the check
 * helpers, which read the value and drop it. The toJson methods write less than was read: versions
 * and dates are left out. The stored tech stack text is the exception to the strict reading, as
 * its decoding errors are caught.
 */
#include "models/vision_records.h"

namespace ks::inline models {

namespace {

// The callers here use this for its exception and ignore the returned reference. Looking up a key
// in an array or a text finds nothing, so without the check such an answer could pass for an
// object whose keys are all absent.
const Json& object(const Json& json) {
    if (!json.is_object())
        throw FormatException(QStringLiteral("expected a JSON object, got ") +
                              QLatin1String(json::typeName(json)));
    return json;
}

// Milliseconds since the epoch and nothing else: a date as text or with a fraction fails.
std::optional<QDateTime> optDate(const Json& json, const char* key) {
    // The test is for presence and not for the number, so 0 gives the epoch itself and not none.
    const std::optional<qint64> ms = json::optInteger(json, key);
    if (!ms)
        return std::nullopt;
    return json::fromEpochMs(*ms);
}

// Keys the views do not use are still checked, so a malformed record fails as a whole.
void checkText(const Json& json, const char* key) {
    (void)json::optText(json, key);
}
void checkInteger(const Json& json, const char* key) {
    (void)json::optInteger(json, key);
}
void checkDate(const Json& json, const char* key) {
    (void)optDate(json, key);
}

// An absent value leaves its key out and does not write null. A text that is present but empty is
// still written.
void putOptional(Json& out, const char* key, const std::optional<QString>& value) {
    if (value)
        out[key] = json::toStd(*value);
}

// Starting from an explicit array makes an empty vector come out as []; a default-constructed Json
// would be null.
Json itemList(const std::vector<ScopeItem>& items) {
    Json list = Json::array();
    for (const ScopeItem& item : items)
        list.push_back(item.toJson());
    return list;
}

} // namespace

// ---- vision ------------------------------------------------------------------------------

ProjectVision ProjectVision::fromJson(const Json& json) {
    object(json);
    ProjectVision v;
    v.visionStatement = json::optText(json, "visionStatement");
    v.problemStatement = json::optText(json, "problemStatement");
    v.targetUsers = json::textFormList(json, "targetUsers");
    v.successMetrics = json::textFormList(json, "successMetrics");
    v.constraints = json::textFormList(json, "constraints");
    v.assumptions = json::textFormList(json, "assumptions");
    // These keys have no member in the record. Removing a check would let a record through that
    // now fails, for instance one whose updatedAt is a text.
    checkText(json, "projectId");
    checkInteger(json, "version");
    checkDate(json, "updatedAt");
    checkDate(json, "createdAt");
    return v;
}

Json ProjectVision::toJson() const {
    Json out = Json::object();
    putOptional(out, "visionStatement", visionStatement);
    putOptional(out, "problemStatement", problemStatement);
    out["targetUsers"] = json::stringList(targetUsers);
    out["successMetrics"] = json::stringList(successMetrics);
    out["constraints"] = json::stringList(constraints);
    out["assumptions"] = json::stringList(assumptions);
    return out;
}

// ---- scope -------------------------------------------------------------------------------

ScopeItem ScopeItem::fromJson(const Json& json) {
    object(json);
    // The values are matched to the members by position, and all three have the same type.
    // Reordering the members in the struct without reordering this list would swap them with no
    // compile error.
    return {json::optText(json, "id"), json::optText(json, "description"), json::optText(json, "category")};
}

Json ScopeItem::toJson() const {
    Json out = Json::object();
    putOptional(out, "id", id);
    putOptional(out, "description", description);
    putOptional(out, "category", category);
    return out;
}

ProjectScope ProjectScope::fromJson(const Json& json) {
    object(json);
    ProjectScope s;
    s.inScope = json::recordList<ScopeItem>(json, "inScope", &ScopeItem::fromJson);
    s.outOfScope = json::recordList<ScopeItem>(json, "outOfScope", &ScopeItem::fromJson);
    s.boundaries = json::textFormList(json, "boundaries");
    s.openQuestions = json::textFormList(json, "openQuestions");
    checkText(json, "projectId");
    checkInteger(json, "version");
    checkDate(json, "updatedAt");
    return s;
}

// The version and updatedAt that fromJson checks are not part of what is written.
Json ProjectScope::toJson() const {
    Json out = Json::object();
    out["inScope"] = itemList(inScope);
    out["outOfScope"] = itemList(outOfScope);
    out["boundaries"] = json::stringList(boundaries);
    out["openQuestions"] = json::stringList(openQuestions);
    return out;
}

// ---- tech stack --------------------------------------------------------------------------

ProjectTechStack ProjectTechStack::fromJson(const Json& json) {
    object(json);
    ProjectTechStack t;
    const auto stored = json.find("techStackJson");
    // A missing key, a value that is not text and an empty text all skip the decoding and leave
    // the choices empty without an exception. The kind test must come before get_ref, which throws
    // on a value of another type.
    if (stored != json.end() && stored->is_string() && !stored->get_ref<const std::string&>().empty()) {
        // The one lenient field: the agent writes this text, and a stack that does not
        // decode still has a summary and a frozen flag worth showing.
        Json decoded;
        try {
            // Through the guarded parser: the text is the agent's, and may be nested absurdly deep.
            decoded = json::parse(QByteArray::fromStdString(stored->get_ref<const std::string&>()));
        } catch (const FormatException&) {
            // Null is not an object, so a failed decode takes the same way as a text holding a
            // list or a number: the loop below is skipped and the rest of the record is still
            // read.
            decoded = Json();
        }
        if (decoded.is_object()) {
            // Each value is turned into text, so a choice need not be a string in the stored
            // document. The entries are inserted in the order in which the decoded object yields
            // them.
            for (auto it = decoded.begin(); it != decoded.end(); ++it)
                t.choices.insert(json::toQString(it.key()), json::textForm(it.value()));
        }
    }
    t.summary = json::optText(json, "summary");
    const auto frozen = json.find("frozenAt");
    // Only presence counts, and the value itself is not looked at: 0 gives true, while null or a
    // missing key gives false.
    t.isFrozen = frozen != json.end() && !frozen->is_null();
    checkText(json, "projectId");
    checkInteger(json, "version");
    checkDate(json, "updatedAt");
    return t;
}

// ---- milestones --------------------------------------------------------------------------

ChecklistItem ChecklistItem::fromJson(const Json& json) {
    object(json);
    ChecklistItem c;
    c.id = json::optText(json, "id");
    c.text = json::optText(json, "text");
    c.done = json::boolean(json, "done", false);
    // Read for display state only in this direction: toJson does not send it back.
    c.completedAt = optDate(json, "completedAt");
    return c;
}

Json ChecklistItem::toJson() const {
    Json out = Json::object();
    putOptional(out, "id", id);
    putOptional(out, "text", text);
    out["done"] = done;
    return out;
}

// Works on a copy, so the original item stays as it was. Only the flag differs; id, text and
// completedAt are carried over unchanged.
ChecklistItem ChecklistItem::copyWithDone(bool value) const {
    ChecklistItem copy = *this;
    copy.done = value;
    return copy;
}

ProjectMilestone ProjectMilestone::fromJson(const Json& json) {
    object(json);
    ProjectMilestone m;
    m.milestoneId = json::text(json, "milestoneId");
    m.projectId = json::optText(json, "projectId");
    m.title = json::optText(json, "title");
    m.description = json::optText(json, "description");
    m.status = json::optText(json, "status");
    m.priority = json::optText(json, "priority");
    // Each date of a milestone is optional on its own. A missing one stays none, while one given
    // as text throws and the milestone is not returned.
    m.targetDate = optDate(json, "targetDate");
    m.completedAt = optDate(json, "completedAt");
    m.checklistItems = json::recordList<ChecklistItem>(json, "checklistItems", &ChecklistItem::fromJson);
    m.updatedAt = optDate(json, "updatedAt");
    m.createdAt = optDate(json, "createdAt");
    m.weight = json::optInteger(json, "weight");
    m.frozenAt = optDate(json, "frozenAt");
    m.acceptanceCriteria = json::textFormList(json, "acceptanceCriteria");
    m.dependsOn = json::textFormList(json, "dependsOn");
    m.sortOrder = json::optInteger(json, "sortOrder");
    return m;
}

// The given list replaces the whole checklist and is not merged with the old one, so a caller
// changing one item must pass the others too. The list is taken by value and moved in, which
// spares a second copy.
ProjectMilestone ProjectMilestone::copyWith(std::vector<ChecklistItem> checklist) const {
    ProjectMilestone copy = *this;
    copy.checklistItems = std::move(checklist);
    return copy;
}

// ---- brainstorms -------------------------------------------------------------------------

BrainstormSession BrainstormSession::fromJson(const Json& json) {
    object(json);
    BrainstormSession b;
    b.brainstormId = json::text(json, "brainstormId");
    b.topic = json::optText(json, "topic");
    b.summary = json::optText(json, "summary");
    b.createdAt = optDate(json, "createdAt");
    // The remaining keys are read and their results dropped, so a wrong kind in one of them still
    // fails the session.
    checkText(json, "projectId");
    checkText(json, "status");
    (void)json::textFormList(json, "insights");
    (void)json::textFormList(json, "keyDecisions");
    return b;
}

} // namespace ks::inline models
