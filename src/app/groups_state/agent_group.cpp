/*
 * Converts an agent group between its JSON form and the struct. fromJson() is strict about the
 * object itself but reads the three lists leniently through looseList(), while toJson() leaves out
 * unset optional values.
 */
#include "groups_state/agent_group.h"

#include "models/project_json.h"

namespace ks::inline project {

namespace {

// The group's lists forgive a value of another kind: only an array gives members.
QStringList looseList(const Json& obj, const char* key) {
    QStringList out;
    const auto it = obj.find(key);
    if (it == obj.end() || !it->is_array())
        return out;
    // Elements that are not strings are kept in text form, so the list has as many entries as the
    // array.
    for (const Json& element : *it)
        out.append(json::textForm(element));
    return out;
}

} // namespace

AgentGroup AgentGroup::fromJson(const Json& json) {
    using namespace projectJson;
    if (!json.is_object())
        throw FormatException(QStringLiteral("expected a group object, got ") +
                              QLatin1String(json::typeName(json)));
    AgentGroup g;
    g.groupId = json::text(json, "groupId");
    g.name = json::text(json, "name");
    g.description = json::optText(json, "description");
    g.memberAgentNames = looseList(json, "memberAgentNames");
    g.synthesizerAgentName = json::optText(json, "synthesizerAgentName");
    g.discussionRounds = int(json::integer(json, "discussionRounds", 2));
    g.autoTrigger = json::boolean(json, "autoTrigger", false);
    g.projectId = json::optText(json, "projectId");
    g.savedTopics = looseList(json, "savedTopics");
    g.tags = looseList(json, "tags");
    // No member holds these three keys, so they are lost when a group is read and written back.
    accept(json, "userId", Kind::Text);
    accept(json, "createdAt", Kind::Time);
    accept(json, "updatedAt", Kind::Time);
    return g;
}

Json AgentGroup::toJson() const {
    Json out = Json::object();
    out["name"] = json::toStd(name);
    if (description)
        out["description"] = json::toStd(*description);
    // Members are written even when the list is empty, whereas empty topics and tags are left out
    // below. Reading restores those as empty lists, since looseList() treats a missing key that
    // way.
    out["memberAgentNames"] = json::stringList(memberAgentNames);
    if (synthesizerAgentName)
        out["synthesizerAgentName"] = json::toStd(*synthesizerAgentName);
    out["discussionRounds"] = discussionRounds;
    out["autoTrigger"] = autoTrigger;
    if (projectId)
        out["projectId"] = json::toStd(*projectId);
    if (!savedTopics.isEmpty())
        out["savedTopics"] = json::stringList(savedTopics);
    if (!tags.isEmpty())
        out["tags"] = json::stringList(tags);
    return out;
}

} // namespace ks::inline project
