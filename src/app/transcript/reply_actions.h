#pragma once

#include <QObject>
#include <QString>
#include <optional>

namespace ks::inline transcript {

// Where the actions of a reply go: a UI block's buttons and a plan's execution request send
// a message as the user. Whoever owns a conversation provides one to the widgets that show
// it (`lookup<ReplyActions>`); a reply that finds none says that nothing is open to send to.
class ReplyActions : public QObject {
public:
    using QObject::QObject;

    // The agent a message sent now goes to.
    virtual QString targetAgentName() const = 0;
    // Starts sending `text` as the user's message: none when it started, else why it could not.
    virtual std::optional<QString> sendAsUser(const QString& text) = 0;
};

} // namespace ks::inline transcript
