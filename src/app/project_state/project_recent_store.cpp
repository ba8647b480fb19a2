/*
 * Keeps the last-opened times in memory and mirrors them to one preference. The first call that
 * needs the map reads the preference through loaded(); later calls use the member, and
 * markOpened() writes the whole map back.
 */
#include "project_state/project_recent_store.h"

#include "shared/clock.h"
#include "shared/json.h"
#include "shared/preferences.h"

#include <cmath>

namespace ks::inline project {

namespace {
QMap<QString, qint64> readStored() {
    QMap<QString, qint64> map;
    const QString text = Preferences::instance().getString(QLatin1String(ProjectRecentStore::kPreferenceKey));
    if (text.isEmpty())
        return map;
    try {
        const Json stored = json::parseObject(text.toUtf8());
        for (auto it = stored.begin(); it != stored.end(); ++it) {
            // Fractions are cut, so 1700000000000.9 is kept as 1700000000000. Entries that are not
            // finite numbers are skipped, and the next markOpened() then drops them from the
            // preference too.
            if (it->is_number_integer())
                map.insert(json::toQString(it.key()), it->get<qint64>());
            else if (it->is_number_float() && std::isfinite(it->get<double>()))
                map.insert(json::toQString(it.key()), static_cast<qint64>(std::trunc(it->get<double>())));
        }
    } catch (const std::exception&) {
        // An unreadable preference is replaced at the next open.
        map.clear();
    }
    return map;
}
} // namespace

QMap<QString, qint64>& ProjectRecentStore::loaded() {
    if (!m_lastOpened)
        m_lastOpened = readStored();
    return *m_lastOpened;
}

QCoro::Task<QMap<QString, qint64>> ProjectRecentStore::_ensureLoaded() {
    // A copy: this QCoro moves out of whatever lvalue a coroutine returns.
    QMap<QString, qint64> copy = loaded();
    co_return copy;
}

QCoro::Task<void> ProjectRecentStore::markOpened(QString projectId) {
    // Going through loaded() first matters: writing a map that lacked the stored entries would
    // erase the other projects' times. It also guarantees that m_lastOpened is set for the loop
    // below.
    loaded().insert(projectId, Clock::instance().nowMs());
    Json stored = Json::object();
    for (auto it = m_lastOpened->cbegin(); it != m_lastOpened->cend(); ++it)
        stored[json::toStd(it.key())] = it.value();
    Preferences::instance().setString(QLatin1String(kPreferenceKey), QString::fromUtf8(json::dump(stored)));
    co_return;
}

qint64 ProjectRecentStore::lastOpened(const QString& projectId) const {
    if (!m_lastOpened)
        return 0;
    return m_lastOpened->value(projectId, 0);
}

} // namespace ks::inline project
