#pragma once

#include <QString>
#include <exception>
#include <optional>

namespace ks::inline shared {

// The failure as a screen shows it, in a plain sentence: never a class or function name, a
// status code or a parser's detail (the text form, `errorText`, is for the log). A backend's
// answer that carries a message of its own shows that message; otherwise the sentence says
// what kind of failure it was (no connection, no answer in time, an answer that could not be
// read, the server's trouble). A screen puts what failed in front: "Failed to …: " + this.
QString shownErrorText(const std::exception& e);
// The message a failed reply's body gives for the user: "detail", "message" or "error" of a
// JSON object (or the "message" of an object there, or the "msg" of a list's first entry), or a
// short line of plain text; none for an empty body, a page of HTML, or a code name.
std::optional<QString> serverMessage(const QString& body);
// What a screen says for a reply that could not be read.
const QString& unreadableAnswerText();

} // namespace ks::inline shared
