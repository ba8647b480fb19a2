/*
 * Converts stored chat sessions between JSON and the record and orders them by latest activity.
 * Reading accepts more than writing produces: the id may come under either of two keys and a count
 * as a number or as text, while toJson() uses one key and one form.
 */
#include "models/chat_session.h"

#include "models/wire_time.h"

#include <algorithm>

namespace ks::inline models {

namespace {
const QString kInvalidDate = QStringLiteral("Invalid date format");

// Counts arrive as integers or as their decimal text; anything else is no count.
std::optional<qint64> readCount(const Json& json, const char* key) {
    auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return std::nullopt;
    // A count of 12 is taken directly here; the text "12" goes through the decimal parse below and
    // gives the same value.
    if (it->is_number_integer())
        return it->get<qint64>();
    qint64 value = 0;
    if (wireTime::parseDecimal(json::textForm(*it), &value))
        return value;
    return std::nullopt;
}
} // namespace

ChatSession ChatSession::fromJson(const Json& json) {
    ChatSession s;
    s.title = json::text(json, "title", QStringLiteral("New Chat"));
    s.id = json::textFormOfEither(json, "id", "chatId");
    s.userId = json::optTextForm(json, "userId").value_or(QString());
    s.startTime = wireTime::read(json, "startTime", kInvalidDate);
    // Without the key the end time stays empty, and lastActivity() then falls back on the start
    // time.
    if (json::has(json, "endTime"))
        s.endTime = wireTime::read(json, "endTime", kInvalidDate);
    s.numTurns = readCount(json, "numTurns");
    s.agentName = json::optText(json, "agentName");
    s.projectId = json::optText(json, "projectId");
    return s;
}

Json ChatSession::toJson() const {
    Json out = Json::object();
    out["title"] = json::toStd(title);
    out["id"] = json::toStd(id);
    out["userId"] = json::toStd(userId);
    out["startTime"] = json::toStd(json::isoString(startTime));
    out["endTime"] = endTime ? Json(json::toStd(json::isoString(*endTime))) : Json(nullptr);
    out["numTurns"] = numTurns ? Json(*numTurns) : Json(nullptr);
    if (agentName)
        out["agentName"] = json::toStd(*agentName);
    if (projectId)
        out["projectId"] = json::toStd(*projectId);
    return out;
}

void ChatSession::sortNewestFirst(std::vector<ChatSession>& sessions) {
    std::stable_sort(sessions.begin(), sessions.end(), [](const ChatSession& a, const ChatSession& b) {
        // The comparison has to be strict, as the sort requires it to be false for equal times. A
        // session begun at 9:00 and ended at 12:00 comes before one begun at 11:00 with no end.
        return a.lastActivity() > b.lastActivity();
    });
}

} // namespace ks::inline models
