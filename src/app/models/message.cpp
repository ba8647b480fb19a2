/*
 * Converts one chat message between its JSON form and the struct the client works with. The two
 * directions are not mirror images, since some members exist on one side only.
 */
#include "models/message.h"

#include "models/wire_time.h"

namespace ks::inline models {

Message Message::fromJson(const Json& json) {
    Message m;
    // Two spellings of the key are accepted here and for the session id; toJson writes just "id"
    // and "sessionId".
    m.id = json::textFormOfEither(json, "id", "messageId");
    m.senderId = json::optTextForm(json, "senderId").value_or(QString());
    m.sessionId = json::textFormOfEither(json, "sessionId", "chatId");
    m.content = json::text(json, "content");
    m.timestamp = wireTime::read(json, "timestamp", QStringLiteral("Invalid timestamp format"));
    m.isRead = json::boolean(json, "isRead");
    m.messageType = json::text(json, "messageType", QStringLiteral("text"));
    m.agentName = json::optTextForm(json, "agentName").value_or(QString());
    return m;
}

// agentName is read but not written, so a message sent through toJson and back through fromJson
// loses it.
Json Message::toJson() const {
    Json out = Json::object();
    out["id"] = json::toStd(id);
    out["senderId"] = json::toStd(senderId);
    out["sessionId"] = json::toStd(sessionId);
    out["content"] = json::toStd(content);
    out["timestamp"] = json::toStd(json::isoString(timestamp));
    out["isRead"] = isRead;
    out["messageType"] = json::toStd(messageType);
    return out;
}

} // namespace ks::inline models
