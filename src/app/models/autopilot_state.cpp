/*
 * Reads the autopilot's status record from JSON and answers questions about it. The status is kept
 * as received; statusEnum() maps it at each call, and the predicates build on that mapping.
 * toText() gives the enumerator's own name, which can differ from the received spelling:
 * "awaitingApproval" against "awaiting_approval".
 */
#include "models/autopilot_state.h"

#include "models/project_json.h"

namespace ks::inline models {

using namespace projectJson;

QString toText(AutopilotStatus status) {
    // Indexed by the enumerator's value, so the names must stay in the order of the enum:
    // `running`, value 1, picks the second.
    static const char* const names[] = {"idle",      "running", "awaitingApproval", "executing",
                                        "completed", "failed",  "blocked"};
    return QStringLiteral("AutopilotStatus.") + QLatin1String(names[static_cast<int>(status)]);
}

EnvSetupProposal EnvSetupProposal::fromJson(const Json& json) {
    EnvSetupProposal p;
    p.installables = _strList(json, "installables");
    p.etaMinutes = json::optInteger(json, "etaMinutes");
    // Nothing is stored from this key, as the struct has no field for it.
    accept(json, "triggerError", Kind::Text);
    return p;
}

AutopilotState AutopilotState::fromJson(const Json& json) {
    AutopilotState s;
    s.status = json::text(json, "status", s.status);
    s.iterationNumber = json::integer(json, "iterationNumber");
    s.topicsCovered = _strList(json, "topicsCovered");
    s.currentTopic = json::optText(json, "currentTopic");
    // The summary may come under either name; the second is read only when json::has() does not
    // find the first.
    s.iterationSummary = json::has(json, "iterationSummary") ? json::optText(json, "iterationSummary")
                                                             : json::optText(json, "currentIterationSummary");
    accept(json, "feasibilityDone", Kind::Flag);
    s.lastRejectionNotes = json::optText(json, "lastRejectionNotes");
    s.completedAt = _ts(json, "completedAt");
    s.progressPercent = json::integer(json, "progressPercent");
    s.currentMilestoneId = json::optText(json, "currentMilestoneId");
    s.spineFrozen = json::boolean(json, "spineFrozen");
    s.architectureDone = json::boolean(json, "architectureDone");
    s.completedMilestoneIds = _strList(json, "completedMilestoneIds");
    s.parkingLotCount = json::integer(json, "parkingLotCount");
    s.blockKind = json::optText(json, "blockKind");
    s.blockReason = json::optText(json, "blockReason");
    s.failureReason = json::optText(json, "failureReason");
    // The one lenient field: a proposal of another shape is no proposal.
    auto proposal = json.find("pendingEnvSetup");
    // The end test must come first, since the iterator may be dereferenced only when the key
    // exists. An exception from reading the object itself still leaves this function.
    if (proposal != json.end() && proposal->is_object())
        s.pendingEnvSetup = EnvSetupProposal::fromJson(*proposal);
    return s;
}

AutopilotStatus AutopilotState::statusEnum() const {
    if (status == QLatin1String("running"))
        return AutopilotStatus::running;
    if (status == QLatin1String("awaiting_approval"))
        return AutopilotStatus::awaitingApproval;
    if (status == QLatin1String("executing"))
        return AutopilotStatus::executing;
    if (status == QLatin1String("completed"))
        return AutopilotStatus::completed;
    if (status == QLatin1String("failed"))
        return AutopilotStatus::failed;
    if (status == QLatin1String("blocked"))
        return AutopilotStatus::blocked;
    // Text not matched above, be it "idle" or an unknown word, counts as idle, while `status`
    // keeps it as received.
    return AutopilotStatus::idle;
}

bool AutopilotState::isActive() const {
    const AutopilotStatus s = statusEnum();
    return s == AutopilotStatus::running || s == AutopilotStatus::executing;
}

bool AutopilotState::isEnvSetup() const {
    // An absent `blockKind` compares unequal to the text, so it needs no presence check of its
    // own.
    return statusEnum() == AutopilotStatus::blocked && blockKind == QStringLiteral("env_setup");
}

} // namespace ks::inline models
