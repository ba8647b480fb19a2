#pragma once

#include <QString>
#include <optional>

namespace ks::inline file_share {

// Turns a path from a phone's request, relative to the shared folder, into a path on disk, or
// refuses it: nothing outside the shared folder is ever reached, not through "..", a drive
// name, an alternate data stream or a link that leads out.
class SharePathGuard {
public:
    SharePathGuard() = default;
    // `root` is the shared folder with every link in it resolved.
    explicit SharePathGuard(QString root);

    bool isEmpty() const { return m_root.isEmpty(); }
    QString root() const { return m_root; }

    // "/" or "\" between segments, leading ones ignored; the empty path is the root itself.
    // Refused: a ".", ".." or empty segment, a ":" anywhere, a control character, or a path
    // whose links, once resolved, lead out of the root.
    std::optional<QString> resolve(const QString& relative) const;
    // Whether an absolute path is the root or inside it.
    bool contains(const QString& absolute) const;

private:
    QString m_root;
    QString m_rootWithSlash;
};

} // namespace ks::inline file_share
