#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace ks::inline project {

// The host folder pinned as the agent's workspace of the chat, as the project views see it.
// The chat holder lives above them, so the shell hands them this with the holder's getter and
// setter and forwards the holder's change signal to `changed`.
class PinnedFolder : public QObject {
    Q_OBJECT
public:
    using Getter = std::function<std::optional<QString>()>;
    using Setter = std::function<void(const std::optional<QString>&)>;

    PinnedFolder(Getter get, Setter set, QObject* parent = nullptr);

    std::optional<QString> path() const;
    void pin(const QString& path);

Q_SIGNALS:
    void changed();

private:
    Getter m_get;
    Setter m_set;
};

} // namespace ks::inline project
