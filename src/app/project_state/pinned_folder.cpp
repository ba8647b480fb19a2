/*
 * Forwards reads and writes of the pinned folder to two callbacks and keeps no copy; a missing
 * getter reads as none.
 */
#include "project_state/pinned_folder.h"

namespace ks::inline project {

PinnedFolder::PinnedFolder(Getter get, Setter set, QObject* parent)
    : QObject(parent), m_get(std::move(get)), m_set(std::move(set)) {}

std::optional<QString> PinnedFolder::path() const {
    return m_get ? m_get() : std::nullopt;
}

void PinnedFolder::pin(const QString& path) {
    if (m_set)
        m_set(path);
}

} // namespace ks::inline project

#include "moc_pinned_folder.cpp"
